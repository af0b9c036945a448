// Modbus RTU read requests (functions 1 to 4) and write requests (5, 6, 16): golden frames,
// reply expectations, and bounded results for hostile records.
#include "frame_test_support.h"
#include "protocol/modbus_read_frame.h"
#include "protocol/modbus_reply.h"
#include "protocol/modbus_write_frame.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using k7test::endsWithGoodCrc;
using k7test::hexBytes;
using k7test::makeVar;
using k7test::toHex;

// ---------------------------------------------------------------- reads

struct ReadCase {
    // For bit areas the address is a bit number and the count is in bytes. For register areas the
    // address is a byte offset and the count is in registers.
    int areaType, station, address, count;
    const char* frame;
    // The reply carries station, function and byte count before its data and two CRC bytes after
    // it. The data therefore starts at 3 and the length is the data plus 5. All three are 0 when
    // no reply is due.
    int replyLength, replyDataOffset, replyDataLength;
    const char* why;
};

// Two rows traced: input bits at 16 with two bytes give address 00 10 and quantity 2 x 8 = 00 10,
// with a reply of 3 + 2 + 2 = 7 bytes. Ten holding registers give quantity 00 0A and a reply of 20
// + 5 = 25 bytes.
TEST(ModbusReadFrame, GoldenFramesAndReplyExpectations) {
    const ReadCase cases[] = {
        {AreaInputBits, 1, 16, 2, "01 02 00 10 00 10 78 03", 7, 3, 2,
         "function 2, bit 16, two bytes ask for 16 inputs"},
        {AreaCoilsFrom128, 1, 0, 1, "01 01 00 80 00 08 3C 24", 6, 3, 1,
         "coils from 128: base 128 added, eight coils"},
        {AreaCoils, 1, 8, 1, "01 01 00 08 00 08 BC 0E", 6, 3, 1,
         "plain coils carry no base"},
        {AreaRegsFrom8, 1, 20, 3, "01 04 00 12 00 03 10 0E", 11, 3, 6,
         "registers from 8: function 4, register 8 + 20/2"},
        {AreaHoldingRegs, 1, 101, 2, "01 03 00 32 00 02 65 C4", 9, 3, 4,
         "odd byte offset: register 50, remainder dropped"},
        {AreaHoldingRegs, 1, 0, 10, "01 03 00 00 00 0A C5 CD", 25, 3, 20,
         "the classic read of ten holding registers"},
        {AreaInputRegs, 1, 0, 1, "01 04 00 00 00 01 31 CA", 7, 3, 2,
         "input registers: function 4 without base"},
        {AreaHoldingRegs, 0, 0, 10, "00 03 00 00 00 0A C4 1C", 0, 0, 0,
         "station 0 is broadcast: frame built, no reply due"},
        {AreaHoldingRegs, 0x1FF, 0, 1, "FF 03 00 00 00 01 91 D4", 7, 3, 2,
         "the station byte carries the low 8 bits; a reply is still due"},
        {AreaHoldingRegs, 1, 0, 0, "01 03 00 00 00 00 45 CA", 5, 3, 0,
         "a block of no registers still makes a well-formed frame"},
        {AreaHoldingRegs, 1, 2 * 65538, 1, "01 03 00 02 00 01 25 CA", 7, 3, 2,
         "register 65538 keeps its low 16 bits"},
        {AreaCoilsFrom128, 1, 65408, 1, "01 01 00 00 00 08 3D CC", 6, 3, 1,
         "128 + 65408 wraps to coil 0 in the 16-bit field"},
    };
    for (const ReadCase& c : cases) {
        SendRecord out;
        ASSERT_TRUE(k7::buildReadRequest(makeVar(c.areaType, c.station, c.address, c.count), out))
            << c.why;
        // Both sides pass through toHex, so a mismatch prints readable bytes, CRC included.
        EXPECT_EQ(toHex(out.frame), toHex(hexBytes(c.frame))) << c.why;
        // A read request has one size whatever it asks for: station, function, two address bytes,
        // two quantity bytes and two CRC bytes.
        EXPECT_EQ(out.frameLength, 8) << c.why;
        EXPECT_EQ(out.replyLength, c.replyLength) << c.why;
        EXPECT_EQ(out.replyDataOffset, c.replyDataOffset) << c.why;
        EXPECT_EQ(out.replyDataLength, c.replyDataLength) << c.why;
    }
}

