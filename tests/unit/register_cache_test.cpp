// The register cache: image sizes, bit and register placement, station cells with their
// index, the independence of the two storage forms, and every access held inside its area.
#include "cache_test_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <set>
#include <tuple>

namespace {

using k7cachetest::bytes;
using k7cachetest::cellsInsideImages;
using k7cachetest::DriverTest;
using k7cachetest::hex;
using k7cachetest::writeOf;
using k7cachetest::readReply;
using k7cachetest::readRequest;

// One row for each area type that has an image. Most tests below loop over these rows, so a new
// area needs a row here to be covered.
struct AreaSize {
    int areaType;
    int size;
    const char* why;
};
// Sizes are in bytes. Bit areas hold eight bits per byte, 4096 / 8 = 512, and word areas two bytes
// per register, 10200 x 2 = 20400 and 640 x 2 = 1280.
constexpr AreaSize kAreaSizes[] = {
    {AreaInputBits, 512, "4096 input bits"},
    {AreaCoils, 512, "4096 coils"},
    {AreaCoilsFrom128, 512, "4096 coils from coil 128"},
    {AreaHoldingRegs, 20400, "10200 holding registers"},
    {AreaInputRegs, 1280, "640 input registers"},
    {AreaRegsFrom8, 1280, "640 registers from register 8"},
};

// Relies on the bit areas having the lowest type numbers. It does not check the range, so it is
// meant for the six types of the table.
bool isBits(int areaType) { return areaType <= AreaCoilsFrom128; }

TEST(RegisterCacheLayout, EachAreaHasItsImageSize) {
    k7::AreaImages images;
    for (const AreaSize& a : kAreaSizes) {
        EXPECT_EQ(k7::areaImageSize(a.areaType), a.size) << a.why;
        EXPECT_EQ(images.image[a.areaType].size(), a.size) << a.why;
        EXPECT_TRUE(k7cachetest::allZero(images.image[a.areaType])) << a.why;
    }
    // Size 0 is the answer for a type without an image. 6 is the first value past the end and -1
    // the last before the start.
    for (int outside : {-1, 6, 7, 255, INT_MAX, INT_MIN}) {
        EXPECT_EQ(k7::areaImageSize(outside), 0) << "area type " << outside << " has no image";
    }
}

TEST(StationCells, FirstLookupAppendsAZeroedCell) {
    k7::StationCache cells;
    // The return value is the position of the cell in the list, which at() and byteAt() take.
    EXPECT_EQ(cells.findOrAddStationEntry(7, AreaHoldingRegs, 11), 0);
    ASSERT_EQ(cells.size(), 1);
    EXPECT_EQ(cells.at(0).station, 7);
    EXPECT_EQ(cells.at(0).areaType, AreaHoldingRegs);
    EXPECT_EQ(cells.at(0).key, 11);
    EXPECT_EQ(cells.at(0).value, QByteArray(4, '\0')) << "a new cell holds four bytes of 0";
    EXPECT_EQ(cells.byteAt(0), 0);

    EXPECT_EQ(cells.findOrAddStationEntry(7, AreaHoldingRegs, 12), 1) << "appended at the end";
    // Looking up an older key after another was added must give its old position again, since
    // positions are handed out in order of first use.
    EXPECT_EQ(cells.findOrAddStationEntry(7, AreaHoldingRegs, 11), 0) << "found, not added";
    EXPECT_EQ(cells.size(), 2);
}

TEST(StationCells, StoringReplacesTheValueByOneByte) {
    k7::StationCache cells;
    const int at = cells.findOrAddStationEntry(1, AreaCoils, 2);
    // 0xA5 is above 0x7F, so the check would fail if byteAt() gave the byte back as a signed char.
    cells.setByte(at, 0xA5);
    EXPECT_EQ(cells.at(at).value, bytes({0xA5}));
    EXPECT_EQ(cells.byteAt(at), 0xA5);
    // Writing 0 still leaves a value of one byte, so a cell that was written with 0 differs in
    // length from a new one with its four bytes.
    cells.setByte(at, 0x00);
    EXPECT_EQ(cells.at(at).value, bytes({0x00}));
}

// Two keys that must not end up in the same cell.
struct CellPair {
    int station1, area1, key1, station2, area2, key2;
    const char* why;
};

TEST(StationCells, EveryFieldOfTheKeyTellsCellsApart) {
    // The pairs would collide if the key were packed too tightly: 256 cut to eight bits and 65536
    // cut to sixteen both become 0. The others vary a single field, or sit at the edges of an
    // area's range.
    const CellPair cases[] = {
        {1, 3, 10, 2, 3, 10, "another station"},
        {1, 3, 10, 1, 4, 10, "another area"},
        {1, 3, 10, 1, 3, 11, "the neighbouring byte"},
        {255, 0, 5, 0, 1, 5, "station 255 of one area and station 0 of the next"},
        {0, 3, 0, 256, 3, 0, "stations are not cut to a byte"},
        {0, 3, 0, 65536, 3, 0, "nor to 16 bits"},
        {-1, 3, 0, 0, 3, 0, "a negative station is a station of its own"},
        {1, 3, 0, 1, 3, 20399, "the first and the last byte of the holding image"},
        {1, 5, 1279, 1, 4, 1279, "the last byte of two word areas"},
    };
    for (const CellPair& c : cases) {
        // A new cache for each pair, so that a size of 2 can come from this pair alone.
        k7::StationCache cells;
        const int first = cells.findOrAddStationEntry(c.station1, c.area1, c.key1);
        const int second = cells.findOrAddStationEntry(c.station2, c.area2, c.key2);
        EXPECT_NE(first, second) << c.why;
        EXPECT_EQ(cells.size(), 2) << c.why;
        // Looks both keys up again once both are present. This catches an index in which the
        // second entry has displaced the first.
        EXPECT_EQ(cells.findOrAddStationEntry(c.station1, c.area1, c.key1), first) << c.why;
        EXPECT_EQ(cells.findOrAddStationEntry(c.station2, c.area2, c.key2), second) << c.why;
    }
}

TEST(StationCells, IndexAgreesWithTheListInFirstTouchOrder) {
    // The fixed seed gives the same sequence of keys on each run, so a failure can be repeated.
    std::mt19937 random(11);
    k7::StationCache cells;
    // An independent record of the keys used so far. It decides whether a lookup should add a cell
    // or find one.
    std::set<std::tuple<int, int, int>> seen;
    for (int round = 0; round < 20000; ++round) {
        // The area has to be drawn before the key, because the key must be below the image size of
        // that area.
        const int area = static_cast<int>(random() % 6);
        const int station = static_cast<int>(random() % 300);
        const int key = static_cast<int>(random() % static_cast<unsigned>(k7::areaImageSize(area)));
        // Taken before the lookup, which may append; for a new key this is the expected position.
        const int sizeBefore = cells.size();
        const bool fresh = seen.insert({station, area, key}).second;
        const int at = cells.findOrAddStationEntry(station, area, key);
        // For a repeated key this line compares the position with itself. The repeat is checked by
        // the lines that follow: the size must not grow and the cell found must hold the same
        // station, area and key.
        ASSERT_EQ(at, fresh ? sizeBefore : at) << "a new cell goes to the end";
        ASSERT_EQ(cells.size(), sizeBefore + (fresh ? 1 : 0));
        ASSERT_EQ(cells.at(at).station, station);
        ASSERT_EQ(cells.at(at).areaType, area);
        ASSERT_EQ(cells.at(at).key, key);
    }
    EXPECT_EQ(static_cast<size_t>(cells.size()), seen.size()) << "at most one cell per key";
}

// The mask is the expected value of the entire byte, so a stray neighbouring bit fails the case as
// well.
struct BitPlace {
    int bit;
    int byteIndex;
    int mask;
    const char* why;
};

class CacheLayout : public DriverTest {};

TEST_F(CacheLayout, BitNLiesInByteNDiv8AtPositionNMod8) {
    const BitPlace cases[] = {
        {0, 0, 0x01, "bit 0 is the least significant bit of byte 0"},
        {7, 0, 0x80, "bit 7 is its most significant bit"},
        {8 * 5, 5, 0x01, "bit 8b is the least significant bit of byte b"},
        {8 * 5 + 7, 5, 0x80, "bit 8b + 7 the most significant"},
        {8 * 511 + 7, 511, 0x80, "the last bit of a bit image"},
    };
    for (const BitPlace& c : cases) {
        for (bool multi : {false, true}) {
            // gtest runs SetUp once before the test body, while this body goes through ten rounds,
            // so each round prepares the state itself.
            DriverTest::SetUp();
            // Both storage forms are emptied between rounds. Bits 0 and 7 share byte 0, and a
            // leftover bit 0 would turn the expected 0x80 into 0x81.
            driver.stationCacheList = k7::StationCache();
            image(AreaCoils).fill('\0');
            k7::writeThroughLocked(cache(multi), writeOf(AreaCoils, c.bit, 1, bytes({1})));
            quint8 stored = 0;
            if (multi) {
                // The lookup would add a zeroed cell if the write had stored none. The byte would
                // then read 0 and fail against the mask, so a missing write does not go unnoticed.
                stored = driver.stationCacheList.byteAt(
                    driver.stationCacheList.findOrAddStationEntry(1, AreaCoils, c.byteIndex));
            } else {
                // char may be signed, in which case 0x80 would come out as -128 without the cast.
                stored = static_cast<quint8>(image(AreaCoils).at(c.byteIndex));
            }
            EXPECT_EQ(stored, c.mask) << c.why << (multi ? " (cells)" : " (images)");
        }
    }
}

TEST_F(CacheLayout, RegistersLieHighByteFirstAtTwiceTheirNumber) {
    // Values travel low byte first and are stored high byte first: 0x34, 0x12 is the number 0x1234
    // and lies in the image as 0x12, 0x34. The address is a byte offset, so register 10199, the
    // last one, is at 2 x 10199 = 20398.
    k7::writeThroughLocked(cache(false), writeOf(AreaHoldingRegs, 0, 1, bytes({0x34, 0x12})));
    k7::writeThroughLocked(cache(false), writeOf(AreaHoldingRegs, 20398, 1, bytes({0x78, 0x56})));
    EXPECT_EQ(static_cast<quint8>(image(AreaHoldingRegs).at(0)), 0x12) << "register 0 high byte";
    EXPECT_EQ(static_cast<quint8>(image(AreaHoldingRegs).at(1)), 0x34) << "register 0 low byte";
    EXPECT_EQ(static_cast<quint8>(image(AreaHoldingRegs).at(20398)), 0x56) << "last register";
    EXPECT_EQ(static_cast<quint8>(image(AreaHoldingRegs).at(20399)), 0x78) << "last byte";
    EXPECT_EQ(image(AreaHoldingRegs).size(), 20400);
}

TEST_F(CacheLayout, FlatReadBeforeAnyReplyYieldsZeros) {
    for (const AreaSize& a : kAreaSizes) {
        QByteArray values;
        k7::readCachedValues(cache(false), a.areaType, 0, 1, values, 8);
        // Eight units are read from each area. A bit fills a byte of its own in the result, a
        // register two, hence 8 or 16 bytes.
        EXPECT_EQ(values, QByteArray(isBits(a.areaType) ? 8 : 16, '\0')) << a.why;
    }
}

TEST_F(CacheLayout, ReadingAnEmptyCellCreatesItOnce) {
    QByteArray values;
    // Bit 16 lies in byte 16 / 8 = 2, which is the cell's key, and eight bits from there stay
    // within that byte. Reading in station form is not free of side effects: it adds the cell it
    // doesn't find.
    k7::readCachedValues(cache(true), AreaCoils, 16, 3, values, 8);
    EXPECT_EQ(values, QByteArray(8, '\0'));
    ASSERT_EQ(driver.stationCacheList.size(), 1) << "bits 16 to 23 share one cell";
    EXPECT_EQ(driver.stationCacheList.at(0).key, 2);
    k7::readCachedValues(cache(true), AreaCoils, 16, 3, values, 8);
    EXPECT_EQ(driver.stationCacheList.size(), 1) << "the second read finds the same cell";
}

TEST_F(CacheLayout, BitsSixteenToTwentyThreeShareTheCellWithKeyTwo) {
    // Bits 0, 3 and 7 of the byte are set, which adds up to 0x01 + 0x08 + 0x80 = 0x89. The eight
    // single writes must all land in one cell.
    k7::writeThroughLocked(cache(true), writeOf(AreaCoils, 16, 8, bytes({1, 0, 0, 1, 0, 0, 0, 1})));
    ASSERT_EQ(driver.stationCacheList.size(), 1);
    EXPECT_EQ(driver.stationCacheList.at(0).key, 2);
    EXPECT_EQ(driver.stationCacheList.byteAt(0), 0x89);
}

TEST_F(CacheLayout, TheTwoStorageFormsAreIndependent) {
    k7::writeThroughLocked(cache(false), writeOf(AreaHoldingRegs, 4, 1, bytes({0x34, 0x12})));
    QByteArray values;
    // Reads the address just written, but through the other form. The array is reused by the reads
    // below, which works because a read that hits the area replaces its contents and does not
    // append.
    k7::readCachedValues(cache(true), AreaHoldingRegs, 4, 1, values, 1);
    EXPECT_EQ(values, bytes({0, 0})) << "a flat value is invisible in station form";

    // Uses offset 8 and not 4, so that the flat value at 4 stays as written and can be checked at
    // the end.
    k7::writeThroughLocked(cache(true), writeOf(AreaHoldingRegs, 8, 1, bytes({0x78, 0x56})));
    k7::readCachedValues(cache(false), AreaHoldingRegs, 8, 1, values, 1);
    EXPECT_EQ(values, bytes({0, 0})) << "a cell value is invisible in flat form";
    k7::readCachedValues(cache(false), AreaHoldingRegs, 4, 1, values, 1);
    EXPECT_EQ(values, bytes({0x34, 0x12})) << "and the flat value is still there";
}

// Every cache operation is held inside its area, in both forms and for all six areas.
class CacheBounds : public DriverTest {
protected:
    // Replaces both storage forms together, as a test may run in either and must not see cells or
    // bytes from the round before.
    void resetCache() {
        driver.areaImages = k7::AreaImages();
        driver.stationCacheList = k7::StationCache();
    }
    // Image contents and sizes must not change apart from what the case expects.
    QByteArray snapshot() {
        // Covers the flat images alone. Cells are not part of it, which is why the tests that
        // expect nothing to be stored also check the size of the cell list.
        QByteArray all;
        for (int area = 0; area < 6; ++area) all += image(area);
        return all;
    }
    // Units (bits or registers) in an area.
    static int units(int area) {
        // Gives 8 x 512 = 4096 for a bit area and 20400 / 2 = 10200 for the holding registers. The
        // first unit outside an area has this number.
        return isBits(area) ? 8 * k7::areaImageSize(area) : k7::areaImageSize(area) / 2;
    }
    // Address of unit u in the area's own units (bit number or byte offset).
    static int addressOf(int area, qint64 unit) {
        // The unit is 64 bits wide so that doubling it can't overflow before the cast. Register
        // 10199 becomes offset 20398, while a bit number stays as it is.
        return static_cast<int>(isBits(area) ? unit : 2 * unit);
    }
    // Write data for the given number of units: one byte per bit, two per register. Both bytes of
    // a register are alike, so these tests do not depend on byte order.
    static QByteArray ones(int area, int count) {
        return isBits(area) ? QByteArray(count, '\1') : QByteArray(2 * count, '\x5A');
    }
};

TEST_F(CacheBounds, WritesAreCutAtTheImageEnd) {
    for (const AreaSize& a : kAreaSizes) {
        for (bool multi : {false, true}) {
            resetCache();
            // For the holding registers this is 10199 at offset 20398. Three registers from there
            // would need bytes 20398 to 20403, but the image ends at 20399.
            const int last = units(a.areaType) - 1;
            // Three units from the last one: only the last lies inside.
            k7::writeThroughLocked(cache(multi),
                                   writeOf(a.areaType, addressOf(a.areaType, last), 3, ones(a.areaType, 3)));
            // A write past the end must not make the QByteArray grow, or later size checks would
            // take the longer image for valid.
            EXPECT_EQ(image(a.areaType).size(), a.size) << a.why;
            EXPECT_TRUE(cellsInsideImages(driver.stationCacheList)) << a.why;
            QByteArray values;
            k7::readCachedValues(cache(multi), a.areaType, addressOf(a.areaType, last), 1, values, 1);
            EXPECT_EQ(values, isBits(a.areaType) ? bytes({1}) : bytes({0x5A, 0x5A}))
                << a.why << ": the part inside is stored" << (multi ? " (cells)" : "");
        }
    }
}

TEST_F(CacheBounds, WritesWhollyOutsideOrAtNegativeAddressesStoreNothing) {
    for (const AreaSize& a : kAreaSizes) {
        for (bool multi : {false, true}) {
            // The first address is the first unit past the end, 4096 for bits and 20400 for the
            // holding registers. INT_MAX - 1 is even and so a proper register offset, and -8 and
            // -2 lie one whole byte or register before the start.
            const int outside[] = {addressOf(a.areaType, units(a.areaType)), INT_MAX - 1,
                                   isBits(a.areaType) ? -8 : -2, INT_MIN};
            for (int address : outside) {
                // The reset is inside the address loop, so each address is judged against an empty
                // cache.
                resetCache();
                const QByteArray before = snapshot();
                k7::writeThroughLocked(cache(multi), writeOf(a.areaType, address, 1, ones(a.areaType, 1)));
                EXPECT_EQ(snapshot(), before) << a.why << ", address " << address;
                EXPECT_EQ(driver.stationCacheList.size(), 0) << a.why << ", address " << address;
            }
        }
    }
}

TEST_F(CacheBounds, ReadsAreCutAndDoNotLengthenTheArrayForPositionsOutside) {
    for (const AreaSize& a : kAreaSizes) {
        for (bool multi : {false, true}) {
            resetCache();
            const int last = units(a.areaType) - 1;
            QByteArray values;
            // Asks for five units with one left in the area. The result is as long as the part
            // inside and is not filled up with zeros.
            k7::readCachedValues(cache(multi), a.areaType, addressOf(a.areaType, last), 1, values, 5);
            EXPECT_EQ(values.size(), isBits(a.areaType) ? 1 : 2)
                << a.why << ": one unit inside" << (multi ? " (cells)" : "");
            EXPECT_TRUE(cellsInsideImages(driver.stationCacheList)) << a.why;

            for (int address : {addressOf(a.areaType, units(a.areaType)), INT_MAX, -1, INT_MIN}) {
                // The three sevens are a marker: a read with no position inside must leave the
                // caller's array as it was, not clear it. A caller that reuses an array would
                // therefore still see its old contents.
                QByteArray untouched = bytes({7, 7, 7});
                // The read before this loop has already added cells in station form, so the count
                // is compared with its value here and not with 0.
                const int cellsBefore = driver.stationCacheList.size();
                k7::readCachedValues(cache(multi), a.areaType, address, 1, untouched, 4);
                EXPECT_EQ(untouched, bytes({7, 7, 7})) << a.why << ", address " << address;
                EXPECT_EQ(driver.stationCacheList.size(), cellsBefore)
                    << a.why << ": no cell for address " << address;
            }
        }
    }
}

TEST_F(CacheBounds, AHugeCountReadsTheWholeImageAndNoMore) {
    for (const AreaSize& a : kAreaSizes) {
        for (bool multi : {false, true}) {
            resetCache();
            QByteArray values;
            // INT_MAX units would overflow if turned into an end address by plain int arithmetic.
            // The result must stop at the image, 8 x 512 = 4096 values for a bit area and 20400
            // bytes for the holding registers.
            k7::readCachedValues(cache(multi), a.areaType, 0, 1, values, INT_MAX);
            EXPECT_EQ(values.size(), isBits(a.areaType) ? 8 * a.size : a.size) << a.why;
            // In station form a read adds at most one cell per byte of the image, so even this
            // request can't grow the list beyond the image size.
            EXPECT_LE(driver.stationCacheList.size(), a.size) << a.why;
            EXPECT_TRUE(cellsInsideImages(driver.stationCacheList)) << a.why;
        }
    }
}

TEST_F(CacheBounds, RepliesAreCutAtTheImageEnd) {
    for (const AreaSize& a : kAreaSizes) {
        for (bool multi : {false, true}) {
            resetCache();
            // Three data bytes from the image's last byte (bit areas) or last register.
            const int address = isBits(a.areaType) ? 8 * (a.size - 1) : a.size - 2;
            const int dataLength = isBits(a.areaType) ? 3 : 6;
            const QByteArray data(dataLength, '\x6B');
            const QByteArray reply = readReply(1, 3, data);
            // Area and address come from the request, as the reply itself is built without them.
            // The two have to belong together for the data to land in the right place.
            k7::decodeReadReply(cache(multi), reply, readRequest(a.areaType, address, 1, dataLength));
            EXPECT_EQ(image(a.areaType).size(), a.size) << a.why;
            EXPECT_TRUE(cellsInsideImages(driver.stationCacheList)) << a.why;
            QByteArray values;
            k7::readCachedValues(cache(multi), a.areaType, address, 1, values, isBits(a.areaType) ? 8 : 1);
            // 0x6B is 0110 1011 in binary and is read from the lowest bit up, which gives 1, 1, 0,
            // 1, 0, 1, 1, 0.
            EXPECT_EQ(values, isBits(a.areaType) ? bytes({1, 1, 0, 1, 0, 1, 1, 0}) : bytes({0x6B, 0x6B}))
                << a.why << ": the bytes inside are stored" << (multi ? " (cells)" : "")
                << " got " << hex(values);
        }
    }
}

TEST_F(CacheBounds, RepliesForAddressesOutsideStoreNothing) {
    for (const AreaSize& a : kAreaSizes) {
        for (bool multi : {false, true}) {
            // INT_MAX - 7 is a multiple of 8, so it is a proper byte start for bit areas; adding
            // the 16 bits of this reply would pass INT_MAX. The first value is the position just
            // behind the image.
            for (int address : {isBits(a.areaType) ? 8 * a.size : a.size, -64, INT_MIN, INT_MAX - 7}) {
                resetCache();
                const QByteArray before = snapshot();
                // All bits are set, so a byte stored anywhere in the zeroed images would show up
                // in the snapshot.
                const QByteArray reply = readReply(1, 3, bytes({0xFF, 0xFF}));
                k7::decodeReadReply(cache(multi), reply, readRequest(a.areaType, address, 1, 2));
                EXPECT_EQ(snapshot(), before) << a.why << ", address " << address;
                EXPECT_EQ(driver.stationCacheList.size(), 0) << a.why << ", address " << address;
            }
        }
    }
}

TEST_F(CacheBounds, AreaTypesOutsideZeroToFiveHaveNoCache) {
    // The multi-station read list does build blocks for area types above 5, so such a type can
    // reach these functions. Writing, decoding and reading must each turn it away before it is
    // used as an index into the six images.
    for (int area : {-1, 6, 9, 255, INT_MAX}) {
        for (bool multi : {false, true}) {
            resetCache();
            const QByteArray before = snapshot();
            k7::writeThroughLocked(cache(multi), writeOf(area, 0, 2, bytes({1, 1, 1, 1})));
            const QByteArray reply = readReply(1, 3, bytes({0xFF, 0xFF}));
            k7::decodeReadReply(cache(multi), reply, readRequest(area, 0, 1, 2));
            // Marker value: for an unknown area the caller's array stays as it was, just as for an
            // address outside a known one.
            QByteArray values = bytes({7});
            k7::readCachedValues(cache(multi), area, 0, 1, values, 2);
            EXPECT_EQ(values, bytes({7})) << "area type " << area;
            EXPECT_EQ(snapshot(), before) << "area type " << area;
            EXPECT_EQ(driver.stationCacheList.size(), 0) << "area type " << area;
        }
    }
}

}  // namespace
