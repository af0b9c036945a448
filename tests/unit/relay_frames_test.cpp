// Relay frames: the variable's own description between a length byte and a byte sum.
#include "frame_test_support.h"
#include "protocol/relay_frame.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using k7test::hexBytes;
using k7test::makeVar;
using k7test::toHex;

PlcVar relayVar(int requesterId, int accessMode, int linkId, int station, int areaType,
                int address, int count, const char* data = "") {
    PlcVar var = makeVar(areaType, station, address, count, hexBytes(data));
    var.requesterId = requesterId;
    var.accessMode = accessMode;
    var.linkId = linkId;
    return var;
}

struct RelayReadCase {
    PlcVar var;
    const char* frame;
    int replyLength, replyDataOffset, replyDataLength;  // length -1: beyond the input bound
    const char* why;
};

TEST(RelayReadFrame, GoldenFramesAndReplyExpectations) {
    PlcVar params = relayVar(0x1FF, 0, 0x102, 2, AreaInputBits, 8, 2);
    params.relayParam1 = 0x01020304;
    params.relayParam2 = -1;
    const RelayReadCase cases[] = {
        {relayVar(0, 0, 3, 1, AreaHoldingRegs, 100, 10),
         "16 00 00 03 01 00 03 00 00 00 64 00 0A 00 00 00 00 00 00 00 00 8B", 25, 3, 20,
         "holding registers: 2 x count + 5"},
        {relayVar(0, 0, 0, 1, AreaRegsFrom8, 20, 3),
         "16 00 00 00 01 00 05 00 00 00 14 00 03 00 00 00 00 00 00 00 00 33", 11, 3, 6,
         "address goes out as the byte offset, no base, no halving"},
        {params, "16 FF 00 02 02 00 00 00 00 00 08 00 02 01 02 03 04 FF FF FF FF 29", 7, 3, 2,
         "low bytes of identifiers, parameters big-endian, bit area expects count + 5"},
        {relayVar(0, 0, 3, 0, AreaHoldingRegs, 100, 10),
         "16 00 00 03 00 00 03 00 00 00 64 00 0A 00 00 00 00 00 00 00 00 8A", 0, 0, 0,
         "station 0 expects no reply"},
        {relayVar(0, 0, 3, 1, AreaHoldingRegs, 100, 10, "AA BB CC"),
         "16 00 00 03 01 00 03 00 00 00 64 00 0A 00 00 00 00 00 00 00 00 8B", 25, 3, 20,
         "a read never sends data, even when the variable holds some"},
        {relayVar(5, 0, 1, 1, 9, -1, 70000),
         "16 05 00 01 01 00 09 FF FF FF FF 11 70 00 00 00 00 00 00 00 00 A3", -1, 3, -1,
         "area 9 passes on unchanged; the count field keeps its low 16 bits"},
        {relayVar(0, 0, 0, 1, -1, 0, 1),
         "16 00 00 00 01 FF FF 00 00 00 00 00 01 00 00 00 00 00 00 00 00 16", 7, 3, 2,
         "area -1 passes on as FF FF and is expected to answer like a word area"},
    };
    for (const RelayReadCase& c : cases) {
        SendRecord out;
        k7::buildRelayRead(c.var, out);
        EXPECT_EQ(toHex(out.frame), toHex(hexBytes(c.frame))) << c.why;
        EXPECT_EQ(out.frameLength, 22) << c.why;
        if (c.replyLength >= 0) {
            EXPECT_EQ(out.replyLength, c.replyLength) << c.why;
            EXPECT_EQ(out.replyDataLength, c.replyDataLength) << c.why;
        }
        EXPECT_EQ(out.replyDataOffset, c.replyDataOffset) << c.why;
        EXPECT_EQ(out.var.data, c.var.data) << c.why;
    }
}

struct OutsideAreaCase {
    int areaType, station, count;
    int replyLength, replyDataOffset, replyDataLength;
    const char* why;
};

