// Write queue: a write to the range of a write waiting behind the head replaces it; the head,
// which may be on the line, is never touched.
#include "frame_test_support.h"
#include "protocol/modbus_write_frame.h"
#include "vars/write_queue.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

using k7test::BoundDriver;
using k7test::hexBytes;
using k7test::makeComInfo;
using k7test::makeVar;
using k7test::Range;
using k7test::rangesOf;

PlcVar writeVar(int station, int areaType, int address, int count, const char* data) {
    PlcVar var = makeVar(areaType, station, address, count, hexBytes(data));
    var.accessMode = 1;
    return var;
}

struct QueueCase {
    std::vector<PlcVar> queued;  // added first, in order, with mode 0
    PlcVar incoming;
    int result;
    std::vector<Range> ranges;  // the queue afterwards
    int replacedAt;             // index whose data must now be the incoming data, or -1
    const char* why;
};

TEST(WriteQueue, ReplacementRules) {
    const PlcVar head = writeVar(1, 3, 0, 1, "01 00");
    const PlcVar x = writeVar(1, 3, 10, 2, "02 00 02 00");
    const QueueCase cases[] = {
        {{}, writeVar(1, 3, 0, 1, "FF 00"), 1, {{3, 1, 0, 1}}, -1, "empty queue: appended"},
        {{head}, writeVar(1, 3, 0, 1, "FF 00"), 2, {{3, 1, 0, 1}, {3, 1, 0, 1}}, 1,
         "same range as the lone head: appended behind it"},
        {{head, x}, writeVar(1, 3, 10, 2, "09 00 09 00"), 2, {{3, 1, 0, 1}, {3, 1, 10, 2}}, 1,
         "same range as a waiting write: replaced in place"},
        {{head, x}, writeVar(1, 3, 10, 1, "09 00"), 3, {{3, 1, 0, 1}, {3, 1, 10, 2}, {3, 1, 10, 1}},
         2, "another count is another range"},
        {{head, x}, writeVar(2, 3, 10, 2, "09 00 09 00"), 3,
         {{3, 1, 0, 1}, {3, 1, 10, 2}, {3, 2, 10, 2}}, 2, "another station"},
        {{head, x}, writeVar(1, 5, 10, 2, "09 00 09 00"), 3,
         {{3, 1, 0, 1}, {3, 1, 10, 2}, {5, 1, 10, 2}}, 2, "another area"},
        {{head, x}, writeVar(1, 3, 12, 2, "09 00 09 00"), 3,
         {{3, 1, 0, 1}, {3, 1, 10, 2}, {3, 1, 12, 2}}, 2, "overlap is not the same range"},
        {{head, x}, writeVar(1, 3, 0, 1, "09 00"), 3, {{3, 1, 0, 1}, {3, 1, 10, 2}, {3, 1, 0, 1}},
         2, "matching only the head: appended, the head kept"},
        {{head, x, writeVar(1, 3, 20, 1, "03 00")}, writeVar(1, 3, 20, 1, "09 00"), 3,
         {{3, 1, 0, 1}, {3, 1, 10, 2}, {3, 1, 20, 1}}, 2, "a match further back keeps its place"},
        {{head, x}, writeVar(1, 4, 0, 1, "09 00"), 3, {{3, 1, 0, 1}, {3, 1, 10, 2}, {4, 1, 0, 1}},
         2, "an area that takes no writes is queued like any other"},
    };
    for (const QueueCase& c : cases) {
        BoundDriver bound(makeComInfo(16));
        for (const PlcVar& v : c.queued) bound.driver.addListWriteVar(&v, 0);
        EXPECT_EQ(bound.driver.addListWriteVar(&c.incoming, 0), c.result) << c.why;
        const QList<PlcVar>& queue = bound.driver.writeVarList;
        EXPECT_EQ(rangesOf(queue), c.ranges) << c.why;
        if (c.replacedAt >= 0) {
            EXPECT_EQ(queue.at(c.replacedAt).data, c.incoming.data) << c.why;
        }
        if (!c.queued.empty()) {
            EXPECT_EQ(queue.first().data, c.queued.front().data) << "head kept: " << c.why;
        }
    }
}

