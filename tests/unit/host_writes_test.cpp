// The host's writes: SetRegisterData in cache-only and device mode, its cutting into write
// requests, and the moment the cache follows.
#include "cache_test_support.h"
#include "vars/address_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

using k7cachetest::bytes;
using k7cachetest::DriverTest;
using k7cachetest::hex;

// SetRegisterData's result, and whether it queued, for requests that differ only in data.
struct SetCase {
    const char* why;
    // Device mode is 2. The rows use 0, 1 and 3 for cache-only, so every value but 2 tried here is
    // expected to bypass the write queue.
    int writeMode;
    int areaType;
    const char* address;
    int count;
    // In device mode this is the length of the whole queue after the call, in cache-only mode a
    // plain 1. A refusal gives 0 in both.
    int result;
    int queued;
};

class HostWrites : public DriverTest {
protected:
    // The base class sets up first, so the mode chosen here stands whatever it put in info. Each
    // test therefore starts in device mode, and one that wants cache-only must change
    // info.writeMode itself.
    void SetUp() override {
        DriverTest::SetUp();
        info.writeMode = 2;
    }
};

// Together the rows fix which checks belong to which mode. An address text that cannot be parsed
// is refused even in cache-only mode, while area type and count are judged only on the way to the
// device. That is why area 9 gives 0 in mode 2 but 1 in mode 1.
TEST_F(HostWrites, SetRegisterDataResults) {
    const SetCase cases[] = {
        {"device mode returns the queue length", 2, AreaHoldingRegs, "0", 1, 1, 1},
        {"a refused bit address text", 2, AreaCoils, "19", 1, 0, 0},
        {"a refused text in cache-only mode too", 0, AreaCoils, "19", 1, 0, 0},
        {"a negative word address", 2, AreaHoldingRegs, "-4", 1, 0, 0},
        {"input bits cannot be written to the device", 2, AreaInputBits, "0.0", 1, 0, 0},
        {"input registers cannot be written to the device", 2, AreaInputRegs, "0", 1, 0, 0},
        {"an area type outside 0 to 5", 2, 9, "0", 1, 0, 0},
        {"registers, count 0", 2, AreaHoldingRegs, "0", 0, 0, 0},
        {"registers, negative count", 2, AreaRegsFrom8, "0", -1, 0, 0},
        {"coils, count 0", 2, AreaCoils, "0.0", 0, 0, 0},
        {"coils, negative count", 2, AreaCoilsFrom128, "0.0", -7, 0, 0},
        {"cache-only mode succeeds for input registers", 0, AreaInputRegs, "0", 1, 1, 0},
        {"cache-only mode succeeds for any area type", 1, 9, "0", 1, 1, 0},
        {"cache-only mode succeeds for a count of 0", 3, AreaHoldingRegs, "0", 0, 1, 0},
        {"cache-only mode succeeds for a negative count", 0, AreaCoils, "0.0", -2, 1, 0},
    };
    for (const SetCase& c : cases) {
        // The result is the length of the queue, so a piece left by an earlier row would turn an
        // expected 1 into 2.
        driver.writeVarList.clear();
        info.writeMode = c.writeMode;
        EXPECT_EQ(set(c.areaType, c.address, bytes({1, 2}), c.count), c.result) << c.why;
        EXPECT_EQ(driver.writeVarList.size(), c.queued) << c.why;
    }
}

struct Piece {
    // A byte offset for registers and a bit number for coils. The next register piece therefore
    // starts two further on per register, the next coil piece one further on: "0.5" is 5 and "1.0"
    // is 8.
    int address;
    int count;
    QByteArray data;
};

struct CutCase {
    const char* why;
    int areaType;
    const char* address;
    // Counted in registers or coils, not in bytes, so for registers the values should hold twice
    // as many bytes as this says.
    int count;
    int maxRequestLength;
    QByteArray values;
    std::vector<Piece> pieces;
};

// Neighbouring bytes differ, so a piece cut at the wrong offset shows up in the comparison. The
// cast wraps after 256 bytes, which longer callers such as counting(600) accept because they
// compare only counts, addresses and headers.
QByteArray counting(int n) {
    QByteArray out;
    for (int i = 0; i < n; ++i) out.append(static_cast<char>(i));
    return out;
}

