// One-shot reads: a host variable cut into request-sized pieces, queued once each.
#include "frame_test_support.h"
#include "vars/once_read_queue.h"

#include <gtest/gtest.h>

#include <climits>
#include <utility>
#include <vector>

namespace {

using k7test::BoundDriver;
using k7test::makeComInfo;

using Piece = std::pair<int, int>;  // address, count

// Reduces the queue to what the cutting decides. Requester, request id and station are left out
// and are tested separately.
std::vector<Piece> piecesOf(const QList<PlcVar>& queue) {
    std::vector<Piece> pieces;
    for (const PlcVar& var : queue) pieces.emplace_back(var.address, var.count);
    return pieces;
}

// Station and address start at 0. For the six known areas the position comes from the text, so the
// address has to be set by the caller only for other area types.
PlcVar onceVar(int areaType, const char* text, int count, int requesterId = 1, int requestId = 1) {
    PlcVar var = k7test::makeVar(areaType, 0, 0, count);
    var.addressText = QString::fromLatin1(text);
    var.requesterId = requesterId;
    var.requestId = requestId;
    return var;
}

struct CutCase {
    // The limit P, in bytes for bit areas and in registers for register areas.
    int requestLimit;
    int areaType;
    const char* text;
    // In bits for the bit areas, although the resulting pieces count bytes.
    int count;
    int ownAddress;  // the record's own address, used only outside the six areas
    std::vector<Piece> pieces;
    const char* why;
};

// Bit requests are widened to whole bytes. "2.3" is bit 19, and ten bits end at bit 28, so bytes 2
// and 3 are read from bit 16. For 600 bits, 75 bytes split into 32 + 32 + 11, and the addresses
// advance by 32 x 8 = 256 bits. Registers advance by 2 x 64 = 128 bytes.
TEST(OnceRead, CutsIntoRequestSizedPieces) {
    const CutCase cases[] = {
        {64, 0, "2.3", 10, 0, {{16, 2}}, "bit 19 with 10 bits: bytes 2 and 3"},
        {32, 1, "0.0", 600, 0, {{0, 32}, {256, 32}, {512, 11}}, "75 bytes cut every 32 bytes"},
        {64, 3, "100", 150, 0, {{100, 64}, {228, 64}, {356, 22}}, "registers cut every 2 x P bytes"},
        {10, 4, "0", 10, 0, {{0, 10}}, "exactly P registers: one piece"},
        {10, 5, "0", 0, 0, {}, "no registers: no piece"},
        {10, 2, "0.3", 0, 0, {{0, 1}}, "no bits off a byte boundary still cover one byte"},
        {10, 2, "1.0", 0, 0, {}, "no bits on a byte boundary: no piece"},
        {2, 7, "5", 5, 40, {{40, 2}, {42, 2}, {44, 1}},
         "other area types: the record's own address, step P"},
        {0, 3, "0", 3, 0, {{0, 1}, {2, 1}, {4, 1}}, "P of 0 is taken as 1"},
        {-7, 0, "0.0", 16, 0, {{0, 1}, {8, 1}}, "negative P is taken as 1"},
    };
    for (const CutCase& c : cases) {
        BoundDriver bound(makeComInfo(c.requestLimit, 4));
        PlcVar var = onceVar(c.areaType, c.text, c.count);
        // Set in each row, but it shows in the result only for area 7, whose pieces start at 40
        // and not at the 5 of the text.
        var.address = c.ownAddress;
        const int result = bound.driver.addListOnceReadVar(&var, 0);
        EXPECT_EQ(piecesOf(bound.driver.onceReadVarList), c.pieces) << c.why;
        // The result is the queue length, which equals the number of pieces only because each row
        // has a new driver.
        EXPECT_EQ(result, static_cast<int>(c.pieces.size())) << c.why;
    }
}

struct RecordCase {
    int areaType;
    const char* text;
    int count;
    // What the record holds after the call. The count changes its unit for bit areas, from bits to
    // bytes.
    int address, countAfter;
    const char* why;
};

// The caller's record serves as the working copy for each piece in turn, so it cannot be passed
// again as the original request. After 150 registers from 100 it holds address 356 and count 22.
// Without any piece it keeps the values from the preparation step.
TEST(OnceRead, CallersRecordEndsHoldingTheLastPiece) {
    const RecordCase cases[] = {
        {3, "100", 150, 356, 22, "the last of three pieces"},
        {0, "2.3", 10, 16, 2, "a single bit piece in bytes"},
        {3, "40", 0, 40, 0, "no piece: the prepared start and unit count"},
        {1, "1.0", 0, 8, 0, "no bit piece: byte-aligned start, no bytes"},
    };
    for (const RecordCase& c : cases) {
        BoundDriver bound(makeComInfo(64, 4));
        PlcVar var = onceVar(c.areaType, c.text, c.count);
        // These three values exist to be overwritten: the station by the default 4 and both relay
        // parameters by 0.
        var.station = 17;
        var.relayParam1 = 5;
        var.relayParam2 = 6;
        bound.driver.addListOnceReadVar(&var, 0);
        EXPECT_EQ(var.address, c.address) << c.why;
        EXPECT_EQ(var.count, c.countAfter) << c.why;
        EXPECT_EQ(var.relayParam1, 0) << c.why;
        EXPECT_EQ(var.relayParam2, 0) << c.why;
        EXPECT_EQ(var.station, 4) << "single-station form takes the default: " << c.why;
    }
}

TEST(OnceRead, MultiStationKeepsTheCallersStation) {
    // The third argument switches multiStation on. The default station 4 is still set, so picking
    // it by mistake would be seen.
    BoundDriver bound(makeComInfo(64, 4, 1));
    PlcVar var = onceVar(3, "0", 2);
    var.station = 17;
    bound.driver.addListOnceReadVar(&var, 0);
    EXPECT_EQ(var.station, 17);
    ASSERT_EQ(bound.driver.onceReadVarList.size(), 1);
    EXPECT_EQ(bound.driver.onceReadVarList.first().station, 17);
}

TEST(OnceRead, UnusableAddressTextQueuesNothingAndLeavesTheRecord) {
    // A bit area needs a text with a dot and a register area one without a sign. Area 7 takes its
    // address from the record, yet its text still has to parse.
    const std::pair<int, const char*> cases[] = {
        {0, "12"}, {1, ""}, {2, "-1.2"}, {3, "-4"}, {7, "-1"}};
    for (const auto& c : cases) {
        BoundDriver bound(makeComInfo(64, 4));
        PlcVar var = onceVar(c.first, c.second, 8);
        // Markers for the order of work: the text is checked before the record is changed, so a
        // refused request can be corrected and passed again.
        var.address = 99;
        var.station = 17;
        var.relayParam1 = 5;
        EXPECT_EQ(bound.driver.addListOnceReadVar(&var, 0), 0) << c.second;
        EXPECT_TRUE(bound.driver.onceReadVarList.isEmpty()) << c.second;
        EXPECT_EQ(var.address, 99) << c.second;
        EXPECT_EQ(var.count, 8) << c.second;
        EXPECT_EQ(var.station, 17) << c.second;
        EXPECT_EQ(var.relayParam1, 5) << c.second;
    }
}

struct RepeatCase {
    int requesterId, requestId, station;
    // Queue length after the second call: 3 if all its pieces were found waiting, 3 + 3 = 6 if
    // none was.
    int queuedAfter;
    const char* why;
};

// A first call queues (0, 64), (128, 64), (256, 22) for requester 1, request 1, station 2.
TEST(OnceRead, WaitingPiecesAreNotQueuedTwice) {
    const RepeatCase cases[] = {
        {1, 1, 2, 3, "the same request again adds nothing"},
        {1, 2, 2, 6, "another request id is another request"},
        {2, 1, 2, 6, "another requester likewise"},
        {1, 1, 3, 6, "another station is another piece"},
    };
    for (const RepeatCase& c : cases) {
        // Station form is needed here, since otherwise both calls would get the default station
        // and the last row could not differ.
        BoundDriver bound(makeComInfo(64, 0, 1));
        PlcVar first = onceVar(3, "0", 150, 1, 1);
        first.station = 2;
        ASSERT_EQ(bound.driver.addListOnceReadVar(&first, 0), 3);
        // Built anew, because the first record now describes only its last piece, (256, 22).
        PlcVar again = onceVar(3, "0", 150, c.requesterId, c.requestId);
        again.station = c.station;
        EXPECT_EQ(bound.driver.addListOnceReadVar(&again, 0), c.queuedAfter) << c.why;
    }
}

// Unlike a repeated write, which skips the head because it may be on the line, a repeated read is
// dropped even if its equal is the head.
TEST(OnceRead, PieceEqualToTheHeadIsNotQueuedAgain) {
    BoundDriver bound(makeComInfo(64, 4));
    PlcVar var = onceVar(3, "0", 2);
    ASSERT_EQ(bound.driver.addListOnceReadVar(&var, 0), 1);
    PlcVar same = onceVar(3, "0", 2);
    EXPECT_EQ(bound.driver.addListOnceReadVar(&same, 0), 1) << "the head takes part in the search";
}

// Pieces are compared by equal address and count, not by the range they cover. Two registers at 0
// are part of three registers at 0, but both entries stay.
TEST(OnceRead, OverlappingButUnequalPieceIsQueued) {
    BoundDriver bound(makeComInfo(64, 4));
    PlcVar var = onceVar(3, "0", 2);
    bound.driver.addListOnceReadVar(&var, 0);
    PlcVar longer = onceVar(3, "0", 3);
    EXPECT_EQ(bound.driver.addListOnceReadVar(&longer, 0), 2);
}

TEST(OnceRead, QueueStopsAt1024ButModeOneAppendsRegardless) {
    BoundDriver bound(makeComInfo(64, 4));
    for (int i = 0; i < 1024; ++i) {
        // The request id is the only thing that differs, and it is enough to make 1024 distinct
        // entries out of one address.
        PlcVar var = onceVar(3, "0", 1, 1, i);
        ASSERT_EQ(bound.driver.addListOnceReadVar(&var, 0), i + 1);
    }
    // An id that is not in the queue, so the unchanged length can only come from the limit.
    PlcVar extra = onceVar(3, "0", 1, 1, 5000);
    EXPECT_EQ(bound.driver.addListOnceReadVar(&extra, 0), 1024) << "dropped when full";
    PlcVar waiting = onceVar(3, "0", 1, 1, 7);
    EXPECT_EQ(bound.driver.addListOnceReadVar(&waiting, 0), 1024) << "already waiting anyway";

    // Equal to an entry that waits and added to a full queue, so this one call passes both checks
    // that mode 1 leaves out.
    PlcVar raw = onceVar(3, "0", 1, 1, 7);
    EXPECT_EQ(bound.driver.addListOnceReadVar(&raw, 1), 1025) << "mode 1: no search, no limit";
}

// With one register per piece, five registers need five places and only two are left. The pieces
// at 0 and 2 are queued, the other three are dropped, and nothing is taken back. The returned 1024
// does not tell the caller that the request is incomplete.
TEST(OnceRead, PartlyQueuedRequestKeepsItsEarlierPiecesWhenTheQueueFills) {
    BoundDriver bound(makeComInfo(1, 4));
    for (int i = 0; i < 1022; ++i) {
        PlcVar var = onceVar(3, "0", 1, 1, i);
        bound.driver.addListOnceReadVar(&var, 0);
    }
    // Requester 2 sets these pieces apart from the 1022 already waiting, the first of which has
    // the same address.
    PlcVar var = onceVar(3, "0", 5, 2, 0);
    EXPECT_EQ(bound.driver.addListOnceReadVar(&var, 0), 1024);
    EXPECT_EQ(piecesOf(bound.driver.onceReadVarList.mid(1022)),
              (std::vector<Piece>{{0, 1}, {2, 1}}));
}

TEST(OnceRead, ModeOneAppendsTheRecordUnchanged) {
    BoundDriver bound(makeComInfo(2, 4));
    // Mode 0 would refuse this text for a bit area and would cut 600 bits at a limit of 2. Mode 1
    // does neither, so the caller must supply a record that is ready to send.
    PlcVar var = onceVar(0, "no dot", 600);
    var.address = 3;
    var.station = 17;
    var.relayParam1 = 5;
    EXPECT_EQ(bound.driver.addListOnceReadVar(&var, 1), 1);
    EXPECT_EQ(bound.driver.addListOnceReadVar(&var, 1), 2) << "even when an equal entry waits";
    const PlcVar& queued = bound.driver.onceReadVarList.first();
    EXPECT_EQ(queued.address, 3);
    EXPECT_EQ(queued.count, 600);
    EXPECT_EQ(queued.station, 17);
    EXPECT_EQ(queued.relayParam1, 5);
    EXPECT_EQ(var.address, 3) << "the caller's record is not touched";
}

TEST(OnceRead, OtherModesTakeTheSearchingPath) {
    // Only the value 1 selects plain appending; any other mode, negative ones included, is cut and
    // searched like 0.
    for (int mode : {0, 2, -1, INT_MAX}) {
        BoundDriver bound(makeComInfo(64, 4));
        PlcVar var = onceVar(3, "0", 150);
        EXPECT_EQ(bound.driver.addListOnceReadVar(&var, mode), 3) << mode;
        PlcVar again = onceVar(3, "0", 150);  // the first record now holds its last piece
        EXPECT_EQ(bound.driver.addListOnceReadVar(&again, mode), 3) << mode;
    }
}

// ---------------------------------------------------------------- hostile input

TEST(OnceRead, NullRecordAndMissingSettingsQueueNothing) {
    // The null check comes before the mode is considered, so both paths are covered.
    BoundDriver bound(makeComInfo(64, 4));
    EXPECT_EQ(bound.driver.addListOnceReadVar(nullptr, 0), 0);
    EXPECT_EQ(bound.driver.addListOnceReadVar(nullptr, 1), 0);
    EXPECT_TRUE(bound.driver.onceReadVarList.isEmpty());

    // A driver without settings has no request limit or default station to work with. It refuses
    // in mode 1 as well, although that mode uses neither.
    Kestrovan_K7 unbound;
    PlcVar var = onceVar(3, "0", 2);
    EXPECT_EQ(unbound.addListOnceReadVar(&var, 0), 0);
    EXPECT_EQ(unbound.addListOnceReadVar(&var, 1), 0);
    EXPECT_TRUE(unbound.onceReadVarList.isEmpty());
}

struct HostileCase {
    int requestLimit;
    int areaType;
    const char* text;
    int count;
    int ownAddress;
    const char* why;
};

// Every piece stays within the request limit and at a non-negative address; the queue stays
// within its bound; the call returns.
TEST(OnceRead, HostileCountsAndAddressesGiveBoundedQueues) {
    // Several rows would need far more pieces than the queue takes, so the loop has to end at the
    // bound. Others start at the last usable number: "268435455.7" is bit 2147483647, and a
    // further step would overflow. With P at INT_MAX, even the step of P x 8 does not fit an int.
    const HostileCase cases[] = {
        {1, 3, "0", INT_MAX, 0, "register count near 2^31 with P = 1"},
        {1, 0, "0.0", INT_MAX, 0, "bit count near 2^31"},
        {10, 3, "0", INT_MIN, 0, "most negative count"},
        {10, 1, "0.3", -8, 0, "negative bit count"},
        {1, 3, "2147483647", 100, 0, "pieces past the largest address"},
        {1, 2, "268435455.7", 100, 0, "bit pieces past the largest bit number"},
        {INT_MAX, 3, "0", INT_MAX, 0, "no limit and the largest count"},
        {INT_MAX, 0, "0.0", INT_MAX, 0, "P x 8 bits would overflow an int"},
        {1, 9, "0", INT_MAX, INT_MAX, "other area at the largest own address"},
        {1, 9, "0", 10, INT_MIN, "other area at the most negative own address"},
    };
    for (const HostileCase& c : cases) {
        BoundDriver bound(makeComInfo(c.requestLimit, 4));
        PlcVar var = onceVar(c.areaType, c.text, c.count);
        var.address = c.ownAddress;
        const int result = bound.driver.addListOnceReadVar(&var, 0);
        const QList<PlcVar>& queue = bound.driver.onceReadVarList;
        EXPECT_EQ(result, queue.size()) << c.why;
        EXPECT_LE(queue.size(), 1024) << c.why;
        // Taken from the same function the program uses, so the check follows its treatment of
        // limits below 1.
        const int limit = k7::requestLimit(c.requestLimit);
        for (const PlcVar& piece : queue) {
            ASSERT_GE(piece.count, 0) << c.why;
            ASSERT_LE(piece.count, limit) << c.why;
            // Other area types start at the record's own address, which the last row makes
            // negative on purpose.
            if (c.areaType <= 5) {
                ASSERT_GE(piece.address, 0) << c.why;
            }
        }
        for (int i = 1; i < queue.size(); ++i) {
            // An address that wrapped would be smaller than the one before it. This holds for
            // negative starts too, where the check above does not apply.
            ASSERT_GT(queue.at(i).address, queue.at(i - 1).address)
                << "pieces ascend, never wrap: " << c.why;
        }
    }
}

// ---------------------------------------------------------------- the steps on their own

TEST(OnceReadSteps, PreparationAloneTouchesNoQueue) {
    PlcVar var = onceVar(1, "0.0", 600);
    QVector<k7::OncePiece> pieces;
    // First step: it parses the text, cuts the request and fills in the record, with limit 32,
    // single-station form and default station 4. No queue is passed, so it can be tested without a
    // driver.
    ASSERT_TRUE(k7::prepareOnceReadPieces(var, 32, false, 4, pieces));
    ASSERT_EQ(pieces.size(), 3);
    // The third piece begins after 2 x 32 bytes, at bit 512, and holds the remaining 75 - 64 = 11
    // bytes.
    EXPECT_EQ(pieces.at(2).address, 512);
    EXPECT_EQ(pieces.at(2).count, 11);
    EXPECT_EQ(var.address, 0) << "prepared start";
    EXPECT_EQ(var.count, 75) << "prepared unit count in bytes";

    k7::OnceReadQueue queue;
    // Second step: each piece is written into the record and the record is queued, which is why it
    // ends up holding the last piece. The two steps must run in this order with the same record.
    EXPECT_EQ(k7::enqueueOnceReadPieces(queue, var, pieces), 3);
    EXPECT_EQ(var.address, 512);
    EXPECT_EQ(var.count, 11);
}

}  // namespace
