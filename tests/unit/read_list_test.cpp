// Cyclic read list: host definitions cut into pieces, sorted and merged into request blocks,
// in single- and multi-station form.
#include "frame_test_support.h"
#include "vars/read_list.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

using k7test::BoundDriver;
using k7test::HostDefs;
using k7test::makeComInfo;
using k7test::Range;
using k7test::rangesOf;

// One host variable as the host would hand it over. For area types 0 to 2 the text reads
// "byte.bit" and the length counts bits, so "75.0" is bit 8 x 75 = 600. For the word areas the
// text is a byte offset and the length counts registers.
struct Def {
    int areaType;
    int station;
    const char* text;
    int length;
};

// The expected ranges read {area type, station, address, count}, with units that differ by area.
// Bit areas give the address as a bit number and the count in bytes, so {0, 9, 16, 2} is two bytes
// from bit 16. Word areas give a byte offset and a register count. The comparison is by position,
// so the order of the blocks is part of the expectation.
struct RebuildCase {
    int requestLimit;
    std::vector<Def> defs;
    std::vector<Range> blocks;
    const char* why;
};

// Builds a fresh driver for each call, so no block or counter carries over from one case to the
// next. The limit is passed on raw, because bringing 0 or a negative value up to 1 is the driver's
// work and under test here.
std::vector<Range> rebuild(int requestLimit, int multiStation, const std::vector<Def>& defs,
                           int* result = nullptr) {
    BoundDriver bound(makeComInfo(requestLimit, 9, multiStation));
    HostDefs host;
    for (const Def& d : defs) host.add(d.areaType, d.station, d.text, d.length);
    const int r = bound.driver.reCreatReadVarList(host.list());
    if (result != nullptr) *result = r;
    return rangesOf(bound.driver.readVarList);
}

// Default station 9 throughout; single-station form puts it on every block.
TEST(ReadList, SingleStationBlocks) {
    // Pieces are cut first and merged afterwards, and both steps show in the numbers. With P = 10,
    // 11 registers from byte 6 become 10 at byte 6 and 1 at 6 + 2 x 10 = 26. In a merge the new
    // count is piece address - block address + piece count: 10 - 0 + 4 = 14 bridges the gap, and 4
    // - 0 + 5 = 9 still fits in 10, whereas 20 - 0 + 5 = 25 does not and opens a block.
    const RebuildCase cases[] = {
        {10, {{3, 0, "0", 10}}, {{3, 9, 0, 10}}, "exactly P registers: one block"},
        {10, {{3, 0, "6", 11}}, {{3, 9, 6, 10}, {3, 9, 26, 1}},
         "P + 1 registers: the second piece starts 2 x P bytes on"},
        {100, {{3, 0, "0", 4}, {3, 0, "10", 4}}, {{3, 9, 0, 14}},
         "gap bridged; byte offset and register count add without doubling"},
        {100, {{3, 0, "0", 10}, {3, 0, "4", 2}}, {{3, 9, 0, 10}}, "a covered variable adds nothing"},
        {10, {{4, 0, "0", 5}, {4, 0, "4", 5}, {4, 0, "20", 5}}, {{4, 9, 0, 9}, {4, 9, 20, 5}},
         "a block grows while within P and a piece beyond P opens the next"},
        {64, {{0, 0, "0.3", 5}}, {{0, 9, 0, 1}}, "bits 3..7: one byte from bit 0"},
        {64, {{0, 0, "0.3", 6}}, {{0, 9, 0, 2}}, "bits 3..8 spill into a second byte"},
        {64, {{0, 0, "0.3", 0}}, {{0, 9, 0, 1}}, "an empty bit piece off a byte boundary covers its byte"},
        {64, {{0, 0, "1.0", 0}}, {{0, 9, 8, 0}}, "an empty bit piece on a byte boundary covers none"},
        {64, {{1, 0, "0.0", 16}, {1, 0, "75.0", 8}}, {{1, 9, 0, 2}, {1, 9, 600, 1}},
         "bits 0 and 600 lie more than P x 8 bits apart"},
        {4, {{2, 0, "0.3", 32}}, {{2, 9, 0, 5}},
         "P x 8 bits off a byte boundary need P + 1 bytes"},
        {2, {{0, 0, "0.0", 40}}, {{0, 9, 0, 2}, {0, 9, 16, 2}, {0, 9, 32, 1}},
         "bit variable cut every P x 8 bits"},
        {10,
         {{4, 0, "10", 1}, {0, 0, "1.0", 8}, {3, 0, "100", 1}, {3, 0, "0", 1}, {2, 0, "0.0", 1}},
         {{0, 9, 8, 1}, {2, 9, 0, 1}, {3, 9, 0, 1}, {3, 9, 100, 1}, {4, 9, 10, 1}},
         "ordered by area type, then address, whatever the host order"},
        {10, {{3, 7, "0", 1}, {3, 8, "2", 1}}, {{3, 9, 0, 3}},
         "host stations are ignored: one device, one block"},
        {10, {{3, 0, "4", 0}}, {{3, 9, 4, 0}}, "length 0 still gives a piece of count 0"},
        {100, {{3, 0, "0", 0}, {3, 0, "10", 2}}, {{3, 9, 0, 12}},
         "the empty piece opens the block the next one extends"},
        {10, {{6, 0, "0", 1}, {200, 0, "0", 1}, {3, 0, "2", 1}}, {{3, 9, 2, 1}},
         "area types above 5 are left out"},
        {10, {{0, 0, "12", 8}, {1, 0, "1.0", 8}}, {{1, 9, 8, 1}},
         "a bit text without a dot is left out, the rest still built"},
        {10, {{3, 0, "abc", 2}}, {{3, 9, 0, 2}}, "a word text that is no number polls address 0"},
        {10, {{3, 0, "-4", 2}, {3, 0, "2", 1}}, {{3, 9, 2, 1}}, "negative address is left out"},
        {0, {{3, 0, "0", 3}}, {{3, 9, 0, 1}, {3, 9, 2, 1}, {3, 9, 4, 1}},
         "P of 0 is taken as 1: no division by zero"},
        {-5, {{0, 0, "0.0", 16}}, {{0, 9, 0, 1}, {0, 9, 8, 1}}, "negative P is taken as 1"},
        {INT_MIN, {{4, 0, "0", 2}}, {{4, 9, 0, 1}, {4, 9, 2, 1}}, "most negative P is taken as 1"},
    };
    for (const RebuildCase& c : cases) {
        // Starts at a value the single-station form is not expected to return, so a result that
        // was never filled in can't pass for 0.
        int result = -1;
        // This call also fills result, so it has to stay ahead of the check on the return value.
        EXPECT_EQ(rebuild(c.requestLimit, 0, c.defs, &result), c.blocks) << c.why;
        EXPECT_EQ(result, 0) << "single-station form returns 0: " << c.why;
    }
}