// The fields set here have no place in a read frame, so finding them in the record proves that the
// builder copied the whole variable and not just what it encoded.
TEST(ModbusReadFrame, RecordCarriesAFullCopyOfTheVariable) {
    PlcVar var = makeVar(AreaHoldingRegs, 3, 10, 2, hexBytes("AA BB"));
    var.requesterId = 7;
    var.requestId = 9;
    var.name = QStringLiteral("level");
    var.addressText = QStringLiteral("10");
    var.relayParam1 = 42;
    SendRecord out;
    ASSERT_TRUE(k7::buildReadRequest(var, out));
    EXPECT_EQ(out.var.requesterId, 7);
    EXPECT_EQ(out.var.requestId, 9);
    EXPECT_EQ(out.var.name, QStringLiteral("level"));
    EXPECT_EQ(out.var.addressText, QStringLiteral("10"));
    EXPECT_EQ(out.var.relayParam1, 42);
    EXPECT_EQ(out.var.data, hexBytes("AA BB")) << "data rides along in the copy";
    // The two data bytes would make the frame 10 bytes long if the builder appended them.
    EXPECT_EQ(out.frame.size(), 8) << "a read never sends the variable's data";
}

TEST(ModbusReadFrame, AreaOutsideTheSixBuildsNothing) {
    const int areas[] = {6, 7, -1, INT_MAX, INT_MIN};
    for (int area : areas) {
        SendRecord out;
        // A marker value: a builder that filled in the record before checking the area would
        // overwrite it.
        out.frameLength = 1234;
        EXPECT_FALSE(k7::buildReadRequest(makeVar(area, 1, 0, 1), out)) << area;
        EXPECT_EQ(out.frameLength, 1234) << "record left alone for area " << area;
        EXPECT_TRUE(out.frame.isEmpty()) << area;
    }
}

struct HostileReadCase {
    int areaType, station, address, count;
    const char* why;
};

// Values outside the usable range are not refused as long as the area is known. The builder limits
// the count and lets the address wrap, so the caller gets a complete frame and a reply length it
// can rely on.
TEST(ModbusReadFrame, HostileRecordsGiveBoundedWellFormedFrames) {
    const HostileReadCase cases[] = {
        {AreaHoldingRegs, 1, 0, -1, "negative register count"},
        {AreaHoldingRegs, 1, 0, INT_MIN, "most negative count"},
        {AreaHoldingRegs, 1, 0, INT_MAX, "count near 2^31 would overflow 2 x count + 5"},
        {AreaInputBits, 1, 0, INT_MAX, "bit count near 2^31 would overflow 8 x count"},
        {AreaCoils, 1, INT_MAX, 1, "largest bit address"},
        {AreaCoilsFrom128, 1, INT_MAX, 1, "base added to the largest address"},
        {AreaRegsFrom8, 1, INT_MIN, 1, "most negative byte offset"},
        {AreaHoldingRegs, INT_MIN, INT_MAX, INT_MAX, "every field extreme"},
    };
    // The longest reply is one with kMaxUnits registers of two bytes, plus the five bytes around
    // the data.
    constexpr int kMaxReply = 2 * k7::kMaxUnits + 5;
    for (const HostileReadCase& c : cases) {
        SendRecord out;
        ASSERT_TRUE(k7::buildReadRequest(makeVar(c.areaType, c.station, c.address, c.count), out))
            << c.why;
        EXPECT_EQ(out.frame.size(), 8) << c.why;
        EXPECT_EQ(out.frameLength, 8) << c.why;
        EXPECT_TRUE(endsWithGoodCrc(out.frame)) << c.why;
        // 5 is a reply without data, so a negative count must act as 0 or more. The last row has a
        // station whose low byte is 0 and still expects a reply, so broadcast is decided on the
        // full station number and not on the byte sent.
        EXPECT_GE(out.replyLength, 5) << c.why;
        EXPECT_LE(out.replyLength, kMaxReply) << c.why;
        // Ties the two lengths together, so limiting one of them without the other would be
        // noticed.
        EXPECT_EQ(out.replyDataLength, out.replyLength - 5) << c.why;
        EXPECT_EQ(out.replyDataOffset, 3) << c.why;
    }
}