// Registers are cut every maxRequestLength registers, which is twice that in bytes. Five registers
// at "100" with two per request start at 100, 104 and 108, and the last piece keeps 5 - 4 = 1.
// Coils ignore the maximum: three coils give three pieces even when 100 is allowed.
TEST_F(HostWrites, DeviceWritesAreCutIntoRequestSizedPieces) {
    const QByteArray ten = counting(10);
    const CutCase cases[] = {
        {"five registers, two per request: the last piece holds the rest", AreaHoldingRegs, "100",
         5, 2, ten, {{100, 2, ten.mid(0, 4)}, {104, 2, ten.mid(4, 4)}, {108, 1, ten.mid(8, 2)}}},
        {"four registers, two per request: the last piece is full, not empty", AreaHoldingRegs,
         "0", 4, 2, counting(8), {{0, 2, counting(4)}, {4, 2, counting(8).mid(4)}}},
        {"registers from 8 are cut alike", AreaRegsFrom8, "6", 3, 100, counting(6),
         {{6, 3, counting(6)}}},
        {"a maximum of 0 is taken as 1", AreaHoldingRegs, "0", 2, 0, counting(4),
         {{0, 1, counting(2)}, {2, 1, counting(4).mid(2)}}},
        {"a negative maximum is taken as 1", AreaHoldingRegs, "10", 2, INT_MIN, counting(4),
         {{10, 1, counting(2)}, {12, 1, counting(4).mid(2)}}},
        {"missing register bytes go out as 0", AreaHoldingRegs, "0", 3, 2, bytes({7, 8, 9}),
         {{0, 2, bytes({7, 8, 9, 0})}, {4, 1, bytes({0, 0})}}},
        {"bytes beyond the count are not sent", AreaHoldingRegs, "0", 1, 10, counting(6),
         {{0, 1, counting(2)}}},
        {"coils go one per request", AreaCoils, "0.5", 3, 100, bytes({1, 0, 1}),
         {{5, 1, bytes({1})}, {6, 1, bytes({0})}, {7, 1, bytes({1})}}},
        {"a missing coil byte goes out as off", AreaCoilsFrom128, "1.0", 2, 100, bytes({1}),
         {{8, 1, bytes({1})}, {9, 1, bytes({0})}}},
        {"coil bytes go out unchanged", AreaCoils, "0.0", 1, 100, bytes({0x7F}),
         {{0, 1, bytes({0x7F})}}},
    };
    for (const CutCase& c : cases) {
        // Several rows write to the same addresses. Waiting pieces would be replaced or counted
        // along with the new ones, so each row needs an empty queue.
        driver.writeVarList.clear();
        info.maxRequestLength = c.maxRequestLength;
        EXPECT_EQ(set(c.areaType, c.address, c.values, c.count), static_cast<int>(c.pieces.size()))
            << c.why;
        // This has to stop the test on a mismatch, because the loop below indexes the queue by the
        // expected number of pieces.
        ASSERT_EQ(driver.writeVarList.size(), static_cast<int>(c.pieces.size())) << c.why;
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            const PlcVar& queued = driver.writeVarList.at(static_cast<int>(i));
            EXPECT_EQ(queued.address, c.pieces[i].address) << c.why << ", piece " << i;
            EXPECT_EQ(queued.count, c.pieces[i].count) << c.why << ", piece " << i;
            EXPECT_EQ(queued.data, c.pieces[i].data) << c.why << ", piece " << i << ": " << hex(queued.data);
        }
    }
}

struct LimitCase {
    const char* why;
    int maxRequestLength;
    int count;
    // In registers and in queue order; the entries of a row add up to its count.
    std::vector<int> pieceCounts;
};

