// The exchange loop end to end against an in-process device: scheduling order, retries,
// result codes, purges, callbacks and cycleComplete.
#include "device_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using k7test::Device;
using k7test::Exchange;
using k7test::Fault;

struct Notification {
    int tag, requesterId, requestId, state;
};
std::vector<Notification> notifications;
void recordCallback(int tag, int requesterId, int requestId, int state) {
    notifications.push_back({tag, requesterId, requestId, state});
}

int functionOf(const Exchange& e) { return static_cast<quint8>(e.frame.at(1)); }

class ExchangeLoop : public ::testing::Test {
protected:
    void SetUp() override {
        notifications.clear();
        info = k7test::defaultComInfo();
        info.callbackTag = 77;
        driver = std::make_unique<Kestrovan_K7>();
        driver->setComInfo(&info);
        driver->registCallBack(recordCallback);
        device.station(1);
    }

    Exchange step() { return k7test::Loop{*driver, device}.step(); }

    void poll(int area, const QString& address, int length, int station = 1) {
        ReadVarDef def{};
        def.areaType = static_cast<quint8>(area);
        def.station = static_cast<quint8>(station);
        def.addressText = address;
        def.length = length;
        defs.push_back(def);
    }
    int rebuild() {
        QList<ReadVarDef*> list;
        for (ReadVarDef& d : defs) list.append(&d);
        return driver->reCreatReadVarList(&list);
    }
    int write(int area, const char* address, QByteArray values, int count, int station = 1) {
        return driver->setRegisterData(QString("w"), area, QString(address), station, values, count, 3, 9);
    }
    int onceRead(int area, const char* address, int count, int requesterId, int requestId,
                 int station = 1) {
        PlcVar var;
        var.requesterId = requesterId;
        var.requestId = requestId;
        var.areaType = area;
        var.addressText = address;
        var.count = count;
        var.station = station;
        return driver->addListOnceReadVar(&var, 0);
    }
    quint16 cachedHolding(int registerNumber, int station = 1) {
        QByteArray values;
        driver->getRegisterData(AreaHoldingRegs, QString::number(2 * registerNumber), station, values, 1);
        return static_cast<quint16>(static_cast<quint8>(values[0]) | (static_cast<quint8>(values[1]) << 8));
    }

    ComInfo info{};
    std::unique_ptr<Kestrovan_K7> driver;
    Device device;
    std::vector<ReadVarDef> defs;
};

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

TEST_F(ExchangeLoop, UnbuildableHeadsLeaveTheirQueueInsteadOfStallingIt) {
    // A write to input registers and a one-shot read of area 7 have no Modbus request.
    PlcVar badWrite;
    badWrite.areaType = AreaInputRegs;
    badWrite.station = 1;
    badWrite.count = 1;
    badWrite.accessMode = 1;
    badWrite.data = QByteArray("\x07\x00", 2);
    driver->addListWriteVar(&badWrite, 0);
    write(AreaHoldingRegs, "0", QByteArray("\x01\x00", 2), 1);
    EXPECT_FALSE(step().sent);
    EXPECT_EQ(driver->writeBurst, 1);
    EXPECT_EQ(driver->requestKind, k7::kKindWrite);
    QByteArray values;
    driver->getRegisterData(AreaInputRegs, "0", 1, values, 1);
    EXPECT_EQ(values.at(0), 7) << "its write-through still happens while the link is good";
    EXPECT_EQ(functionOf(step()), 6);

    PlcVar badRead;
    badRead.areaType = 7;
    badRead.requesterId = 1;
    badRead.requestId = 5;
    badRead.addressText = "0";
    badRead.count = 1;
    driver->addListOnceReadVar(&badRead, 0);
    EXPECT_FALSE(step().sent);
    EXPECT_TRUE(driver->onceReadVarList.isEmpty());
    ASSERT_EQ(notifications.size(), 1u);
    EXPECT_EQ(notifications[0].state, 2);

    // A cyclic block of an unknown area moves to the tail so the others are still polled.
    PlcVar badBlock;
    badBlock.areaType = 9;
    badBlock.station = 1;
    driver->addListReadVar(&badBlock);
    PlcVar goodBlock;
    goodBlock.areaType = AreaHoldingRegs;
    goodBlock.station = 1;
    goodBlock.count = 1;
    driver->addListReadVar(&goodBlock);
    EXPECT_FALSE(step().sent);
    EXPECT_EQ(functionOf(step()), 3);
}

TEST_F(ExchangeLoop, ACallbackMayQueueTheNextOneShotRead) {
    static Kestrovan_K7* current = nullptr;
    static int queuedFromCallback = 0;
    current = driver.get();
    queuedFromCallback = 0;
    driver->registCallBack([](int, int, int requestId, int) {
        if (requestId > 2) return;
        PlcVar next;
        next.requesterId = 1;
        next.requestId = requestId + 1;
        next.areaType = AreaHoldingRegs;
        next.addressText = "0";
        next.count = 1;
        queuedFromCallback = current->addListOnceReadVar(&next, 0);
    });
    onceRead(AreaHoldingRegs, "0", 1, 1, 1);
    step();
    EXPECT_EQ(queuedFromCallback, 1);
    step();
    step();
    EXPECT_TRUE(driver->onceReadVarList.isEmpty());
}

TEST_F(ExchangeLoop, NullCallbackIsNotCalled) {
    driver->registCallBack(nullptr);
    onceRead(AreaHoldingRegs, "0", 1, 1, 1);
    EXPECT_EQ(step().resultCode, 1);
}

TEST_F(ExchangeLoop, StaleReplyToAnEarlierRequestIsNotDecoded) {
    device.station(1).holding[0] = 0x1111;
    device.station(1).holding[50] = 0x2222;
    onceRead(AreaHoldingRegs, "0", 1, 0, 1);
    onceRead(AreaHoldingRegs, "100", 1, 0, 2);
    // A reply of the expected length and a good CRC, but with another function code, answers
    // some other request: it is retried and its data stay out of the cache.
    const Exchange first = step();
    EXPECT_EQ(first.resultCode, 1);
    SendRecord* second = driver->comCommunication();
    ASSERT_NE(second, nullptr);
    QByteArray wrongFunction = device.respond(second->frame);
    wrongFunction[1] = 4;
    const int crc = k7::Crc16Modbus(reinterpret_cast<const quint8*>(wrongFunction.constData()), 5);
    wrongFunction[5] = static_cast<char>(crc & 0xFF);
    wrongFunction[6] = static_cast<char>(crc >> 8);
    EXPECT_EQ(driver->dataCom(&wrongFunction, 7)->resultCode, 0);
    EXPECT_EQ(cachedHolding(50), 0);
}

TEST_F(ExchangeLoop, AccessModeOtherThanReadOrWriteFailsEveryReply) {
    PlcVar var;
    var.areaType = AreaHoldingRegs;
    var.station = 1;
    var.count = 1;
    var.accessMode = 2;
    driver->addListOnceReadVar(&var, 1);
    info.retryLimit = 0;
    EXPECT_EQ(step().resultCode, 11);
}

}  // namespace