TEST(ModbusReadFrame, DispatchAppendsOneRequestAndResetsReplyCounters) {
    k7test::BoundDriver bound(k7test::makeComInfo(16));
    // Starting values that differ from the expected 1 and 0, so both resets are visible.
    bound.info.repliesExpected = 5;
    bound.info.repliesReceived = 4;
    ASSERT_TRUE(bound.driver.dispatchRead(makeVar(AreaInputBits, 1, 16, 2)));
    ASSERT_EQ(bound.driver.sendList.size(), 1);
    EXPECT_EQ(toHex(bound.driver.sendList.first().record.frame),
              toHex(hexBytes("01 02 00 10 00 10 78 03")));
    // Each dispatched request starts a new count: one reply to wait for and none received.
    EXPECT_EQ(bound.info.repliesExpected, 1);
    EXPECT_EQ(bound.info.repliesReceived, 0);

    // The first request is still in the list at this point. Dispatching neither replaces nor
    // merges it.
    ASSERT_TRUE(bound.driver.dispatchRead(makeVar(AreaHoldingRegs, 1, 101, 2)));
    ASSERT_EQ(bound.driver.sendList.size(), 2) << "a second request goes to the tail";
    EXPECT_EQ(toHex(bound.driver.sendList.last().record.frame),
              toHex(hexBytes("01 03 00 32 00 02 65 C4")));
}

TEST(ModbusReadFrame, DispatchOfUnknownAreaLeavesListAndCountersAlone) {
    for (int area : {6, -1}) {
        // A new driver for each area, so the second pass cannot profit from the state of the
        // first.
        k7test::BoundDriver bound(k7test::makeComInfo(16));
        bound.info.repliesExpected = 5;
        bound.info.repliesReceived = 4;
        EXPECT_FALSE(bound.driver.dispatchRead(makeVar(area, 1, 0, 1))) << area;
        // List and counters have to stay in step: resetting the counters without a request would
        // mean waiting for a reply to nothing.
        EXPECT_TRUE(bound.driver.sendList.isEmpty()) << area;
        EXPECT_EQ(bound.info.repliesExpected, 5) << area;
        EXPECT_EQ(bound.info.repliesReceived, 4) << area;
    }
}

// ---------------------------------------------------------------- writes

struct WriteCase {
    int areaType, station, address, count;
    // In host order, low byte first; the builder swaps the two bytes of each register. For coils
    // only the first byte matters.
    const char* data;
    const char* frame;
    // Functions 5, 6 and 16 are all confirmed with 8 bytes, whatever the size of the request.
    // Station 0 gets no confirmation, hence 0.
    int replyLength;
    const char* why;
};