// Outside the six areas the reply expectations are our own choice: a word area's form,
// so that the fields never hold leftovers.
TEST(RelayReadFrame, AreaOutsideTheSixExpectsAWordReply) {
    const OutsideAreaCase cases[] = {
        {6, 1, 10, 25, 3, 20, "first value past the areas"},
        {9, 1, 1, 7, 3, 2, "any other value"},
        {-1, 1, 4, 13, 3, 8, "negative area type"},
        {INT_MAX, 1, 0, 5, 3, 0, "no registers still expects the frame overhead"},
        {9, 0, 10, 0, 0, 0, "station 0 expects no reply whatever the area"},
    };
    for (const OutsideAreaCase& c : cases) {
        SendRecord out;
        out.replyLength = 777;
        out.replyDataOffset = 777;
        out.replyDataLength = 777;
        k7::buildRelayRead(makeVar(c.areaType, c.station, 0, c.count), out);
        EXPECT_EQ(out.replyLength, c.replyLength) << c.why;
        EXPECT_EQ(out.replyDataOffset, c.replyDataOffset) << c.why;
        EXPECT_EQ(out.replyDataLength, c.replyDataLength) << c.why;
    }
}

TEST(RelayReadFrame, HostileCountsGiveBoundedReplyExpectations) {
    const int counts[] = {-1, INT_MIN, INT_MAX, 70000};
    const int areas[] = {AreaInputBits, AreaHoldingRegs, 9};
    constexpr int kMaxReply = 2 * k7::kMaxUnits + 5;
    for (int area : areas) {
        for (int count : counts) {
            SendRecord out;
            k7::buildRelayRead(makeVar(area, 1, INT_MIN, count), out);
            EXPECT_EQ(out.frame.size(), 22) << area << " " << count;
            EXPECT_GE(out.replyLength, 5) << area << " " << count;
            EXPECT_LE(out.replyLength, kMaxReply) << area << " " << count;
            EXPECT_EQ(out.replyDataLength, out.replyLength - 5) << area << " " << count;
        }
    }
}

struct RelayWriteCase {
    PlcVar var;
    const char* frame;
    int replyLength;
    const char* why;
};

TEST(RelayWriteFrame, GoldenFrames) {
    const RelayWriteCase cases[] = {
        {relayVar(0, 1, 3, 1, AreaHoldingRegs, 100, 1, "34 12"),
         "18 00 01 03 01 00 03 00 00 00 64 00 01 00 00 00 00 00 00 00 00 34 12 CB", 8,
         "register data goes out as stored, low byte first"},
        {relayVar(0, 1, 0, 1, AreaCoils, 133, 1, "01"),
         "17 00 01 00 01 00 01 00 00 00 85 00 01 00 00 00 00 00 00 00 00 01 A1", 8,
         "coil: one byte per bit"},
        {relayVar(0, 1, 0, 1, AreaInputRegs, 0, 1, "34 12"),
         "18 00 01 00 01 00 04 00 00 00 00 00 01 00 00 00 00 00 00 00 00 34 12 65", 8,
         "a read-only area is still built on the relay path"},
        {relayVar(0, 1, 3, 0, AreaHoldingRegs, 100, 1, "34 12"),
         "18 00 01 03 00 00 03 00 00 00 64 00 01 00 00 00 00 00 00 00 00 34 12 CA", 0,
         "station 0 expects no reply"},
    };
    for (const RelayWriteCase& c : cases) {
        SendRecord out;
        k7::buildRelayWrite(c.var, out);
        EXPECT_EQ(toHex(out.frame), toHex(hexBytes(c.frame))) << c.why;
        EXPECT_EQ(out.frameLength, out.frame.size()) << c.why;
        EXPECT_EQ(out.replyLength, c.replyLength) << c.why;
        EXPECT_EQ(out.replyDataOffset, 0) << c.why;
        EXPECT_EQ(out.replyDataLength, 0) << c.why;
    }
}