TEST(ReadList, MultiStationBlocks) {
    // Here the host's station is kept and forms a group together with the area type, and merging
    // stays inside a group. The cut of area type 7 advances the address by P itself, 10, 12, 14
    // for P = 2, while area type 3 advances by 2 x P, 0 and 2 for P = 1. The three pieces of type
    // 7 stay apart because 12 - 10 + 2 = 4 is over the limit of 2.
    const RebuildCase cases[] = {
        {64, {{0, 1, "0.3", 5}, {0, 2, "0.3", 5}}, {{0, 1, 0, 1}, {0, 2, 0, 1}},
         "same bits at two stations: one block per station"},
        {100, {{3, 255, "0", 2}, {4, 0, "4", 2}}, {{3, 255, 0, 2}, {4, 0, 4, 2}},
         "station 255 of one area and station 0 of the next are separate groups"},
        {100, {{2, 255, "0.0", 8}, {3, 0, "0", 2}}, {{2, 255, 0, 1}, {3, 0, 0, 2}},
         "a bit group never merges with a word group"},
        {100, {{4, 1, "0", 2}, {3, 2, "0", 1}, {4, 1, "20", 2}}, {{4, 1, 0, 22}, {3, 2, 0, 1}},
         "groups in order of first appearance, each merged in address order"},
        {100, {{3, 1, "0", 4}, {3, 1, "10", 4}}, {{3, 1, 0, 14}}, "same merge arithmetic as single"},
        {100, {{3, 1, "10", 2}, {3, 1, "0", 0}}, {{3, 1, 10, 2}}, "length 0 gives no piece"},
        {2, {{7, 1, "10", 5}}, {{7, 1, 10, 2}, {7, 1, 12, 2}, {7, 1, 14, 1}},
         "area types above 5 take part, cut every P and merged as words"},
        {10, {{1, 3, "0.0", 8}, {1, 3, "0.0", 8}}, {{1, 3, 0, 1}}, "duplicate variable: one block"},
        {0, {{3, 1, "0", 2}}, {{3, 1, 0, 1}, {3, 1, 2, 1}}, "P of 0 is taken as 1"},
        {10, {{0, 1, "5", 8}, {3, 1, "-2", 1}, {3, 1, "2", 1}}, {{3, 1, 2, 1}},
         "unusable address texts are left out"},
    };
    for (const RebuildCase& c : cases) {
        int result = -1;
        const std::vector<Range> blocks = rebuild(c.requestLimit, 1, c.defs, &result);
        EXPECT_EQ(blocks, c.blocks) << c.why;
        // The return value means something else in this form: the number of blocks, where the
        // single-station form gives 0 even after building some.
        EXPECT_EQ(result, static_cast<int>(c.blocks.size()))
            << "multi-station form returns the block count: " << c.why;
    }
}