// The area and the count select the function: a coil uses 5, exactly one register uses 6 and
// another register count uses 16. Byte offset 20 becomes register 10, sent as 00 0A, and the data
// 34 12 goes out as 12 34.
TEST(ModbusWriteFrame, GoldenFrames) {
    const WriteCase cases[] = {
        {AreaCoils, 1, 133, 1, "01", "01 05 00 85 FF 00 9D D3", 8, "coil 133 on"},
        {AreaCoilsFrom128, 1, 5, 1, "01", "01 05 00 85 FF 00 9D D3", 8,
         "coils from 128: address 5 is coil 133"},
        {AreaCoils, 1, 133, 1, "00", "01 05 00 85 00 00 DC 23", 8, "0 switches off"},
        {AreaCoils, 1, 133, 1, "02", "01 05 00 85 00 00 DC 23", 8, "only 1 means on"},
        {AreaCoils, 1, 133, 1, "FF", "01 05 00 85 00 00 DC 23", 8, "0xFF is not 1"},
        {AreaCoils, 1, 133, 1, "", "01 05 00 85 00 00 DC 23", 8, "no data switches off"},
        {AreaCoils, 1, 133, 7, "01 00", "01 05 00 85 FF 00 9D D3", 8,
         "count is not used: one request writes one coil from the first byte"},
        {AreaCoils, 0, 133, 1, "00", "00 05 00 85 00 00 DD F2", 0, "broadcast coil write"},
        {AreaHoldingRegs, 1, 20, 1, "34 12", "01 06 00 0A 12 34 A4 BF", 8,
         "function 6, value sent high byte first"},
        {AreaRegsFrom8, 1, 0, 1, "34 12", "01 06 00 08 12 34 05 7F", 8,
         "registers from 8: address 0 is register 8"},
        {AreaHoldingRegs, 0, 0, 1, "34 12", "00 06 00 00 12 34 85 6C", 0, "broadcast register"},
        {AreaHoldingRegs, 1, 20, 1, "34", "01 06 00 0A 00 34 A8 1F", 8,
         "missing high byte goes out as 0"},
        {AreaHoldingRegs, 1, 20, 1, "", "01 06 00 0A 00 00 A9 C8", 8,
         "no data: both value bytes 0"},
        {AreaHoldingRegs, 1, 20, 2, "34 12 78 56", "01 10 00 0A 00 02 04 12 34 56 78 08 E4", 8,
         "function 16, two registers"},
        {AreaHoldingRegs, 1, 21, 2, "34 12 78 56", "01 10 00 0A 00 02 04 12 34 56 78 08 E4", 8,
         "odd byte offset drops its remainder"},
        {AreaHoldingRegs, 1, 20, 2, "34 12 78", "01 10 00 0A 00 02 04 12 34 00 78 37 44", 8,
         "short data: the missing high byte of register 1 goes out as 0"},
        {AreaHoldingRegs, 1, 20, 0, "", "01 10 00 0A 00 00 00 0A 88", 8,
         "count 0 is not 1, so function 16 with no registers"},
    };
    for (const WriteCase& c : cases) {
        SendRecord out;
        ASSERT_TRUE(k7::buildWriteRequest(
            makeVar(c.areaType, c.station, c.address, c.count, hexBytes(c.data)), out))
            << c.why;
        EXPECT_EQ(toHex(out.frame), toHex(hexBytes(c.frame))) << c.why;
        // Length differs by function: 8 bytes for 5 and 6, and 2 x n + 9 for 16, so two registers
        // make 13.
        EXPECT_EQ(out.frameLength, out.frame.size()) << c.why;
        EXPECT_EQ(out.replyLength, c.replyLength) << c.why;
        // A confirmation holds no values to extract, so both data fields stay 0 even when a reply
        // is expected.
        EXPECT_EQ(out.replyDataOffset, 0) << c.why;
        EXPECT_EQ(out.replyDataLength, 0) << c.why;
        // Padding happens in the frame only. The copy in the record keeps the short data as the
        // caller gave it.
        EXPECT_EQ(out.var.data, hexBytes(c.data)) << c.why;
    }
}

TEST(ModbusWriteFrame, MultipleRegisterLayoutFollowsTheCount) {
    // Starts at 2 because a single register would use function 6, and ends at 123, the most one
    // function 16 request may carry.
    const int counts[] = {2, 3, 100, 123};
    for (int n : counts) {
        QByteArray data;
        for (int i = 0; i < n; ++i) {
            // Low bytes run from 0 and high bytes from 0x80, so no two bytes of the data are alike
            // and a swap or shift is found at once. The highest, 0x80 + 122 = 250, still fits a
            // byte.
            data.append(static_cast<char>(i));         // low byte
            data.append(static_cast<char>(0x80 + i));  // high byte
        }
        SendRecord out;
        ASSERT_TRUE(k7::buildWriteRequest(makeVar(AreaHoldingRegs, 1, 0, n, data), out)) << n;
        const QByteArray& f = out.frame;
        // Seven header bytes, 2 x n of data and two of CRC: 123 registers make 255 bytes.
        ASSERT_EQ(f.size(), 2 * n + 9) << n;
        EXPECT_EQ(out.frameLength, 2 * n + 9) << n;
        EXPECT_EQ(static_cast<quint8>(f[1]), 16) << n;
        EXPECT_EQ((static_cast<quint8>(f[4]) << 8) | static_cast<quint8>(f[5]), n) << n;
        EXPECT_EQ(static_cast<quint8>(f[6]), 2 * n) << "byte count matches the registers sent";
        for (int i = 0; i < n; ++i) {
            // The high byte, second in the data, comes first on the wire, at 7 + 2 x i, with the
            // low byte right behind it.
            ASSERT_EQ(static_cast<quint8>(f[7 + 2 * i]), 0x80 + i) << "register " << i;
            ASSERT_EQ(static_cast<quint8>(f[8 + 2 * i]), i) << "register " << i;
        }
        EXPECT_TRUE(endsWithGoodCrc(f)) << n;
    }
}

