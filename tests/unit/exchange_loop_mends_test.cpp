// Heads no builder can serve, callbacks that call back into the driver, and replies that
// pass the length and CRC checks without answering the request.
#include "exchange_loop_fixture.h"

namespace {

using k7test::ExchangeLoop;
using k7test::Exchange;
using k7test::Fault;
using k7test::functionOf;
using k7test::notifications;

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