TEST(ReadList, BlocksCarryTheFixedFieldsAndTheOpeningVariable) {
    BoundDriver bound(makeComInfo(100, 4));
    // Set after construction but before the rebuild, which copies both values into the blocks it
    // creates.
    bound.info.relayMode = 1;
    bound.info.linkId = 6;
    HostDefs host;
    // The two variables merge into one block with count 12 - 10 + 2 = 4. Their different names
    // show whose name and address text the block keeps.
    host.add(3, 0, "10", 2, "first").add(3, 0, "12", 2, "second");
    bound.driver.reCreatReadVarList(host.list());
    // Must stop the test on failure, since first() on an empty QList is not allowed.
    ASSERT_EQ(bound.driver.readVarList.size(), 1);
    const PlcVar& block = bound.driver.readVarList.first();
    EXPECT_EQ(block.requesterId, 0);
    // The block starts with -1 as its request id, not with the 0 that requesterId gets.
    EXPECT_EQ(block.requestId, -1);
    EXPECT_EQ(block.accessMode, 0);
    EXPECT_EQ(block.relayMode, 1);
    EXPECT_EQ(block.linkId, 6);
    EXPECT_EQ(block.relayParam1, 0);
    EXPECT_EQ(block.relayParam2, 0);
    EXPECT_TRUE(block.data.isEmpty());
    EXPECT_EQ(block.name, QStringLiteral("first"));
    EXPECT_EQ(block.addressText, QStringLiteral("10"));
    // The host gave station 0; the 4 is the default station from the settings.
    EXPECT_EQ(block.station, 4);
    EXPECT_EQ(block.count, 4);
}

// The opener is the name of the variable the merged block is expected to carry.
struct SameAddressCase {
    int multiStation;
    const char* opener;
    const char* why;
};

TEST(ReadList, WhichOfTwoPiecesAtOneAddressOpensTheBlock) {
    const SameAddressCase cases[] = {
        {0, "first", "single-station form: the one added first"},
        {1, "second", "multi-station form: the one added last"},
    };
    for (const SameAddressCase& c : cases) {
        BoundDriver bound(makeComInfo(100, 1, c.multiStation));
        HostDefs host;
        // Both pieces have the same area, station, address and length, so the merged range is the
        // same whichever comes first. The name is what reveals the order, and code that relies on
        // a block's name has to allow for the difference between the forms.
        host.add(3, 1, "0", 2, "first").add(3, 1, "0", 2, "second");
        bound.driver.reCreatReadVarList(host.list());
        ASSERT_EQ(bound.driver.readVarList.size(), 1) << c.why;
        EXPECT_EQ(bound.driver.readVarList.first().name, QString::fromLatin1(c.opener)) << c.why;
    }
}

TEST(ReadList, RebuildStartsACycleAndReplacesTheList) {
    BoundDriver bound(makeComInfo(10));
    PlcVar extra = k7test::makeVar(3, 1, 500, 1);
    // The return value is the length of the list after the append.
    EXPECT_EQ(bound.driver.addListReadVar(&extra), 1);
    // Both fields get values other than 0 so that their reset by the rebuild is visible.
    bound.info.cycleComplete = 1;
    bound.driver.cycleReplyCount = 7;
    HostDefs host;
    host.add(3, 0, "0", 2);
    bound.driver.reCreatReadVarList(host.list());
    // Station 1 is the default of the settings, as the host definition carries station 0.
    EXPECT_EQ(rangesOf(bound.driver.readVarList), (std::vector<Range>{{3, 1, 0, 2}}))
        << "a block added by hand is dropped by the rebuild";
    EXPECT_EQ(bound.info.cycleComplete, 0);
    EXPECT_EQ(bound.driver.cycleReplyCount, 0);

    // A second rebuild from the same host list must replace the blocks; appending would give the
    // range twice.
    const std::vector<Range> first = rangesOf(bound.driver.readVarList);
    bound.driver.reCreatReadVarList(host.list());
    EXPECT_EQ(rangesOf(bound.driver.readVarList), first) << "same host list, same blocks";
}