TEST(ModbusWriteFrame, AreasThatTakeNoWritesBuildNothing) {
    // Input bits and input registers can only be read in Modbus; the other three values are no
    // area at all. The builder treats both kinds alike.
    const int areas[] = {AreaInputBits, AreaInputRegs, 6, -1, INT_MAX};
    for (int area : areas) {
        SendRecord out;
        out.frameLength = 1234;
        // Marker that has to survive, as for the reads: a refusal may not leave a half-filled
        // record.
        EXPECT_FALSE(k7::buildWriteRequest(makeVar(area, 1, 0, 1, hexBytes("01 00")), out))
            << area;
        EXPECT_EQ(out.frameLength, 1234) << area;
    }
}

struct HostileWriteCase {
    int areaType, address, count;
    const char* why;
};

TEST(ModbusWriteFrame, HostileCountsGiveBoundedFrames) {
    const HostileWriteCase cases[] = {
        {AreaHoldingRegs, 0, INT_MAX, "a count near 2^31 would ask for gigabytes"},
        {AreaHoldingRegs, 0, -1, "negative count"},
        {AreaRegsFrom8, 0, INT_MIN, "most negative count"},
        {AreaHoldingRegs, INT_MAX, 2, "largest byte offset"},
        {AreaHoldingRegs, INT_MIN, 2, "most negative byte offset"},
        {AreaCoils, INT_MIN, INT_MAX, "coil at the most negative address"},
    };
    // The same sum as for a real function 16 frame: two bytes per register and nine around them.
    constexpr int kMaxFrame = 2 * k7::kMaxUnits + 9;
    for (const HostileWriteCase& c : cases) {
        SendRecord out;
        // Only two data bytes accompany even the largest count, so the builder must pad up to its
        // own limit without reading past the data.
        ASSERT_TRUE(k7::buildWriteRequest(
            makeVar(c.areaType, 1, c.address, c.count, hexBytes("34 12")), out))
            << c.why;
        // The shortest possible result is the coil or single register frame of 8 bytes; function
        // 16 without registers already has 9.
        EXPECT_GE(out.frame.size(), 8) << c.why;
        EXPECT_LE(out.frame.size(), kMaxFrame) << c.why;
        EXPECT_EQ(out.frameLength, out.frame.size()) << c.why;
        EXPECT_TRUE(endsWithGoodCrc(out.frame)) << c.why;
        // Station 1 is used throughout, so a confirmation is due, and its length does not follow
        // the count.
        EXPECT_EQ(out.replyLength, 8) << c.why;
    }
}

TEST(ModbusWriteFrame, DispatchAppendsAndResetsReplyCounters) {
    k7test::BoundDriver bound(k7test::makeComInfo(16));
    bound.info.repliesExpected = 5;
    bound.info.repliesReceived = 4;
    ASSERT_TRUE(bound.driver.dispatchWrite(makeVar(AreaHoldingRegs, 1, 20, 1, hexBytes("34 12"))));
    ASSERT_EQ(bound.driver.sendList.size(), 1);
    EXPECT_EQ(toHex(bound.driver.sendList.first().record.frame),
              toHex(hexBytes("01 06 00 0A 12 34 A4 BF")));
    EXPECT_EQ(bound.info.repliesExpected, 1);
    EXPECT_EQ(bound.info.repliesReceived, 0);
}

// Reads one register back the way the host does, through getRegisterData, and returns its two
// bytes low byte first.
QByteArray cachedRegister(Kestrovan_K7& driver, int areaType, const char* text) {
    QByteArray values;
    driver.getRegisterData(areaType, QString::fromLatin1(text), 1, values, 1);
    return values;
}

