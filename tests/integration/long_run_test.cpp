// A long run with dropped and damaged replies: every value that reaches the cache equals the
// device's value at that time.
#include "loop_fixture.h"

namespace k7test {
namespace {

class LongRun : public LoopFixture {};

TEST_F(LongRun, EveryCachedValueEqualsTheDeviceUnderDropsAndCorruption) {
    k7host::SimFaults faults;
    faults.dropRate = 0.05;
    faults.corruptRate = 0.05;
    faults.seed = 20240611;
    startDevice(faults);
    startDriver(/*multiStation=*/1, /*retryLimit=*/1, /*maxRequestLength=*/16,
                /*replyTimeoutUs=*/60000);  // a loaded machine must not make replies late
    setReadList({{3, 1, "0", 40}, {3, 2, "100", 20}, {1, 1, "0.0", 64}, {4, 2, "0", 10},
                 {5, 1, "0", 6}, {2, 2, "1.0", 24}});

    std::uint64_t blocksChecked = 0;
    std::uint64_t wrong = 0;
    std::uint64_t writes = 0;
    std::uint32_t next = 12345;
    // On the communication thread, between two exchanges: the device cannot change meanwhile,
    // for it acts only on requests and the next one is not yet sent.
    onEachExchange = [&](const k7host::ExchangeInfo& x) {
        if (x.cyclic && x.resultCode == 1) {
            const bool bits = x.areaType <= 2;
            const int length = bits ? x.count * 8 : x.count;
            const int address = bits ? x.address : x.address / 2;
            const QString text = bits ? QStringLiteral("%1.0").arg(x.address / 8) : QString::number(x.address);
            ++blocksChecked;
            if (cached(x.areaType, x.station, text, length) != device(x.areaType, x.station, address, length))
                ++wrong;
        }
        // A steady trickle of writes into the polled ranges, so the device's map moves.
        if (x.index % 7 == 0) {
            next = next * 1103515245u + 12345u;
            const int station = 1 + static_cast<int>(next >> 30) % 2;
            const int reg = static_cast<int>((next >> 8) % 10);
            const QString where = QString::number(station == 1 ? reg * 2 : 100 + reg * 2);
            setValues(3, station, where, {static_cast<int>(next & 0xFFFF)}, 1);
            setValues(1, 1, QStringLiteral("%1.%2").arg(reg / 8).arg(reg % 8), {static_cast<int>(next >> 31)}, 2);
            ++writes;
        }
    };
    runUntil([] { return false; }, 4000);

    const auto& counters = sim->device().counters();
    EXPECT_GT(counters.dropped.load(), 50u);
    EXPECT_GT(counters.corrupted.load(), 50u);
    EXPECT_GT(counters.writesApplied.load(), 100u);
    EXPECT_GT(blocksChecked, 2000u);
    EXPECT_EQ(wrong, 0u) << "of " << blocksChecked << " blocks checked, " << writes << " write rounds";
}

}  // namespace
}  // namespace k7test
