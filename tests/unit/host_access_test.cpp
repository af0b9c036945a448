// The host's reads from the cache: GetRegisterData in both storage forms.
#include "cache_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <future>
#include <mutex>

namespace {

using k7cachetest::bytes;
using k7cachetest::cellsOf;
using k7cachetest::DriverTest;
using k7cachetest::hex;

using Prepare = void (*)(Kestrovan_K7&);

void nothing(Kestrovan_K7&) {}
void coilByte2IsF0(Kestrovan_K7& d) { d.areaImages.image[AreaCoils][2] = '\xF0'; }
void holding10To15(Kestrovan_K7& d) {
    const QByteArray wire = bytes({0x12, 0x34, 0x00, 0x01, 0xFF, 0xFE});
    d.areaImages.image[AreaHoldingRegs].replace(10, wire.size(), wire);
}
void cellsOfStation1From11(Kestrovan_K7& d) {
    const QByteArray wire = bytes({0x12, 0x34, 0x00, 0x01, 0xFF, 0xFE});
    for (int j = 0; j < wire.size(); ++j) {
        d.stationCacheList.setByte(d.stationCacheList.findOrAddStationEntry(1, AreaHoldingRegs, 11 + j),
                                   static_cast<quint8>(wire.at(j)));
    }
}
void inputRegsEnd(Kestrovan_K7& d) {
    d.areaImages.image[AreaInputRegs][1278] = '\x12';
    d.areaImages.image[AreaInputRegs][1279] = '\x34';
}

struct GetCase {
    const char* why;
    bool multi;
    Prepare prepare;
    int areaType;
    const char* address;
    int station;
    QByteArray values;  // the host's array before the call
    int count;
    int result;
    QByteArray expected;
};

class HostReads : public DriverTest {};

TEST_F(HostReads, GetRegisterDataCases) {
    const QByteArray ten = bytes({9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
    const GetCase cases[] = {
        {"bits 19 to 22 of image byte 0xF0", false, coilByte2IsF0, AreaCoils, "2.3", 1, {}, 4, 1,
         bytes({0, 1, 1, 1})},
        {"a bit part of 8 or more runs on into the next bytes", false, coilByte2IsF0, AreaCoils,
         "0.20", 1, {}, 4, 1, bytes({1, 1, 1, 1})},
        {"a bit text without '.' is refused, the array untouched", false, coilByte2IsF0, AreaCoils,
         "19", 1, bytes({5}), 4, 0, bytes({5})},
        {"a negative bit address is refused", false, nothing, AreaInputBits, "-1.2", 1, bytes({5}),
         1, 0, bytes({5})},
        {"three registers come back low byte first", false, holding10To15, AreaHoldingRegs, "10",
         1, {}, 3, 1, bytes({0x34, 0x12, 0x01, 0x00, 0xFE, 0xFF})},
        {"an odd address reads from the even one below in the images", false, holding10To15,
         AreaHoldingRegs, "11", 1, {}, 3, 1, bytes({0x34, 0x12, 0x01, 0x00, 0xFE, 0xFF})},
        {"an odd address reads the cells from that key on", true, cellsOfStation1From11,
         AreaHoldingRegs, "11", 1, {}, 3, 1, bytes({0x34, 0x12, 0x01, 0x00, 0xFE, 0xFF})},
        {"a negative word address is refused", false, holding10To15, AreaHoldingRegs, "-2", 1,
         bytes({5}), 3, 0, bytes({5})},
        {"bytes beyond the last value keep their content", false, holding10To15, AreaHoldingRegs,
         "10", 1, ten, 2, 1, bytes({0x34, 0x12, 0x01, 0x00, 9, 9, 9, 9, 9, 9})},
        {"an empty array grows to the values read", false, nothing, AreaCoils, "0.0", 1, {}, 5, 1,
         QByteArray(5, '\0')},
        {"the station plays no part in the images", false, holding10To15, AreaHoldingRegs, "10",
         200, {}, 1, 1, bytes({0x34, 0x12})},
        {"an area type outside 0 to 5 reads nothing but succeeds", false, nothing, 9, "12", 1,
         bytes({5}), 2, 1, bytes({5})},
        {"a count of 0 reads nothing", false, holding10To15, AreaHoldingRegs, "10", 1, bytes({5}),
         0, 1, bytes({5})},
        {"a negative count reads nothing", true, nothing, AreaCoils, "0.0", 1, bytes({5}), -4, 1,
         bytes({5})},
        {"a read across the image end gets the part inside only", false, inputRegsEnd,
         AreaInputRegs, "1278", 1, {}, 3, 1, bytes({0x34, 0x12})},
        {"a read wholly outside the image leaves the array as it was", false, nothing,
         AreaInputRegs, "1280", 1, bytes({5}), 3, 1, bytes({5})},
        {"a huge count stops at the image end", false, nothing, AreaCoils, "0.0", 1, {}, INT_MAX, 1,
         QByteArray(4096, '\0')},
    };
    for (const GetCase& c : cases) {
        driver.areaImages = k7::AreaImages();
        driver.stationCacheList = k7::StationCache();
        info.multiStation = c.multi;
        c.prepare(driver);
        QByteArray values = c.values;
        EXPECT_EQ(get(c.areaType, c.address, values, c.count, c.station), c.result) << c.why;
        EXPECT_EQ(values, c.expected) << c.why << ": " << hex(values.left(16));
        EXPECT_TRUE(k7cachetest::cellsInsideImages(driver.stationCacheList)) << c.why;
    }
}

TEST_F(HostReads, ReadingAStationNothingCameFromLeavesZeroCells) {
    info.multiStation = 1;
    QByteArray values;
    EXPECT_EQ(get(AreaHoldingRegs, "0", values, 2, 7), 1);
    EXPECT_EQ(values, QByteArray(4, '\0'));
    EXPECT_EQ(cellsOf(driver.stationCacheList, 7, AreaHoldingRegs), 4) << "one cell per byte";
    EXPECT_EQ(get(AreaCoils, "0.0", values, 5, 7), 1);
    EXPECT_EQ(cellsOf(driver.stationCacheList, 7, AreaCoils), 1) << "five bits share one byte";
    EXPECT_EQ(get(AreaHoldingRegs, "0", values, 2, 7), 1);
    EXPECT_EQ(driver.stationCacheList.size(), 5) << "read again: no new cells";
}

TEST_F(HostReads, ARefusedAddressDoesNotWaitForTheCache) {
    std::unique_lock<std::mutex> held(driver.cacheMutex);
    auto call = std::async(std::launch::async, [this] {
        QByteArray values = bytes({5});
        return get(AreaCoils, "19", values, 1);
    });
    // Only a safety net against a hang; the call returns without touching the lock.
    const bool returned = call.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    held.unlock();
    ASSERT_TRUE(returned);
    EXPECT_EQ(call.get(), 0);
}

}  // namespace