// A false result says only that no request was built. The cache update does not depend on it, so a
// maintainer must not move it behind the successful build.
TEST(ModbusWriteFrame, ReadOnlyAreaSendsNothingButCacheTakesValueWhileLinkIsGood) {
    k7test::BoundDriver bound(k7test::makeComInfo(16));
    bound.info.repliesExpected = 5;
    bound.info.repliesReceived = 4;
    EXPECT_FALSE(bound.driver.dispatchWrite(makeVar(AreaInputRegs, 1, 4, 1, hexBytes("34 12"))));
    EXPECT_TRUE(bound.driver.sendList.isEmpty());
    EXPECT_EQ(bound.info.repliesExpected, 5);
    EXPECT_EQ(bound.info.repliesReceived, 4);
    EXPECT_EQ(toHex(cachedRegister(bound.driver, AreaInputRegs, "4")), "34 12");
}

// While the link has failed, dispatching leaves the cache alone but still returns true and queues
// the frame. The cache therefore reads as 00 00, the state of a new driver, although the request
// exists.
TEST(ModbusWriteFrame, FailedLinkKeepsTheCacheButStillBuildsTheRequest) {
    k7test::BoundDriver bound(k7test::makeComInfo(16));
    bound.driver.commError = true;
    EXPECT_TRUE(bound.driver.dispatchWrite(makeVar(AreaHoldingRegs, 1, 20, 1, hexBytes("34 12"))));
    EXPECT_EQ(bound.driver.sendList.size(), 1);
    EXPECT_EQ(toHex(cachedRegister(bound.driver, AreaHoldingRegs, "20")), "00 00");

    // With the flag cleared the same driver stores again. A second value is used so that the read
    // cannot be satisfied by the first one arriving late.
    bound.driver.commError = false;
    EXPECT_TRUE(bound.driver.dispatchWrite(makeVar(AreaHoldingRegs, 1, 20, 1, hexBytes("78 56"))));
    EXPECT_EQ(toHex(cachedRegister(bound.driver, AreaHoldingRegs, "20")), "78 56");
}

// ---------------------------------------------------------------- replies to our frames

struct AnswerCase {
    const char* request;  // a frame as the builders make it
    // Data bytes the request is waiting for, two per register. Writes have 0, since their reply is
    // compared as an echo instead.
    int replyDataLength;
    const char* reply;
    bool answers;
    const char* why;
};

// For a read, station and function must match and the byte count must equal replyDataLength: 04
// passes for two registers and 02 does not. An exception reply returns the function with its top
// bit set, 03 as 83, and so fails to match. For function 16 the first six bytes are repeated,
// followed by a CRC of their own.
TEST(ModbusReply, RepliesAreMatchedToTheRequestTheyFollow) {
    const AnswerCase cases[] = {
        {"01 06 00 0A 12 34 A4 BF", 0, "01 06 00 0A 12 34 A4 BF", true,
         "a device echoes a single register write"},
        {"01 10 00 0A 00 02 04 12 34 56 78 08 E4", 0, "01 10 00 0A 00 02 61 CA", true,
         "function 16 echoes address and quantity"},
        {"01 06 00 0A 12 34 A4 BF", 0, "01 06 00 0A 12 35 65 7F", false,
         "echo of another value answers another write"},
        {"01 03 00 32 00 02 65 C4", 4, "01 03 04 00 01 00 02 2A 32", true,
         "byte count matches two registers"},
        {"01 03 00 32 00 02 65 C4", 4, "01 03 02 00 01 79 84", false,
         "byte count of one register answers another request"},
        {"01 03 00 32 00 02 65 C4", 4, "02 03 04 00 01 00 02 19 32", false,
         "another station's answer"},
        {"01 03 00 32 00 02 65 C4", 4, "01 83 02 C0 F1", false, "exception reply"},
    };
    for (const AnswerCase& c : cases) {
        // Only the frame and the expected data length are filled in, so the match has to work from
        // these two alone.
        SendRecord request;
        request.frame = hexBytes(c.request);
        request.replyDataLength = c.replyDataLength;
        const QByteArray reply = hexBytes(c.reply);
        EXPECT_EQ(k7::modbusReplyAnswers(request,
                                         reinterpret_cast<const quint8*>(reply.constData()),
                                         reply.size()),
                  c.answers)
            << c.why;
    }
}

}  // namespace