// Function 16 states its data length in a single byte, and 123 registers take 246 bytes. The
// effective limit is the smaller of the host's maximum and 123, so 300 registers with a maximum of
// 200 become 123 + 123 + 54.
TEST_F(HostWrites, RegisterPiecesNeverExceedWhatFunction16Carries) {
    const LimitCase cases[] = {
        {"a maximum above 123 is held to 123", 200, 300, {123, 123, 54}},
        {"exactly 123 fits one request", 125, 123, {123}},
        {"124 registers need two", 123, 124, {123, 1}},
        {"a huge maximum", INT_MAX, 250, {123, 123, 4}},
        {"below 123 the host's maximum rules", 50, 120, {50, 50, 20}},
    };
    for (const LimitCase& c : cases) {
        driver.writeVarList.clear();
        info.maxRequestLength = c.maxRequestLength;
        set(AreaHoldingRegs, "0", counting(2 * c.count), c.count);
        ASSERT_EQ(driver.writeVarList.size(), static_cast<int>(c.pieceCounts.size())) << c.why;
        // Runs along as the expected byte offset. For pieces of 123, 123 and 54 registers it takes
        // the values 0, 246 and 492, which proves that the pieces join without gap or overlap.
        int address = 0;
        for (size_t i = 0; i < c.pieceCounts.size(); ++i) {
            EXPECT_EQ(driver.writeVarList.at(static_cast<int>(i)).count, c.pieceCounts[i]) << c.why;
            EXPECT_EQ(driver.writeVarList.at(static_cast<int>(i)).address, address) << c.why;
            address += 2 * c.pieceCounts[i];
        }
    }
    // The first full piece goes out as a function 16 frame whose byte count matches.
    info.maxRequestLength = 200;
    // The loop left its last pieces waiting, and comCommunication would build its request from
    // those instead of the new write.
    driver.writeVarList.clear();
    set(AreaHoldingRegs, "0", counting(300), 150);
    SendRecord* request = driver.comCommunication();
    ASSERT_NE(request, nullptr);
    // Seven bytes come before the data: station, function, two for the address, two for the
    // quantity and one for the byte count. Then follow 123 x 2 data bytes and two CRC bytes, 255
    // in all.
    ASSERT_EQ(request->frame.size(), 7 + 246 + 2);
    EXPECT_EQ(static_cast<quint8>(request->frame.at(1)), 16);
    // The quantity is sent high byte first, so 123 appears as 0 here and 123 in the next byte.
    EXPECT_EQ(static_cast<quint8>(request->frame.at(4)), 0);
    EXPECT_EQ(static_cast<quint8>(request->frame.at(5)), 123);
    EXPECT_EQ(static_cast<quint8>(request->frame.at(6)), 246);
}

TEST_F(HostWrites, MissingDataBytesGoOutAsZeroOnTheWire) {
    // Function 6 with one data byte of two, and function 16 with three of four.
    set(AreaHoldingRegs, "4", bytes({0x34}), 1);
    // Building the request moves the waiting write into a send record, which makes the padding
    // visible in the real frame and not just in the queued data.
    SendRecord* request = driver.comCommunication();
    ASSERT_NE(request, nullptr);
    // Address text "4" is a byte offset and becomes register 2. Host data has its low byte first,
    // so the single byte 0x34 is the low half and the absent high half goes out before it as 0x00.
    // The first six bytes leave out the CRC.
    EXPECT_EQ(request->frame.left(6), bytes({1, 6, 0, 2, 0x00, 0x34})) << hex(request->frame);
    // Both lists are emptied so that the next call builds and returns the function 16 request, not
    // something left over from function 6.
    driver.sendList.clear();
    driver.writeVarList.clear();
    set(AreaHoldingRegs, "0", bytes({0x34, 0x12, 0x78}), 2);
    request = driver.comCommunication();
    ASSERT_NE(request, nullptr);
    // Seven header bytes and four data bytes. Each register is swapped on its own: 0x34 0x12 goes
    // out as 0x12 0x34, and the lone 0x78 as 0x00 0x78.
    EXPECT_EQ(request->frame.left(11), bytes({1, 16, 0, 0, 0, 2, 4, 0x12, 0x34, 0x00, 0x78}))
        << hex(request->frame);
}

TEST_F(HostWrites, DescriptorsCarryTheHostsIdentifiersAndTheLinkSettings) {
    info.relayMode = 1;
    info.linkId = 4;
    info.defaultStation = 12;
    // Both settings of multiStation run with the same arguments, so the station is the one field
    // expected to differ between the passes.
    for (int multi : {0, 1}) {
        driver.writeVarList.clear();
        info.multiStation = multi;
        // The 3 is the station argument and the 1 before the identifiers is the count. All these
        // numbers differ from the link settings above, so a swapped field cannot pass unnoticed.
        ASSERT_EQ(driver.setRegisterData("speed", AreaHoldingRegs, "8", 3, bytes({1, 0}), 1, 21, 22), 1);
        const PlcVar& w = driver.writeVarList.first();
        EXPECT_EQ(w.requesterId, 21);
        EXPECT_EQ(w.requestId, 22);
        EXPECT_EQ(w.accessMode, 1);
        EXPECT_EQ(w.relayMode, 1);
        EXPECT_EQ(w.linkId, 4);
        EXPECT_EQ(w.resultCode, 0);
        EXPECT_EQ(w.name, QString("speed"));
        EXPECT_EQ(w.addressText, QString("8"));
        EXPECT_EQ(w.areaType, AreaHoldingRegs);
        EXPECT_EQ(w.station, multi ? 3 : 12) << "the station argument counts only with multiStation";
        EXPECT_EQ(w.relayParam1, 0);
        EXPECT_EQ(w.relayParam2, 0);
    }
}

