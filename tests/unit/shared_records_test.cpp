// The records shared with the host: which of their fields decide an exchange, and which
// fields of the host's settings record the driver writes.
#include "cache_test_support.h"

#include <gtest/gtest.h>

#include <QtCore/QList>

namespace {

using k7cachetest::bytes;
using k7cachetest::filledComInfo;
using k7cachetest::goodReplyTo;
using k7cachetest::holdingRead;
using k7cachetest::holdingWrite;
using k7cachetest::plainComInfo;
using k7cachetest::rawBytes;

// One request through the loop: what a record of the given shape leads to.
struct RecordCase {
    const char* why;
    PlcVar var;
    bool write;          // queue as a write rather than a one-shot read
    int hostLinkId;      // ComInfo's linkId when the reply is judged
    bool answer;         // hand DataCom a good answer, or a length of 0
    int expectedReplyLength;
    int expectedCode;
};

TEST(SharedRecords, RecordFieldsDecideTheExchange) {
    PlcVar broadcast = holdingWrite(0, bytes({1, 0}), 0);
    PlcVar oddAccess = holdingRead(0, 2);
    oddAccess.accessMode = 2;
    oddAccess.requesterId = 3;
    PlcVar staleCode = holdingWrite(0, bytes({1, 0}));
    staleCode.resultCode = 77;
    PlcVar linked = holdingRead(0, 2);
    linked.linkId = 5;
    const RecordCase cases[] = {
        {"station 0 expects no reply; a length of 0 is a good exchange", broadcast, true, 0,
         false, 0, 1},
        {"accessMode 2 is sent like a read, and every reply fails the check", oddAccess, false,
         0, true, 9, 14},
        {"a resultCode held by the host's record plays no part", staleCode, true, 0, true, 8, 1},
        {"a record of another link is judged on the relay path", linked, false, 6, true, 9, 100},
    };
    for (const RecordCase& c : cases) {
        ComInfo info = plainComInfo();
        info.linkId = 5;
        Kestrovan_K7 driver;
        driver.setComInfo(&info);
        PlcVar var = c.var;
        if (c.write) {
            driver.addListWriteVar(&var, 1);
        } else {
            driver.addListOnceReadVar(&var, 1);
        }
        SendRecord* request = driver.comCommunication();
        ASSERT_NE(request, nullptr) << c.why;
        EXPECT_EQ(request->replyLength, c.expectedReplyLength) << c.why;
        EXPECT_EQ(request->frameLength, request->frame.size()) << c.why;
        info.linkId = c.hostLinkId;
        const QByteArray reply = c.answer ? goodReplyTo(*request) : QByteArray();
        EXPECT_EQ(driver.dataCom(&reply, reply.size())->resultCode, c.expectedCode) << c.why;
    }
}

TEST(SharedRecords, DriverWritesOnlyItsFourFieldsOfTheHostRecord) {
    ComInfo info = filledComInfo(0x3C);
    info.maxRequestLength = 100;
    info.defaultStation = 1;
    info.retryLimit = 1;
    info.multiStation = 0;
    info.relayMode = 0;
    info.linkId = 0;
    info.writeMode = 2;
    Kestrovan_K7 driver;
    driver.setComInfo(&info);
    ComInfo expected = info;

    driver.setRegisterData("w", AreaHoldingRegs, "0", 1, bytes({1, 0, 2, 0}), 2, 0, 0);
    ReadVarDef def{};
    def.areaType = AreaHoldingRegs;
    def.addressText = "0";
    def.length = 3;
    QList<ReadVarDef*> defs{&def};
    driver.reCreatReadVarList(&defs);
    for (int round = 0; round < 6; ++round) {
        SendRecord* request = driver.comCommunication();
        if (request == nullptr) continue;
        // Every third exchange goes unanswered.
        const QByteArray reply = round % 3 == 1 ? QByteArray() : goodReplyTo(*request);
        driver.dataCom(&reply, reply.size());
    }
    expected.retryCount = info.retryCount;
    expected.repliesExpected = info.repliesExpected;
    expected.repliesReceived = info.repliesReceived;
    expected.cycleComplete = info.cycleComplete;
    EXPECT_EQ(rawBytes(info), rawBytes(expected));
}

}  // namespace
