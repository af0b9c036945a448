// The order of requests under queued work, and multi-station mode with a silent station.
#include "loop_fixture.h"

#include <algorithm>
#include <string>

namespace k7test {
namespace {

char kindOf(const Exchange& e) {
    if (e.accessMode == 1) return 'W';
    return e.cyclic ? 'C' : 'O';
}

class Scheduling : public LoopFixture {};

TEST_F(Scheduling, QueuedWritesAndOneShotReadsComeInBurstsOfFive) {
    startDevice();
    startDriver(/*multiStation=*/0, /*retryLimit=*/2);
    setReadList({{3, 1, "0", 4}, {4, 1, "0", 4}});
    // Queued before the loop starts, so the scheduler meets all of it at once.
    for (int i = 0; i < 7; ++i) ASSERT_GT(setValues(3, 1, QString::number(100 + 2 * i), {i}, i + 1), 0);
    for (int i = 0; i < 7; ++i) ASSERT_GT(queueOnceRead(4, 1, QString::number(40 + 2 * i), 1, 3, i + 1), 0);

    ASSERT_TRUE(runUntil([&] { return exchanges().size() >= 17; }, 17));
    std::string order;
    for (const Exchange& e : exchanges()) {
        EXPECT_EQ(e.resultCode, 1);
        order += kindOf(e);
    }
    EXPECT_EQ(order, "WWWWWOOOOOCWWOOCC");
    const auto done = callbacks();
    ASSERT_EQ(done.size(), 7u);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(done[i].tag, 77);
        EXPECT_EQ(done[i].requesterId, 3);
        EXPECT_EQ(done[i].requestId, i + 1);
        EXPECT_EQ(done[i].state, 1);
    }
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(device(3, 1, 50 + i, 1), std::vector<int>{i}) << "write " << i;
}

TEST_F(Scheduling, SilentStationLosesOnlyItsOwnQueuedWork) {
    k7host::SimFaults faults;
    faults.silentStations = {3};
    startDevice(faults);
    startDriver(/*multiStation=*/1, /*retryLimit=*/1);
    setReadList({{3, 1, "0", 2}, {3, 2, "0", 2}, {3, 3, "0", 2}});
    ASSERT_GT(setValues(3, 1, "20", {0x1111}, 1), 0);
    ASSERT_GT(setValues(3, 3, "20", {0x3333}, 2), 0);
    ASSERT_GT(setValues(3, 3, "22", {0x3334}, 3), 0);
    ASSERT_GT(setValues(3, 2, "20", {0x2222}, 4), 0);
    ASSERT_GT(queueOnceRead(3, 3, "0", 1, 4, 10), 0);
    ASSERT_GT(queueOnceRead(3, 1, "0", 1, 4, 11), 0);

    // Until the two writes and the one-shot read for the answering stations are through.
    ASSERT_TRUE(runUntil(
        [&] {
            int good = 0;
            for (const Exchange& e : exchanges())
                good += !e.cyclic && e.resultCode == 1 && e.station != 3;
            return good == 3;
        },
        100));

    EXPECT_EQ(device(3, 1, 10, 1), std::vector<int>{0x1111});
    EXPECT_EQ(device(3, 2, 10, 1), std::vector<int>{0x2222});
    int station3Writes = 0;
    for (const Exchange& e : exchanges()) {
        if (e.station == 3 && e.accessMode == 1) {
            ++station3Writes;
            EXPECT_EQ(e.address, 20) << "the second write to station 3 was purged, never sent";
        }
    }
    EXPECT_EQ(station3Writes, 2) << "one write to station 3, sent once and retried once";
    const auto done = callbacks();
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0].requestId, 10) << "the purged one-shot read of station 3 is reported failed";
    EXPECT_EQ(done[0].state, 2);
    EXPECT_EQ(done[1].requestId, 11);
    EXPECT_EQ(done[1].state, 1);
}

}  // namespace
}  // namespace k7test