// With one register per request the first write queues offsets 0, 2 and 4. In the second write the
// head is left out of the search for an equal range, so its new value goes to the tail, while
// offsets 2 and 4 find their entries and replace the data in place. The queue grows from 3 to 4 in
// the order 1, 5, 6, 4.
TEST_F(HostWrites, ARepeatedWriteReplacesTheWaitingPiecesButNotTheHead) {
    info.maxRequestLength = 1;
    EXPECT_EQ(set(AreaHoldingRegs, "0", bytes({1, 0, 2, 0, 3, 0}), 3), 3);
    EXPECT_EQ(set(AreaHoldingRegs, "0", bytes({4, 0, 5, 0, 6, 0}), 3), 4)
        << "the head may be on the line: its range is queued again behind";
    ASSERT_EQ(driver.writeVarList.size(), 4);
    EXPECT_EQ(driver.writeVarList.at(0).data, bytes({1, 0}));
    EXPECT_EQ(driver.writeVarList.at(1).data, bytes({5, 0}));
    EXPECT_EQ(driver.writeVarList.at(2).data, bytes({6, 0}));
    EXPECT_EQ(driver.writeVarList.at(3).data, bytes({4, 0}));
}

// Bad host input: the loops end, nothing wraps, the queue stays bounded.
struct HugeCase {
    const char* why;
    int areaType;
    const char* address;
    int count;
    int maxRequestLength;
};

// The int range ends at 2147483647. Starting at 2147483000 leaves room for 647 bytes where 1000
// registers need 2000, and "268435455.0" is bit 2147483640, with seven numbers left for 1000
// coils. The cut must end before the address overflows.
TEST_F(HostWrites, HugeCountsAndAddressesStayBounded) {
    const HugeCase cases[] = {
        {"a count near 2^31 of registers", AreaHoldingRegs, "0", INT_MAX, 123},
        {"a count near 2^31 of coils", AreaCoils, "0.0", INT_MAX, 1},
        {"registers near the top of the int range", AreaHoldingRegs, "2147483000", 1000, 1},
        {"coils near the top of the int range", AreaCoils, "268435455.0", 1000, 1},
        {"a huge count with a huge maximum", AreaRegsFrom8, "0", INT_MAX, INT_MAX},
    };
    for (const HugeCase& c : cases) {
        driver.writeVarList.clear();
        info.maxRequestLength = c.maxRequestLength;
        const int result = set(c.areaType, c.address, bytes({1, 0}), c.count);
        // The queue bound, not the count, ends the cut for the largest requests: INT_MAX registers
        // at 123 each would need over 17 million pieces.
        EXPECT_LE(result, 1024) << c.why;
        EXPECT_EQ(result, driver.writeVarList.size()) << c.why;
        // Parsed with the same function as the request, so the start is the real one for bit texts
        // too. An address that overflowed would turn negative and fall below it.
        const int start = k7::parseAddressText(c.areaType, QString::fromLatin1(c.address));
        for (const PlcVar& w : driver.writeVarList) {
            ASSERT_GE(w.address, start) << c.why << ": a piece address wrapped";
            ASSERT_GE(w.count, 1) << c.why;
            ASSERT_LE(w.count, 123) << c.why;
            // The host passes two bytes whatever the count, so a full-length register piece shows
            // that the rest was padded.
            ASSERT_EQ(w.data.size(), c.areaType == AreaCoils ? 1 : 2 * w.count) << c.why;
        }
    }
}

// When the values reach the cache: at once in cache-only mode and while the link is down,
// otherwise only when the request is built.
struct TimingCase {
    const char* why;
    int writeMode;
    // Copied to driver.commError, the flag that marks the link as failed.
    bool linkDown;
    int areaType;
    bool multi;
    // Whether a read straight after the write, before any request is built, already returns the
    // new values.
    bool storedOnReturn;
};

