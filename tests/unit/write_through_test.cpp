// Write-through: how a write descriptor's values enter the cache in both storage forms, and
// at which moment each caller stores them (request built, relay frame queued, link down).
#include "cache_test_support.h"

#include <gtest/gtest.h>

namespace {

using k7cachetest::bytes;
using k7cachetest::cellsOf;
using k7cachetest::DriverTest;
using k7cachetest::hex;
using k7cachetest::writeOf;

struct WriteCase {
    const char* why;
    PlcVar var;
    QByteArray before;    // cache bytes read back (host form) before the write
    int readAddress;
    int readCount;
    QByteArray expected;  // read back (host form) after the write
};

class WriteThrough : public DriverTest {};

TEST_F(WriteThrough, ValuesEnterTheCacheInBothForms) {
    const WriteCase cases[] = {
        {"a coil written with 1 sets its bit; the others keep theirs", writeOf(AreaCoils, 13, 1, bytes({0x01})),
         bytes({1, 0, 1, 0, 1, 0, 1, 0}), 8, 8, bytes({1, 0, 1, 0, 1, 1, 1, 0})},
        {"a coil written with 0xFF clears its bit: only 1 means on", writeOf(AreaCoils, 13, 1, bytes({0xFF})),
         bytes({1, 1, 1, 1, 1, 1, 1, 1}), 8, 8, bytes({1, 1, 1, 1, 1, 0, 1, 1})},
        {"a value of 2 means off too", writeOf(AreaCoilsFrom128, 0, 2, bytes({2, 1})),
         bytes({1, 0}), 0, 2, bytes({0, 1})},
        {"input bits take a write-through although no frame is built for them",
         writeOf(AreaInputBits, 4, 3, bytes({1, 1, 1})), bytes({0, 0, 0}), 4, 3, bytes({1, 1, 1})},
        {"fewer data bytes than bits store only those present", writeOf(AreaCoils, 0, 4, bytes({1, 1})),
         bytes({0, 0, 1, 1}), 0, 4, bytes({1, 1, 1, 1})},
        {"two registers come back as written", writeOf(AreaHoldingRegs, 20, 2, bytes({0x34, 0x12, 0x78, 0x56})),
         bytes({0, 0, 0, 0}), 20, 2, bytes({0x34, 0x12, 0x78, 0x56})},
        {"count 3 with 4 data bytes stores two registers, the third stays",
         writeOf(AreaHoldingRegs, 0, 3, bytes({1, 2, 3, 4})), bytes({9, 9, 9, 9, 9, 9}), 0, 3,
         bytes({1, 2, 3, 4, 9, 9})},
        {"count 1 with 8 data bytes stores one register", writeOf(AreaRegsFrom8, 0, 1, bytes({1, 2, 3, 4, 5, 6, 7, 8})),
         bytes({0, 0, 0, 0}), 0, 2, bytes({1, 2, 0, 0})},
        {"a lone odd data byte is not half a register", writeOf(AreaInputRegs, 0, 1, bytes({0x77})),
         bytes({5, 5}), 0, 1, bytes({5, 5})},
        {"count 0 stores nothing", writeOf(AreaHoldingRegs, 0, 0, bytes({1, 2})), bytes({5, 5}), 0, 1, bytes({5, 5})},
        {"a negative count stores nothing", writeOf(AreaCoils, 0, -3, bytes({1, 1, 1})), bytes({0, 0, 0}), 0, 3,
         bytes({0, 0, 0})},
    };
    for (const WriteCase& c : cases) {
        for (bool multi : {false, true}) {
            driver.areaImages = k7::AreaImages();
            driver.stationCacheList = k7::StationCache();
            PlcVar seed = writeOf(c.var.areaType, c.readAddress, c.readCount, c.before, c.var.station);
            k7::writeThroughLocked(cache(multi), seed);
            k7::writeThroughLocked(cache(multi), c.var);
            QByteArray values;
            k7::readCachedValues(cache(multi), c.var.areaType, c.readAddress, c.var.station, values,
                                 c.readCount);
            EXPECT_EQ(values, c.expected) << c.why << (multi ? " (cells): " : " (images): ") << hex(values);
        }
    }
}

TEST_F(WriteThrough, RegistersAreStoredHighByteFirst) {
    k7::writeThroughLocked(cache(false), writeOf(AreaHoldingRegs, 20, 2, bytes({0x34, 0x12, 0x78, 0x56})));
    EXPECT_EQ(image(AreaHoldingRegs).mid(20, 4), bytes({0x12, 0x34, 0x56, 0x78}));
}

TEST_F(WriteThrough, OddAddressesRoundDownInTheImagesOnly) {
    k7::writeThroughLocked(cache(false), writeOf(AreaHoldingRegs, 11, 1, bytes({0x34, 0x12})));
    EXPECT_EQ(image(AreaHoldingRegs).mid(10, 2), bytes({0x12, 0x34}));

    k7::writeThroughLocked(cache(true), writeOf(AreaHoldingRegs, 11, 1, bytes({0x34, 0x12})));
    ASSERT_EQ(driver.stationCacheList.size(), 2);
    EXPECT_EQ(driver.stationCacheList.at(0).key, 11) << "high byte first, at the odd key";
    EXPECT_EQ(driver.stationCacheList.at(0).value, bytes({0x12}));
    EXPECT_EQ(driver.stationCacheList.at(1).key, 12);
    EXPECT_EQ(driver.stationCacheList.at(1).value, bytes({0x34}));
}

TEST_F(WriteThrough, AStationWriteTouchesThatStationOnly) {
    k7::writeThroughLocked(cache(true), writeOf(AreaCoils, 3, 1, bytes({1}), 2));
    ASSERT_EQ(driver.stationCacheList.size(), 1);
    EXPECT_EQ(driver.stationCacheList.at(0).station, 2);
    EXPECT_EQ(driver.stationCacheList.at(0).key, 0);
    EXPECT_EQ(driver.stationCacheList.byteAt(0), 0x08);
    QByteArray values;
    k7::readCachedValues(cache(true), AreaCoils, 3, 4, values, 1);
    EXPECT_EQ(values, bytes({0}));
    EXPECT_TRUE(k7cachetest::allZero(image(AreaCoils))) << "the flat image is another store";
}

TEST_F(WriteThrough, TheStationArgumentPlaysNoPartInTheImages) {
    k7::writeThroughLocked(cache(false), writeOf(AreaHoldingRegs, 0, 1, bytes({0x34, 0x12}), 7));
    QByteArray values;
    k7::readCachedValues(cache(false), AreaHoldingRegs, 0, 99, values, 1);
    EXPECT_EQ(values, bytes({0x34, 0x12}));
    EXPECT_EQ(cellsOf(driver.stationCacheList, 7, AreaHoldingRegs), 0);
}

// The moments at which the write dispatch stores a queued write.
struct DispatchCase {
    const char* why;
    int relayMode;
    bool linkDown;  // commError set when the request is built
    int areaType;
    bool requestBuilt;
    bool stored;
};

TEST(WriteThroughMoments, TheDispatchStoresAWriteWhenItsRequestIsBuilt) {
    const DispatchCase cases[] = {
        {"Modbus write while the link works: stored as the request goes out", 0, false,
         AreaHoldingRegs, true, true},
        {"Modbus write after a failed exchange: not stored again", 0, true, AreaHoldingRegs, true,
         false},
        {"coil write while the link works", 0, false, AreaCoils, true, true},
        {"input registers take no write frame, yet the cache follows", 0, false, AreaInputRegs,
         false, true},
        {"input bits likewise", 0, false, AreaInputBits, false, true},
        {"no frame and the link down: not stored", 0, true, AreaInputRegs, false, false},
        {"a relay write is stored even with the link down", 1, true, AreaHoldingRegs, true, true},
        {"a relay write while the link works", 1, false, AreaCoils, true, true},
    };
    for (const DispatchCase& c : cases) {
        ComInfo info = k7cachetest::plainComInfo();
        info.relayMode = c.relayMode;
        Kestrovan_K7 driver;
        driver.setComInfo(&info);
        const bool bits = c.areaType <= AreaCoilsFrom128;
        PlcVar write = writeOf(c.areaType, 0, 1, bits ? bytes({1}) : bytes({0x34, 0x12}));
        driver.addListWriteVar(&write, 1);
        driver.commError = c.linkDown;
        QByteArray values;
        driver.getRegisterData(c.areaType, bits ? "0.0" : "0", 1, values, 1);
        EXPECT_TRUE(k7cachetest::allZero(values)) << c.why << ": nothing stored on queueing";

        SendRecord* request = driver.comCommunication();
        EXPECT_EQ(request != nullptr, c.requestBuilt) << c.why;
        driver.getRegisterData(c.areaType, bits ? "0.0" : "0", 1, values, 1);
        const QByteArray written = bits ? bytes({1}) : bytes({0x34, 0x12});
        EXPECT_EQ(values, c.stored ? written : QByteArray(written.size(), '\0')) << c.why;
        if (!c.requestBuilt) {
            EXPECT_TRUE(driver.writeVarList.isEmpty()) << c.why << ": the write leaves its queue";
        }
    }
}

TEST(WriteThroughMoments, AWriteBuiltAfterAFailureEntersTheCacheOnlyThroughAReadReply) {
    ComInfo info = k7cachetest::plainComInfo();
    info.writeMode = 2;
    Kestrovan_K7 driver;
    driver.setComInfo(&info);
    PlcVar block;
    block.areaType = AreaHoldingRegs;
    block.count = 1;
    block.station = 1;
    driver.addListReadVar(&block);

    // Queued while the link works: not stored yet.
    EXPECT_EQ(driver.setRegisterData("w", AreaHoldingRegs, "0", 1, bytes({0x34, 0x12}), 1, 0, 0), 1);
    // ...then an exchange fails before the write's request is built...
    driver.commError = true;
    SendRecord* request = driver.comCommunication();
    ASSERT_NE(request, nullptr);
    ASSERT_EQ(request->frame.at(1), 6) << "the write goes out first";
    QByteArray values;
    driver.getRegisterData(AreaHoldingRegs, "0", 1, values, 1);
    EXPECT_EQ(values, bytes({0, 0})) << "built with the link down: not stored";
    const QByteArray echo = k7cachetest::goodReplyTo(*request);
    EXPECT_EQ(driver.dataCom(&echo, echo.size())->resultCode, 1);

    // ...and only the next read reply brings the device's value.
    request = driver.comCommunication();
    ASSERT_NE(request, nullptr);
    const QByteArray reply = k7cachetest::goodReplyTo(*request, bytes({0x12, 0x34}));
    EXPECT_EQ(driver.dataCom(&reply, reply.size())->resultCode, 1);
    driver.getRegisterData(AreaHoldingRegs, "0", 1, values, 1);
    EXPECT_EQ(values, bytes({0x34, 0x12}));
}

}  // namespace