TEST(WriteQueue, ReplacementCopiesEveryField) {
    BoundDriver bound(makeComInfo(16));
    PlcVar head = writeVar(1, 3, 0, 1, "01 00");
    PlcVar old = writeVar(1, 3, 10, 1, "02 00");
    old.requesterId = 1;
    old.name = QStringLiteral("old");
    bound.driver.addListWriteVar(&head, 0);
    bound.driver.addListWriteVar(&old, 0);

    PlcVar fresh = writeVar(1, 3, 10, 1, "07 00");
    fresh.requesterId = 11;
    fresh.requestId = 12;
    fresh.relayMode = 1;
    fresh.linkId = 13;
    fresh.resultCode = 14;
    fresh.name = QStringLiteral("fresh");
    fresh.addressText = QStringLiteral("10");
    fresh.relayParam1 = 15;
    fresh.relayParam2 = 16;
    EXPECT_EQ(bound.driver.addListWriteVar(&fresh, 0), 2);
    const PlcVar& now = bound.driver.writeVarList.at(1);
    EXPECT_EQ(now.requesterId, 11);
    EXPECT_EQ(now.requestId, 12);
    EXPECT_EQ(now.accessMode, 1);
    EXPECT_EQ(now.relayMode, 1);
    EXPECT_EQ(now.linkId, 13);
    EXPECT_EQ(now.resultCode, 14);
    EXPECT_EQ(now.name, QStringLiteral("fresh"));
    EXPECT_EQ(now.addressText, QStringLiteral("10"));
    EXPECT_EQ(now.relayParam1, 15);
    EXPECT_EQ(now.relayParam2, 16);
    EXPECT_EQ(now.data, hexBytes("07 00"));
}

TEST(WriteQueue, OfTwoEqualWaitingWritesTheOneNearerTheHeadIsReplaced) {
    BoundDriver bound(makeComInfo(16));
    PlcVar head = writeVar(1, 3, 0, 1, "01 00");
    PlcVar twin = writeVar(1, 3, 10, 1, "02 00");
    bound.driver.addListWriteVar(&head, 0);
    bound.driver.addListWriteVar(&twin, 1);
    bound.driver.addListWriteVar(&twin, 1);
    PlcVar fresh = writeVar(1, 3, 10, 1, "09 00");
    EXPECT_EQ(bound.driver.addListWriteVar(&fresh, 0), 3);
    EXPECT_EQ(bound.driver.writeVarList.at(1).data, hexBytes("09 00"));
    EXPECT_EQ(bound.driver.writeVarList.at(2).data, hexBytes("02 00"));
}

TEST(WriteQueue, BoundOf1024AndModeOne) {
    BoundDriver bound(makeComInfo(16));
    for (int i = 0; i < 1024; ++i) {
        PlcVar v = writeVar(1, 3, 2 * i, 1, "00 00");
        ASSERT_EQ(bound.driver.addListWriteVar(&v, 0), i + 1);
    }
    PlcVar stranger = writeVar(1, 3, 5000, 1, "01 00");
    EXPECT_EQ(bound.driver.addListWriteVar(&stranger, 0), 1024) << "no match when full: dropped";
    EXPECT_EQ(bound.driver.writeVarList.last().address, 2046);

    PlcVar match = writeVar(1, 3, 20, 1, "05 00");
    EXPECT_EQ(bound.driver.addListWriteVar(&match, 0), 1024) << "a match still replaces";
    EXPECT_EQ(bound.driver.writeVarList.at(10).data, hexBytes("05 00"));

    PlcVar headTwin = writeVar(1, 3, 0, 1, "05 00");
    EXPECT_EQ(bound.driver.addListWriteVar(&headTwin, 0), 1024) << "matching only the head";
    EXPECT_EQ(bound.driver.writeVarList.first().data, hexBytes("00 00"));

    EXPECT_EQ(bound.driver.addListWriteVar(&stranger, 1), 1025) << "mode 1: no limit";
    EXPECT_EQ(bound.driver.addListWriteVar(&match, 1), 1026) << "mode 1: no search";
}

TEST(WriteQueue, ModesOtherThanOneSearch) {
    for (int mode : {0, 2, -1, INT_MIN}) {
        BoundDriver bound(makeComInfo(16));
        PlcVar head = writeVar(1, 3, 0, 1, "01 00");
        PlcVar x = writeVar(1, 3, 10, 1, "02 00");
        bound.driver.addListWriteVar(&head, mode);
        bound.driver.addListWriteVar(&x, mode);
        EXPECT_EQ(bound.driver.addListWriteVar(&x, mode), 2) << mode;
    }
}

// ---------------------------------------------------------------- hostile input

