// Decoding read replies into the cache: placement in both storage forms, and which replies
// the exchange loop lets through to the decoder at all.
#include "cache_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using k7cachetest::bytes;
using k7cachetest::cellsOf;
using k7cachetest::DriverTest;
using k7cachetest::hex;
using k7cachetest::readReply;
using k7cachetest::readRequest;

struct DecodeCase {
    const char* why;
    int areaType;
    int address;
    QByteArray data;
    int firstImageByte;  // where the data lands in the flat image
    int firstKey;        // and the key of the first cell in station form
};

class ReplyDecoding : public DriverTest {};

TEST_F(ReplyDecoding, DataBytesLandWhereTheRequestSays) {
    const DecodeCase cases[] = {
        {"two bit bytes at bit 16 replace image bytes 2 and 3 whole", AreaCoils, 16,
         bytes({0x81, 0x02}), 2, 2},
        {"input bits use their own image", AreaInputBits, 64, bytes({0x0F}), 8, 8},
        {"the coils from 128 are addressed from 0 in their image", AreaCoilsFrom128, 0,
         bytes({0xA5}), 0, 0},
        {"three registers at byte 10 go high byte first to 10..15", AreaHoldingRegs, 10,
         bytes({0x12, 0x34, 0x00, 0x01, 0xFF, 0xFE}), 10, 10},
        {"an odd byte address works from the even one below in the images, but not in the cells",
         AreaHoldingRegs, 11, bytes({0x12, 0x34}), 10, 11},
        {"input registers use their own image", AreaInputRegs, 40, bytes({0xBE, 0xEF}), 40, 40},
        {"registers from 8 are addressed from 0 in their image", AreaRegsFrom8, 0,
         bytes({0x01, 0x02}), 0, 0},
    };
    for (const DecodeCase& c : cases) {
        for (bool multi : {false, true}) {
            driver.areaImages = k7::AreaImages();
            driver.stationCacheList = k7::StationCache();
            // Every bit of the covered bytes is replaced, so start from all ones.
            image(c.areaType).fill('\xFF');
            const QByteArray reply = readReply(5, 3, c.data);
            k7::decodeReadReply(cache(multi), reply,
                                readRequest(c.areaType, c.address, 5, c.data.size()));
            if (!multi) {
                EXPECT_EQ(image(c.areaType).mid(c.firstImageByte, c.data.size()), c.data) << c.why;
                for (int other = 0; other < 6; ++other) {
                    if (other == c.areaType) continue;
                    EXPECT_TRUE(k7cachetest::allZero(image(other))) << c.why << ": area " << other;
                }
                continue;
            }
            ASSERT_EQ(driver.stationCacheList.size(), c.data.size()) << c.why << ": one cell per byte";
            for (int j = 0; j < c.data.size(); ++j) {
                const k7::StationCacheEntry& cell = driver.stationCacheList.at(j);
                EXPECT_EQ(cell.station, 5) << c.why;
                EXPECT_EQ(cell.areaType, c.areaType) << c.why;
                EXPECT_EQ(cell.key, c.firstKey + j) << c.why;
                EXPECT_EQ(cell.value, c.data.mid(j, 1)) << c.why;
            }
        }
    }
}

TEST_F(ReplyDecoding, BitReplySetsAndClearsTheCoveredBits) {
    for (bool multi : {false, true}) {
        const QByteArray reply = readReply(1, 1, bytes({0x81, 0x02}));
        k7::decodeReadReply(cache(multi), reply, readRequest(AreaCoils, 16, 1, 2));
        QByteArray values;
        k7::readCachedValues(cache(multi), AreaCoils, 16, 1, values, 16);
        // Bits 16 and 23 from 0x81, bit 25 from 0x02.
        EXPECT_EQ(values, bytes({1, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0})) << hex(values);
    }
}

TEST_F(ReplyDecoding, RegistersReadBackLowByteFirst) {
    for (bool multi : {false, true}) {
        const QByteArray reply = readReply(1, 3, bytes({0x12, 0x34, 0x00, 0x01, 0xFF, 0xFE}));
        k7::decodeReadReply(cache(multi), reply, readRequest(AreaHoldingRegs, 10, 1, 6));
        QByteArray values;
        k7::readCachedValues(cache(multi), AreaHoldingRegs, 10, 1, values, 3);
        EXPECT_EQ(values, bytes({0x34, 0x12, 0x01, 0x00, 0xFE, 0xFF})) << hex(values);
    }
}

TEST_F(ReplyDecoding, AReplyForOneStationLeavesTheOthersAlone) {
    const QByteArray reply = readReply(5, 3, bytes({0x12, 0x34}));
    k7::decodeReadReply(cache(true), reply, readRequest(AreaHoldingRegs, 0, 5, 2));
    EXPECT_EQ(cellsOf(driver.stationCacheList, 5, AreaHoldingRegs), 2);
    EXPECT_EQ(cellsOf(driver.stationCacheList, 6, AreaHoldingRegs), 0);
    QByteArray values;
    k7::readCachedValues(cache(true), AreaHoldingRegs, 0, 6, values, 1);
    EXPECT_EQ(values, bytes({0, 0}));
    k7::readCachedValues(cache(true), AreaHoldingRegs, 0, 5, values, 1);
    EXPECT_EQ(values, bytes({0x34, 0x12}));
}

