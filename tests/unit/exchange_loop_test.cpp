// The exchange loop end to end against an in-process device: scheduling order, retries,
// result codes, purges, callbacks and cycleComplete.
#include "exchange_loop_fixture.h"

namespace {

using k7test::ExchangeLoop;
using k7test::Exchange;
using k7test::Fault;
using k7test::functionOf;
using k7test::notifications;

TEST_F(ExchangeLoop, CyclicBlocksArePolledInTurnAndDecoded) {
    device.station(1).holding[10] = 0x1234;
    device.station(1).coils[3] = 1;
    info.maxRequestLength = 4;
    poll(AreaHoldingRegs, "20", 2);   // registers 10, 11
    poll(AreaHoldingRegs, "200", 1);  // register 100: too far to merge with P = 4
    poll(AreaCoils, "0.3", 1);
    rebuild();
    ASSERT_EQ(driver->readVarList.size(), 3);

    // Blocks come in area-type order, then by address, and rotate.
    const int expectedFunctions[] = {1, 3, 3, 1, 3, 3};
    for (int function : expectedFunctions) {
        const Exchange e = step();
        ASSERT_TRUE(e.sent);
        EXPECT_EQ(functionOf(e), function);
        EXPECT_EQ(e.resultCode, 1);
    }
    EXPECT_EQ(cachedHolding(10), 0x1234);
    QByteArray bit;
    driver->getRegisterData(AreaCoils, "0.3", 1, bit, 1);
    EXPECT_EQ(bit.at(0), 1);
}

TEST_F(ExchangeLoop, BurstsOfFiveWritesThenFiveOneShotsThenOneCyclicBlock) {
    poll(AreaHoldingRegs, "0", 1);
    rebuild();
    for (int i = 0; i < 12; ++i) write(AreaHoldingRegs, QByteArray::number(100 + 2 * i).constData(), QByteArray("\x01\x00", 2), 1);
    for (int i = 0; i < 12; ++i) onceRead(AreaHoldingRegs, QByteArray::number(300 + 2 * i).constData(), 1, 1, i);

    std::vector<int> kinds;  // 6 write, 3 read at 300+, 0 the cyclic block at 0
    for (int i = 0; i < 14; ++i) {
        const Exchange e = step();
        ASSERT_TRUE(e.sent);
        const int function = functionOf(e);
        const int reg = (static_cast<quint8>(e.frame[2]) << 8) | static_cast<quint8>(e.frame[3]);
        kinds.push_back(function == 6 ? 6 : (reg == 0 ? 0 : 3));
    }
    const std::vector<int> expected = {6, 6, 6, 6, 6, 3, 3, 3, 3, 3, 0, 6, 6, 6};
    EXPECT_EQ(kinds, expected);
}

TEST_F(ExchangeLoop, OnlyWritesQueuedGiveFiveThenOneIdleCall) {
    for (int i = 0; i < 7; ++i) write(AreaHoldingRegs, QByteArray::number(2 * i).constData(), QByteArray("\x01\x00", 2), 1);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(step().sent) << i;
    info.cycleComplete = 0;
    EXPECT_FALSE(step().sent) << "the sixth call resets the bursts and finds nothing to poll";
    EXPECT_EQ(info.cycleComplete, 1);
    EXPECT_TRUE(step().sent);
    EXPECT_TRUE(step().sent);
    EXPECT_TRUE(driver->writeVarList.isEmpty());
}

TEST_F(ExchangeLoop, FailedExchangeIsResentUntilTheRetryLimitThenReported) {
    struct Case {
        Fault fault;
        int requesterId;
        int finalCode;
        const char* why;
    };
    const Case cases[] = {
        {Fault::NoReply, 3, 44, "no reply: 41 + requesterId"},
        {Fault::NoReply, 12, 41, "requesterId outside 0..11 adds nothing"},
        {Fault::NoReply, -1, 41, "negative requesterId adds nothing"},
        {Fault::Truncate, 0, 71, "length differs from the expected length"},
        {Fault::Exception, 2, 73, "a 5-byte exception reply to a longer read is a length mismatch"},
        {Fault::BadCrc, 5, 16, "CRC mismatch fails the check"},
        {Fault::OtherStation, 0, 11, "a reply from another station does not answer the request"},
    };
    for (const Case& c : cases) {
        SetUp();
        device.faultFor = [&](const QByteArray&) { return c.fault; };
        info.retryLimit = 2;
        onceRead(AreaHoldingRegs, "0", 2, c.requesterId, 1);
        const Exchange first = step();
        const Exchange second = step();
        EXPECT_EQ(first.resultCode, 0) << c.why;
        EXPECT_EQ(second.resultCode, 0) << c.why;
        EXPECT_EQ(first.frame, second.frame) << c.why;
        const Exchange third = step();
        EXPECT_EQ(third.resultCode, c.finalCode) << c.why;
        EXPECT_EQ(info.retryCount, 0) << c.why;
        EXPECT_TRUE(driver->onceReadVarList.isEmpty()) << c.why;
        EXPECT_TRUE(driver->sendList.isEmpty()) << c.why;
        ASSERT_EQ(notifications.size(), 1u) << c.why;
        EXPECT_EQ(notifications[0].state, 2) << c.why;
    }
}

TEST_F(ExchangeLoop, RetryCountAddsUpOverRequestsAndLimitZeroFailsAtOnce) {
    poll(AreaHoldingRegs, "0", 1);
    rebuild();
    bool drop = true;
    device.faultFor = [&](const QByteArray&) { return drop ? Fault::NoReply : Fault::None; };
    EXPECT_EQ(step().resultCode, 0);
    drop = false;
    EXPECT_EQ(step().resultCode, 1);
    EXPECT_EQ(info.retryCount, 1) << "a good reply leaves retryCount alone";

    info.retryLimit = 0;
    info.retryCount = 0;
    drop = true;
    EXPECT_EQ(step().resultCode, 41);
}

TEST_F(ExchangeLoop, FinalFailureInSingleStationModePurgesAllWaitingWork) {
    info.retryLimit = 0;
    device.faultFor = [](const QByteArray& frame) {
        return static_cast<quint8>(frame[1]) == 6 ? Fault::NoReply : Fault::None;
    };
    write(AreaHoldingRegs, "0", QByteArray("\x01\x00", 2), 1);
    write(AreaHoldingRegs, "2", QByteArray("\x01\x00", 2), 1);
    onceRead(AreaHoldingRegs, "40", 1, 1, 1);
    EXPECT_EQ(step().resultCode, 41 + 3);
    EXPECT_TRUE(driver->writeVarList.isEmpty());
    EXPECT_TRUE(driver->onceReadVarList.isEmpty());
    ASSERT_EQ(notifications.size(), 1u) << "a purged one-shot read is reported failed, not forgotten";
    EXPECT_EQ(notifications[0].requestId, 1);
    EXPECT_EQ(notifications[0].state, 2);
}

TEST_F(ExchangeLoop, PurgedOneShotRequestsAreReportedOnceEach) {
    info.multiStation = 1;
    info.retryLimit = 0;
    info.maxRequestLength = 1;
    device.station(2);  // station 3 stays silent
    onceRead(AreaHoldingRegs, "0", 1, 1, 1, 3);   // fails for good
    onceRead(AreaHoldingRegs, "10", 3, 1, 2, 3);  // three pieces, all purged: one report
    onceRead(AreaHoldingRegs, "10", 1, 1, 3, 2);  // another station: stays queued
    EXPECT_EQ(step().resultCode, 41 + 1);
    ASSERT_EQ(notifications.size(), 2u);
    EXPECT_EQ(notifications[0].requestId, 1);
    EXPECT_EQ(notifications[1].requestId, 2);
    EXPECT_EQ(notifications[1].state, 2);
    ASSERT_EQ(driver->onceReadVarList.size(), 1);
    EXPECT_EQ(step().resultCode, 1);
    ASSERT_EQ(notifications.size(), 3u);
    EXPECT_EQ(notifications[2].state, 1);
}

TEST_F(ExchangeLoop, FinalFailureInMultiStationModePurgesOnlyTheFailedStation) {
    info.multiStation = 1;
    info.retryLimit = 1;
    device.station(2);  // station 3 stays silent
    write(AreaHoldingRegs, "0", QByteArray("\x01\x00", 2), 1, 3);
    write(AreaHoldingRegs, "0", QByteArray("\x01\x00", 2), 1, 2);
    write(AreaHoldingRegs, "2", QByteArray("\x01\x00", 2), 1, 3);
    onceRead(AreaHoldingRegs, "10", 1, 1, 1, 3);
    onceRead(AreaHoldingRegs, "10", 1, 1, 2, 2);

    EXPECT_EQ(step().resultCode, 0);
    EXPECT_EQ(step().resultCode, 44);
    ASSERT_EQ(driver->writeVarList.size(), 1);
    EXPECT_EQ(driver->writeVarList.first().station, 2);
    ASSERT_EQ(driver->onceReadVarList.size(), 1);
    EXPECT_EQ(driver->onceReadVarList.first().station, 2);
    EXPECT_EQ(step().resultCode, 1);
    EXPECT_EQ(device.station(2).holding[0], 1);
}

TEST_F(ExchangeLoop, WriteRepliesRetireWritesAndTheValueGoesThroughWhenSent) {
    write(AreaHoldingRegs, "20", QByteArray("\x34\x12\x78\x56", 4), 2);
    EXPECT_EQ(cachedHolding(10), 0) << "with the link good the cache changes when the request goes out";
    const Exchange e = step();
    EXPECT_EQ(functionOf(e), 16);
    EXPECT_EQ(e.resultCode, 1);
    EXPECT_EQ(e.result.requesterId, 3);
    EXPECT_TRUE(e.result.data.isEmpty());
    EXPECT_EQ(device.station(1).holding[10], 0x1234);
    EXPECT_EQ(device.station(1).holding[11], 0x5678);
    EXPECT_EQ(cachedHolding(11), 0x5678);
    EXPECT_TRUE(driver->writeVarList.isEmpty());
}

TEST_F(ExchangeLoop, OneShotPiecesReportOnceAfterTheLastPiece) {
    info.maxRequestLength = 2;
    device.station(1).holding[52] = 0xBEEF;
    onceRead(AreaHoldingRegs, "100", 3, 4, 8);  // pieces (100, 2) and (104, 1)
    ASSERT_EQ(driver->onceReadVarList.size(), 2);
    step();
    EXPECT_TRUE(notifications.empty());
    step();
    ASSERT_EQ(notifications.size(), 1u);
    EXPECT_EQ(notifications[0].tag, 77);
    EXPECT_EQ(notifications[0].requesterId, 4);
    EXPECT_EQ(notifications[0].requestId, 8);
    EXPECT_EQ(notifications[0].state, 1);
    EXPECT_EQ(cachedHolding(52), 0xBEEF);
}

TEST_F(ExchangeLoop, RelayPathReportsItsOwnCodesAndNeverDecodes) {
    info.linkId = 5;  // the queued request carries linkId 0: judged on the relay path
    device.station(1).holding[0] = 0x4242;
    onceRead(AreaHoldingRegs, "0", 1, 2, 1);
    const Exchange good = step();
    EXPECT_EQ(good.resultCode, 100);
    EXPECT_EQ(cachedHolding(0), 0);
    EXPECT_TRUE(notifications.empty()) << "a one-shot read completed on the relay path is not reported";

    info.retryLimit = 0;
    device.faultFor = [](const QByteArray&) { return Fault::NoReply; };
    onceRead(AreaHoldingRegs, "0", 1, 2, 2);
    EXPECT_EQ(step().resultCode, 141 + 2);
    device.faultFor = [](const QByteArray&) { return Fault::Truncate; };
    onceRead(AreaHoldingRegs, "0", 1, 2, 3);
    EXPECT_EQ(step().resultCode, 171 + 2);
    device.faultFor = [](const QByteArray&) { return Fault::BadCrc; };
    onceRead(AreaHoldingRegs, "0", 1, 2, 4);
    EXPECT_EQ(step().resultCode, 111 + 2);
}

TEST_F(ExchangeLoop, BroadcastNeedsNoReply) {
    info.defaultStation = 0;
    write(AreaHoldingRegs, "0", QByteArray("\x01\x00", 2), 1);
    SendRecord* request = driver->comCommunication();
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->replyLength, 0);
    EXPECT_EQ(driver->dataCom(nullptr, 0)->resultCode, 1);
    EXPECT_TRUE(driver->writeVarList.isEmpty());
}

TEST_F(ExchangeLoop, CycleCompleteFollowsGoodRepliesAndFailures) {
    poll(AreaHoldingRegs, "0", 1);
    poll(AreaHoldingRegs, "1000", 1);
    info.maxRequestLength = 2;
    rebuild();
    EXPECT_EQ(info.cycleComplete, 0);
    step();
    step();
    EXPECT_EQ(info.cycleComplete, 0) << "complete only after more good replies than blocks";
    step();
    EXPECT_EQ(info.cycleComplete, 1);
    device.faultFor = [](const QByteArray&) { return Fault::NoReply; };
    step();
    EXPECT_EQ(info.cycleComplete, 0);
}

TEST_F(ExchangeLoop, DataComWithNothingOutstandingChangesNothing) {
    write(AreaHoldingRegs, "0", QByteArray("\x01\x00", 2), 1);
    const QByteArray junk("\x01\x02\x03", 3);
    EXPECT_EQ(driver->dataCom(&junk, 3)->resultCode, 1);
    EXPECT_EQ(driver->writeVarList.size(), 1);
}

}  // namespace