TEST_F(HostWrites, TheCacheFollowsAtTheRightMoment) {
    const TimingCase cases[] = {
        {"device write with the link up waits for its request", 2, false, AreaHoldingRegs, false, false},
        {"device write with the link down is stored at once", 2, true, AreaHoldingRegs, false, true},
        {"coil write with the link up waits", 2, false, AreaCoils, false, false},
        {"coil write with the link down is stored at once", 2, true, AreaCoils, false, true},
        {"the same in station form, link up", 2, false, AreaRegsFrom8, true, false},
        {"the same in station form, link down", 2, true, AreaCoilsFrom128, true, true},
        {"cache-only mode stores at once", 0, false, AreaHoldingRegs, false, true},
        {"cache-only mode stores at once in station form", 5, true, AreaCoils, true, true},
        {"cache-only mode stores input registers too", 0, false, AreaInputRegs, false, true},
    };
    for (const TimingCase& c : cases) {
        // Images, station cells and both queues start afresh, so values from an earlier row cannot
        // pass for this row's result.
        driver.areaImages = k7::AreaImages();
        driver.stationCacheList = k7::StationCache();
        driver.writeVarList.clear();
        driver.sendList.clear();
        driver.commError = c.linkDown;
        info.writeMode = c.writeMode;
        info.multiStation = c.multi;
        // Relies on the numbering of the area types, in which the bit areas come before the
        // register areas.
        const bool bits = c.areaType <= AreaCoilsFrom128;
        const QByteArray written = bits ? bytes({1, 1}) : bytes({0x34, 0x12, 0x78, 0x56});
        const char* address = bits ? "1.2" : "6";
        set(c.areaType, address, written, 2, 3);
        QByteArray values;
        get(c.areaType, address, values, 2, 3);
        // A fresh cache reads as zeros, so zeros of the same length mean that nothing has been
        // stored yet.
        EXPECT_EQ(values, c.storedOnReturn ? written : QByteArray(written.size(), '\0')) << c.why;
        // Only these rows still have values waiting. The others have been checked in full by the
        // read above.
        if (c.writeMode == 2 && !c.linkDown) {
            ASSERT_NE(driver.comCommunication(), nullptr) << c.why;
            get(c.areaType, address, values, 2, 3);
            // One call builds one request. Coils go one per request, so only the first of the two
            // is due in the cache now, while both registers travel together and all four bytes can
            // be compared.
            EXPECT_EQ(values.left(bits ? 1 : 4), written.left(bits ? 1 : 4))
                << c.why << ": stored when the request is built";
        }
    }
}

TEST_F(HostWrites, CacheOnlyWritesStoreOnlyTheValuesPresent) {
    info.writeMode = 0;
    // Non-zero filling, so that a register wrongly overwritten with 0 can be told from one left
    // alone.
    QByteArray values = bytes({9, 9, 9, 9, 9, 9});
    set(AreaHoldingRegs, "0", values, 3);
    // Three bytes make one whole register and a half. The half is dropped and its register keeps
    // 9, 9, unlike a device write, which pads missing bytes with 0.
    EXPECT_EQ(set(AreaHoldingRegs, "0", bytes({0x34, 0x12, 0x56}), 3), 1);
    get(AreaHoldingRegs, "0", values, 3);
    EXPECT_EQ(values, bytes({0x34, 0x12, 9, 9, 9, 9}));
    EXPECT_TRUE(driver.writeVarList.isEmpty());
}

TEST_F(HostWrites, CacheOnlyWritesAreCutAtTheImageEnd) {
    info.writeMode = 0;
    // The first pass writes through the area images and the second through the station cells,
    // which must both stop at the same end.
    for (int multi : {0, 1}) {
        info.multiStation = multi;
        // The three registers would reach from offset 1278 to 1283, and the result is still 1:
        // cutting at the end is not a refusal.
        EXPECT_EQ(set(AreaInputRegs, "1278", bytes({1, 2, 3, 4, 5, 6}), 3), 1);
        EXPECT_EQ(set(AreaCoils, "511.6", bytes({1, 1, 1, 1}), 4), 1);
        EXPECT_EQ(set(AreaHoldingRegs, "0", bytes({1, 2}), INT_MAX), 1);
        for (int area = 0; area < 6; ++area) {
            // A write beyond the end could show up as a grown array, so the size of each image is
            // compared with its nominal one.
            EXPECT_EQ(driver.areaImages.image[area].size(), k7::areaImageSize(area));
        }
        EXPECT_TRUE(k7cachetest::cellsInsideImages(driver.stationCacheList));
        QByteArray values;
        get(AreaInputRegs, "1278", values, 1);
        EXPECT_EQ(values, bytes({1, 2})) << "the register inside is stored";
        get(AreaCoils, "511.6", values, 2);
        EXPECT_EQ(values, bytes({1, 1}));
    }
}

}  // namespace