TEST(ReadList, EmptyHostListEmptiesTheListAndLeavesTheCycleAlone) {
    BoundDriver bound(makeComInfo(10));
    PlcVar extra = k7test::makeVar(3, 1, 500, 1);
    bound.driver.addListReadVar(&extra);
    // Same starting values as in the test before, but here they have to survive: with no variables
    // the list is cleared, yet no new cycle begins.
    bound.info.cycleComplete = 1;
    bound.driver.cycleReplyCount = 7;
    QList<ReadVarDef*> empty;
    EXPECT_EQ(bound.driver.reCreatReadVarList(&empty), 0);
    EXPECT_TRUE(bound.driver.readVarList.isEmpty());
    EXPECT_EQ(bound.info.cycleComplete, 1);
    EXPECT_EQ(bound.driver.cycleReplyCount, 7);
}

TEST(ReadList, AddListReadVarAppendsAnUnchangedCopy) {
    BoundDriver bound(makeComInfo(10));
    // Values that a rebuild would change: bit 5 is off a byte boundary and 1000 is far beyond the
    // limit of 10. Appending by hand bypasses alignment, cutting and merging, so the caller
    // answers for the range.
    PlcVar var = k7test::makeVar(0, 3, 5, 1000, QByteArray("xy"));
    var.name = QStringLiteral("raw");
    EXPECT_EQ(bound.driver.addListReadVar(&var), 1);
    // The same pointer is added twice and gives two entries.
    EXPECT_EQ(bound.driver.addListReadVar(&var), 2) << "no de-duplication";
    const PlcVar& copy = bound.driver.readVarList.last();
    EXPECT_EQ(copy.address, 5) << "not aligned";
    EXPECT_EQ(copy.count, 1000) << "not cut";
    EXPECT_EQ(copy.name, QStringLiteral("raw"));
    EXPECT_EQ(copy.data, QByteArray("xy"));
}

// ---------------------------------------------------------------- hostile input

TEST(ReadList, NullPointersAndMissingSettingsChangeNothing) {
    // Here the settings are present and the argument is null; further down it is the other way
    // round, so each guard is tested by itself.
    BoundDriver bound(makeComInfo(10));
    EXPECT_EQ(bound.driver.addListReadVar(nullptr), 0);
    EXPECT_EQ(bound.driver.reCreatReadVarList(nullptr), 0);
    EXPECT_TRUE(bound.driver.readVarList.isEmpty());

    // A driver without BoundDriver has no settings attached. It must refuse valid arguments with 0
    // and leave its list empty.
    Kestrovan_K7 unbound;
    PlcVar var = k7test::makeVar(3, 1, 0, 1);
    HostDefs host;
    host.add(3, 0, "0", 2);
    EXPECT_EQ(unbound.addListReadVar(&var), 0);
    EXPECT_EQ(unbound.reCreatReadVarList(host.list()), 0);
    EXPECT_TRUE(unbound.readVarList.isEmpty());
}

TEST(ReadList, NullEntriesOfTheHostListAreSkipped) {
    for (int multi : {0, 1}) {
        BoundDriver bound(makeComInfo(10, 1, multi));
        HostDefs host;
        // Null entries stand at the front, in the middle and at the end. The two real variables
        // around the middle one still merge, as 2 - 0 + 2 = 4 is within 10.
        host.addNull().add(3, 1, "0", 2).addNull().add(3, 1, "2", 2).addNull();
        bound.driver.reCreatReadVarList(host.list());
        EXPECT_EQ(rangesOf(bound.driver.readVarList), (std::vector<Range>{{3, 1, 0, 4}}))
            << "multiStation " << multi;
    }
}

// No expected blocks are listed, as these inputs are checked against bounds and not against exact
// ranges. A definition that yields no block at all also passes.
struct HostileDefCase {
    int requestLimit;
    Def def;
    const char* why;
};