struct LongWriteCase {
    int dataLength;
    int lengthByte;
    const char* why;
};

TEST(RelayWriteFrame, LengthByteHoldsLowBitsOfLongFrames) {
    const LongWriteCase cases[] = {
        {0, 22, "no data: as long as a read"},
        {233, 255, "the longest frame whose length fits the byte"},
        {234, 0, "256 bytes: the length byte wraps to 0"},
        {300, (300 + 22) & 0xFF, "longer still"},
    };
    for (const LongWriteCase& c : cases) {
        QByteArray data(c.dataLength, '\x01');
        SendRecord out;
        k7::buildRelayWrite(makeVar(AreaHoldingRegs, 1, 0, c.dataLength / 2, data), out);
        ASSERT_EQ(out.frame.size(), c.dataLength + 22) << c.why;
        EXPECT_EQ(out.frameLength, c.dataLength + 22) << c.why;
        EXPECT_EQ(static_cast<quint8>(out.frame.at(0)), c.lengthByte) << c.why;
        int sum = 0;
        for (int i = 0; i < out.frame.size() - 1; ++i) sum += static_cast<quint8>(out.frame.at(i));
        EXPECT_EQ(static_cast<quint8>(out.frame.at(out.frame.size() - 1)), sum & 0xFF) << c.why;
        EXPECT_EQ(out.frame.mid(21, c.dataLength), data) << c.why;
    }
}

ComInfo relayComInfo() {
    ComInfo info = k7test::makeComInfo(16);
    info.relayMode = 1;
    return info;
}

TEST(RelayDispatch, ReadOfAnyAreaIsAppendedWithCountersReset) {
    k7test::BoundDriver bound(relayComInfo());
    bound.info.repliesExpected = 5;
    bound.info.repliesReceived = 4;
    EXPECT_TRUE(bound.driver.dispatchRead(makeVar(9, 1, 0, 2)));
    ASSERT_EQ(bound.driver.sendList.size(), 1);
    EXPECT_EQ(bound.driver.sendList.first().record.frameLength, 22);
    EXPECT_EQ(bound.driver.sendList.first().record.replyLength, 9);
    EXPECT_EQ(bound.info.repliesExpected, 1);
    EXPECT_EQ(bound.info.repliesReceived, 0);
}

// The first request after SetComInfo must not depend on what the host left in the counters.
TEST(RelayDispatch, WriteResetsReplyCountersLikeEveryOtherBuilder) {
    k7test::BoundDriver bound(relayComInfo());
    bound.info.repliesExpected = 5;
    bound.info.repliesReceived = 4;
    EXPECT_TRUE(bound.driver.dispatchWrite(relayVar(0, 1, 3, 1, AreaHoldingRegs, 100, 1, "34 12")));
    ASSERT_EQ(bound.driver.sendList.size(), 1);
    EXPECT_EQ(toHex(bound.driver.sendList.first().record.frame),
              toHex(hexBytes("18 00 01 03 01 00 03 00 00 00 64 00 01 00 00 00 00 00 00 00 00 34 12 CB")));
    EXPECT_EQ(bound.info.repliesExpected, 1);
    EXPECT_EQ(bound.info.repliesReceived, 0);
}

TEST(RelayDispatch, WriteReachesTheCacheWhateverTheLinkState) {
    for (bool failed : {false, true}) {
        k7test::BoundDriver bound(relayComInfo());
        bound.driver.commError = failed;
        EXPECT_TRUE(bound.driver.dispatchWrite(relayVar(0, 1, 0, 1, AreaHoldingRegs, 20, 1, "34 12")));
        QByteArray values;
        bound.driver.getRegisterData(AreaHoldingRegs, QStringLiteral("20"), 1, values, 1);
        EXPECT_EQ(toHex(values), "34 12") << "commError " << failed;
    }
}

}  // namespace