TEST(WriteQueue, NullRecordAndMissingSettingsQueueNothing) {
    BoundDriver bound(makeComInfo(16));
    EXPECT_EQ(bound.driver.addListWriteVar(nullptr, 0), 0);
    EXPECT_EQ(bound.driver.addListWriteVar(nullptr, 1), 0);
    EXPECT_TRUE(bound.driver.writeVarList.isEmpty());

    Kestrovan_K7 unbound;
    PlcVar v = writeVar(1, 3, 0, 1, "01 00");
    EXPECT_EQ(unbound.addListWriteVar(&v, 0), 0);
    EXPECT_TRUE(unbound.writeVarList.isEmpty());
}

// The queue takes the record as given; the frame built from it later stays bounded.
TEST(WriteQueue, ExtremeRecordsAreQueuedAsGivenAndBuildBoundedFrames) {
    BoundDriver bound(makeComInfo(16));
    PlcVar head = writeVar(1, 3, 0, 1, "01 00");
    bound.driver.addListWriteVar(&head, 0);
    const PlcVar extremes[] = {
        writeVar(INT_MAX, 3, INT_MIN, INT_MAX, ""),
        writeVar(INT_MIN, 5, INT_MAX, INT_MIN, "01"),
        writeVar(1, 1, -1, -1, "01"),
    };
    for (const PlcVar& v : extremes) bound.driver.addListWriteVar(&v, 0);
    ASSERT_EQ(bound.driver.writeVarList.size(), 4);
    EXPECT_EQ(bound.driver.writeVarList.at(1).count, INT_MAX) << "no conversion on the way in";
    for (const PlcVar& v : bound.driver.writeVarList) {
        SendRecord out;
        if (!k7::buildWriteRequest(v, out)) continue;
        EXPECT_LE(out.frame.size(), 2 * k7::kMaxUnits + 9);
        EXPECT_EQ(out.frameLength, out.frame.size());
    }
}

// ---------------------------------------------------------------- writes cut by the host entry

struct CutCase {
    int requestLimit;
    int count;
    std::vector<Range> pieces;
    const char* why;
};

// Each piece must fit one function 16 request: at most 123 registers, so that its byte count
// field matches the data it carries.
TEST(WriteQueue, HostWordWritesAreCutToWhatFunction16Carries) {
    const CutCase cases[] = {
        {200, 300, {{3, 1, 0, 123}, {3, 1, 246, 123}, {3, 1, 492, 54}},
         "P above 123: pieces of 123 registers"},
        {50, 120, {{3, 1, 0, 50}, {3, 1, 100, 50}, {3, 1, 200, 20}}, "P below 123 rules"},
        {0, 3, {{3, 1, 0, 1}, {3, 1, 2, 1}, {3, 1, 4, 1}}, "P of 0 is taken as 1"},
        {-3, 2, {{3, 1, 0, 1}, {3, 1, 2, 1}}, "negative P is taken as 1"},
        {INT_MAX, 124, {{3, 1, 0, 123}, {3, 1, 246, 1}}, "no limit still means 123"},
    };
    for (const CutCase& c : cases) {
        ComInfo info = makeComInfo(c.requestLimit);
        info.writeMode = 2;
        BoundDriver bound(info);
        const QByteArray values(2 * c.count, '\x11');
        bound.driver.setRegisterData(QString(), AreaHoldingRegs, QStringLiteral("0"), 1, values,
                                     c.count, 1, 1);
        EXPECT_EQ(rangesOf(bound.driver.writeVarList), c.pieces) << c.why;
        for (const PlcVar& piece : bound.driver.writeVarList) {
            SendRecord out;
            ASSERT_TRUE(k7::buildWriteRequest(piece, out)) << c.why;
            if (piece.count == 1) continue;
            EXPECT_EQ(static_cast<quint8>(out.frame.at(6)), 2 * piece.count) << c.why;
        }
    }
}

TEST(WriteQueue, HostWritesWithHugeCountsStayBounded) {
    const int counts[] = {INT_MAX, INT_MIN, -1};
    const int areas[] = {AreaCoils, AreaHoldingRegs};
    for (int area : areas) {
        for (int count : counts) {
            ComInfo info = makeComInfo(INT_MAX);
            info.writeMode = 2;
            BoundDriver bound(info);
            const QString text = area == AreaCoils ? QStringLiteral("0.0") : QStringLiteral("0");
            bound.driver.setRegisterData(QString(), area, text, 1, QByteArray(4, '\x01'), count, 1,
                                         1);
            EXPECT_LE(bound.driver.writeVarList.size(), 1024) << area << " " << count;
            for (const PlcVar& piece : bound.driver.writeVarList) {
                ASSERT_GE(piece.count, 1) << area << " " << count;
                ASSERT_LE(piece.count, 123) << area << " " << count;
            }
        }
    }
}

}  // namespace