// Whatever the host hands in, the blocks stay within the request limit, never start at a
// negative address, and their number stays within the input bound.
TEST(ReadList, HostileDefinitionsGiveBoundedBlocks) {
    // The texts sit at the edge of int: 268435455.7 is bit 8 x 268435455 + 7 = 2147483647, which
    // is INT_MAX, so a further piece would lie beyond it.
    const HostileDefCase cases[] = {
        {1, {3, 1, "0", INT_MAX}, "register length near 2^31 with P = 1"},
        {1, {0, 1, "0.0", INT_MAX}, "bit length near 2^31"},
        {10, {3, 1, "0", -5}, "negative length"},
        {10, {1, 1, "0.3", INT_MIN}, "most negative bit length"},
        {4, {3, 1, "2147483647", 100}, "pieces past the largest address"},
        {4, {1, 1, "268435455.7", 100}, "bit pieces past the largest bit number"},
        {INT_MAX, {3, 1, "0", INT_MAX}, "no limit and the largest length"},
        {INT_MAX, {0, 1, "0.0", INT_MAX}, "P x 8 bits would overflow an int"},
        {1, {7, 1, "0", INT_MAX}, "other area type, multi-station form cuts it too"},
    };
    for (int multi : {0, 1}) {
        for (const HostileDefCase& c : cases) {
            BoundDriver bound(makeComInfo(c.requestLimit, 1, multi));
            HostDefs host;
            host.add(c.def.areaType, c.def.station, c.def.text, c.def.length);
            bound.driver.reCreatReadVarList(host.list());
            const QList<PlcVar>& blocks = bound.driver.readVarList;
            // Takes the limit from the driver's own function, so the check follows the value used
            // for cutting and not the raw setting.
            const int limit = k7::requestLimit(c.requestLimit);
            // Without this cap a length near 2^31 with P = 1 would ask for about two thousand
            // million blocks.
            EXPECT_LE(blocks.size(), k7::kMaxUnits) << c.why;
            for (const PlcVar& b : blocks) {
                // ASSERT leaves the test at the first bad block, which avoids a message for each
                // of possibly thousands of them.
                ASSERT_GE(b.address, 0) << c.why << " multi " << multi;
                ASSERT_GE(b.count, 0) << c.why << " multi " << multi;
                // The extra 1 is for bit blocks: P x 8 bits that begin off a byte boundary touch P
                // + 1 bytes, as 32 bits from bit 3 touch 5.
                ASSERT_LE(b.count, limit + 1) << c.why << " multi " << multi;
                ASSERT_LE(b.count, k7::kMaxUnits + 1) << c.why << " multi " << multi;
            }
        }
    }
}

// ---------------------------------------------------------------- the steps on their own

TEST(ReadListSteps, SortKeepsEqualAddressesInTheirOrder) {
    QList<PlcVar> pieces;
    const int addresses[] = {30, 10, 20, 10, 0, 10};
    for (int i = 0; i < 6; ++i) {
        PlcVar p = k7test::makeVar(3, 1, addresses[i], 1);
        // The requester id serves as a tag with the input position, so entries with equal
        // addresses can be told apart after sorting.
        p.requesterId = i;
        pieces.append(p);
    }
    k7::SortByAddress(pieces);
    std::vector<int> order;
    for (const PlcVar& p : pieces) order.push_back(p.requesterId);
    // Address 0 came in at position 4, the three entries at 10 at positions 1, 3 and 5, then 20 at
    // 2 and 30 at 0. An unstable sort could swap 1, 3 and 5, and with them the variable that opens
    // a block.
    EXPECT_EQ(order, (std::vector<int>{4, 1, 3, 5, 2, 0}));
}

TEST(ReadListSteps, MergesContinueTheRunningBlockCount) {
    QList<PlcVar> words;
    words.append(k7test::makeVar(3, 1, 0, 2));
    words.append(k7test::makeVar(3, 1, 100, 2));
    QList<PlcVar> blocks;
    // The third argument is the count so far, not the size of the list, which is still empty: 3
    // plus two new blocks gives 5. The pieces stay apart because 100 - 0 + 2 is over 10.
    EXPECT_EQ(k7::MergeWordBlocks(words, 10, 3, blocks), 5);
    QList<PlcVar> bits;
    bits.append(k7test::makeVar(0, 1, 3, 5));
    // The bit merge takes its limit in bits, so 80 stands for 10 bytes. It carries on from the 5
    // returned above and appends to the same list, leaving the word blocks in place.
    EXPECT_EQ(k7::MergeBitBlocks(bits, 80, 5, blocks), 6);
    EXPECT_EQ(rangesOf(blocks), (std::vector<Range>{{3, 1, 0, 2}, {3, 1, 100, 2}, {0, 1, 0, 1}}));
}

}  // namespace