TEST_F(ReplyDecoding, FunctionCodeAndByteCountAreNotLookedAtHere) {
    QByteArray reply = readReply(9, 0x44, bytes({0x12, 0x34}));
    reply[2] = 0;  // byte count that does not match (CRC is not checked by the decoder)
    k7::decodeReadReply(cache(false), reply, readRequest(AreaHoldingRegs, 0, 1, 2));
    EXPECT_EQ(image(AreaHoldingRegs).left(2), bytes({0x12, 0x34}));
}

TEST_F(ReplyDecoding, OnlyTheBytesPresentInTheReplyAreStored) {
    for (bool multi : {false, true}) {
        driver.areaImages = k7::AreaImages();
        driver.stationCacheList = k7::StationCache();
        const QByteArray shortReply = bytes({1, 3, 4, 0x12, 0x34});  // two of four data bytes
        k7::decodeReadReply(cache(multi), shortReply, readRequest(AreaHoldingRegs, 0, 1, 4));
        QByteArray values;
        k7::readCachedValues(cache(multi), AreaHoldingRegs, 0, 1, values, 2);
        EXPECT_EQ(values, bytes({0x34, 0x12, 0, 0})) << (multi ? "cells" : "images");
        if (multi) {
            EXPECT_EQ(driver.stationCacheList.size(), 4);
        }
    }
}

TEST_F(ReplyDecoding, ARequestOfCountZeroStoresNothing) {
    const QByteArray reply = readReply(1, 3, QByteArray());
    k7::decodeReadReply(cache(true), reply, readRequest(AreaHoldingRegs, 0, 1, 0));
    k7::decodeReadReply(cache(false), reply, readRequest(AreaHoldingRegs, 0, 1, 0));
    EXPECT_EQ(driver.stationCacheList.size(), 0);
    EXPECT_TRUE(k7cachetest::allZero(image(AreaHoldingRegs)));
}

// Through the exchange loop: the decoder sees a reply only when it answers the request.
struct LoopReplyCase {
    const char* why;
    int replyLinkId;  // linkId of the host record while the reply is judged
    QByteArray (*reply)(const SendRecord&);
    int expectedCode;
    bool stored;
};

QByteArray answer(const SendRecord& r) { return k7cachetest::goodReplyTo(r, bytes({0x12, 0x34, 0x56, 0x78})); }
QByteArray otherFunction(const SendRecord&) { return readReply(1, 4, bytes({0x12, 0x34, 0x56, 0x78})); }
QByteArray otherStation(const SendRecord&) { return readReply(2, 3, bytes({0x12, 0x34, 0x56, 0x78})); }
QByteArray otherByteCount(const SendRecord&) {
    QByteArray r = bytes({1, 3, 3, 0x12, 0x34, 0x56, 0x78});
    k7cachetest::appendModbusCrc(r);
    return r;
}
QByteArray badCrc(const SendRecord& r) {
    QByteArray bad = answer(r);
    bad[bad.size() - 1] = static_cast<char>(bad.at(bad.size() - 1) ^ 0x01);
    return bad;
}
QByteArray exceptionReply(const SendRecord&) {
    QByteArray r = bytes({1, 0x83, 0x02});
    k7cachetest::appendModbusCrc(r);
    return r;
}

TEST(ReplyDecodingInTheLoop, OnlyRepliesThatAnswerTheRequestReachTheCache) {
    const LoopReplyCase cases[] = {
        {"a good reply is decoded", 0, answer, 1, true},
        {"another function code: the reply answers some other request", 0, otherFunction, 11, false},
        {"another station answered", 0, otherStation, 11, false},
        {"a byte count that is not the data length", 0, otherByteCount, 11, false},
        {"a bad CRC", 0, badCrc, 11, false},
        {"an exception reply has the wrong length", 0, exceptionReply, 71, false},
        {"the relay path never decodes", 3, answer, 100, false},
    };
    for (const LoopReplyCase& c : cases) {
        ComInfo info = k7cachetest::plainComInfo();
        Kestrovan_K7 driver;
        driver.setComInfo(&info);
        PlcVar block;
        block.areaType = AreaHoldingRegs;
        block.address = 20;
        block.count = 2;
        block.station = 1;
        driver.addListReadVar(&block);
        SendRecord* request = driver.comCommunication();
        ASSERT_NE(request, nullptr) << c.why;
        info.linkId = c.replyLinkId;
        const QByteArray reply = c.reply(*request);
        EXPECT_EQ(driver.dataCom(&reply, reply.size())->resultCode, c.expectedCode) << c.why;
        const QByteArray stored = driver.areaImages.image[AreaHoldingRegs].mid(20, 4);
        EXPECT_EQ(stored, c.stored ? bytes({0x12, 0x34, 0x56, 0x78}) : QByteArray(4, '\0'))
            << c.why << ": " << hex(stored);
    }
}

}  // namespace
