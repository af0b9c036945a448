// No reply, exception replies and damaged replies end in their result codes after exactly
// retryLimit resends.
#include "loop_fixture.h"

#include <ostream>

namespace k7test {
namespace {

enum class Kind { CyclicRead, OneShotRead, Write };

struct FailureCase {
    const char* name;
    k7host::SimFaults faults;
    Kind kind;
    int requesterId;  // of the one-shot read (writes carry 2, cyclic blocks 0)
    int retryLimit;
    // The base code of the failure (41 no reply, 71 length mismatch, 11 CRC) plus the requesterId
    // when that lies in 0..11: a silent station gives requester 3 the code 44, while requester 12
    // stays at 41.
    int finalCode;
    const char* why;
};

k7host::SimFaults silentStation(int station) {
    k7host::SimFaults f;
    f.silentStations = {station};
    return f;
}

// Both ends belong to the range. The write case refuses register 11 alone, and the write of
// registers 10 and 11 still meets it.
k7host::SimFaults exceptionAt(int first, int last) {
    k7host::SimFaults f;
    f.exceptionRanges = {{first, last}};
    return f;
}

// A rate of 1.0 damages every reply, so no resend can succeed and the number of tries depends on
// retryLimit alone.
k7host::SimFaults corruptEvery(k7host::SimCorruption kind) {
    k7host::SimFaults f;
    f.corruptRate = 1.0;
    f.corruptionKind = kind;
    return f;
}

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.why; }

class Failures : public LoopFixture, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(Failures, EndInTheirCodeAfterRetryLimitResends) {
    const FailureCase& c = GetParam();
    startDevice(c.faults);
    startDriver(/*multiStation=*/1, c.retryLimit);
    // The request under test goes to station 5 at register 10; nothing else is queued.
    if (c.kind == Kind::CyclicRead) setReadList({{3, 5, "20", 2}});
    if (c.kind == Kind::OneShotRead) {
        ASSERT_GT(queueOnceRead(3, 5, "20", 2, c.requesterId, 9), 0);
    }
    if (c.kind == Kind::Write) {
        ASSERT_GT(setValues(3, 5, "20", {1, 2}, 9), 0);
    }

    // Code 0 marks a failed try that will be resent, so the first other code ends the run. The cap
    // of retryLimit + 1 exchanges makes a driver that resends once too often end on code 0, and
    // runUntil then returns false.
    ASSERT_TRUE(runUntil([&] { return !exchanges().empty() && exchanges().back().resultCode != 0; },
                         static_cast<std::uint64_t>(c.retryLimit) + 1));
    const auto all = exchanges();
    // With retryLimit 2 the log must hold three exchanges with the codes 0, 0, 41. The exact size
    // also keeps the indexing below within bounds.
    ASSERT_EQ(static_cast<int>(all.size()), c.retryLimit + 1) << c.why;
    for (int i = 0; i < c.retryLimit; ++i) EXPECT_EQ(all[i].resultCode, 0) << c.why << ", try " << i;
    // Starts at 1 because entry 0 is the first try, not a resend.
    for (int i = 1; i <= c.retryLimit; ++i) EXPECT_TRUE(all[i].resend) << c.why;
    EXPECT_EQ(all.back().resultCode, c.finalCode) << c.why;
    // The device keeps its own count, including requests it leaves unanswered, so this shows that
    // each try really went out on the line.
    EXPECT_EQ(sim->device().counters().requests.load(), static_cast<std::uint64_t>(c.retryLimit) + 1)
        << c.why;
    if (c.kind == Kind::OneShotRead) {
        const auto done = callbacks();
        // Exactly one callback: the tries that were resent must not be reported to the requester,
        // only the final outcome.
        ASSERT_EQ(done.size(), 1u) << c.why;
        EXPECT_EQ(done[0].requesterId, c.requesterId);
        EXPECT_EQ(done[0].state, 2) << "a one-shot read that failed for good is reported failed";
    }
}

const FailureCase kFailureCases[] = {
    {"SilentCyclic", silentStation(5), Kind::CyclicRead, 0, 2, 41, "no reply to a poll"},
    {"SilentOneShot", silentStation(5), Kind::OneShotRead, 3, 1, 44, "no reply, requester 3 adds 3"},
    {"SilentOneShotHighRequester", silentStation(5), Kind::OneShotRead, 12, 1, 41,
     "requester 12 is outside 0..11 and adds nothing"},
    {"SilentWrite", silentStation(5), Kind::Write, 2, 0, 43, "retryLimit 0: the first failure is final"},
    {"ExceptionCyclic", exceptionAt(10, 10), Kind::CyclicRead, 0, 2, 71,
     "a 5-byte exception reply to a 9-byte read is a length mismatch"},
    {"ExceptionWrite", exceptionAt(11, 11), Kind::Write, 2, 1, 73,
     "the exception also answers a write that touches the range"},
    {"ExceptionOneShot", exceptionAt(0, 65535), Kind::OneShotRead, 5, 3, 76, "every address refused"},
    {"FlippedByteCyclic", corruptEvery(k7host::SimCorruption::FlipByte), Kind::CyclicRead, 0, 3, 11,
     "a damaged byte fails the CRC"},
    {"CutShortCyclic", corruptEvery(k7host::SimCorruption::CutShort), Kind::CyclicRead, 0, 1, 71,
     "a reply one byte short is a length mismatch"},
};

INSTANTIATE_TEST_SUITE_P(NoReplyAndBadReplies, Failures, ::testing::ValuesIn(kFailureCases),
                         [](const ::testing::TestParamInfo<FailureCase>& i) { return std::string(i.param.name); });

// Time-outs of a tenth of a second and more wait in the blocking read itself; the rest of a
// time-out that is not whole tenths is waited out with poll.
class LongReplyTimeouts : public LoopFixture, public ::testing::WithParamInterface<int> {};

TEST_P(LongReplyTimeouts, GoodRepliesArriveAndSilenceEndsInNoReply) {
    const int timeoutUs = GetParam();
    startDevice(silentStation(5));
    // With retryLimit 0 each silence is final at once, so no resend slips between the two stations
    // and their exchanges alternate 1, 5, 1, 5.
    startDriver(/*multiStation=*/1, /*retryLimit=*/0, 32, timeoutUs);
    setReadList({{3, 1, "20", 2}, {3, 5, "20", 2}});
    // Four exchanges are two rounds of the list. The second round shows that a time-out on station
    // 5 leaves the line usable for station 1.
    ASSERT_TRUE(runUntil([&] { return exchanges().size() >= 4; }, 4));
    const auto all = exchanges();
    EXPECT_EQ(all[0].resultCode, 1) << "station 1 answers";
    EXPECT_EQ(all[1].resultCode, 41) << "station 5 is silent: no reply within the time-out";
    EXPECT_EQ(all[2].resultCode, 1);
    EXPECT_EQ(all[3].resultCode, 41);
}

// 100000 us is exactly one tenth of a second; 250000 us is two tenths with 50000 us left over for
// poll, so both ways of waiting are covered.
INSTANTIATE_TEST_SUITE_P(BlockingRead, LongReplyTimeouts, ::testing::Values(100000, 250000));

}  // namespace
}  // namespace k7test
