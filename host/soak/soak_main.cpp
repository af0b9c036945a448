// k7soak: the driver, opened by path as the panel runtime opens it, runs k7host's exchange
// loop against the simulated device on a pseudo-terminal with faults injected, while host
// threads write and read once; every exchange is checked against the device. Prints the
// counts and exits 1 on any violation, 2 when it cannot start.
#include "driver/driver_api.h"
#include "line/serial_line.h"
#include "loop/exchange_loop.h"
#include "sim/sim_runner.h"
#include "soak/soak_accounting.h"
#include "soak/soak_checker.h"
#include "soak/soak_device_tap.h"
#include "soak/soak_log.h"
#include "soak/soak_plan.h"
#include "soak/soak_traffic.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

using namespace k7soak;

struct Options {
    int seconds = 60;
    std::uint64_t seed = 7;
    int timeoutMs = 40;
    int delayMs = 6;
    bool lateReplies = false;
    int stallSeconds = 20;
    std::string driver = K7_SOAK_DRIVER;
    TrafficRates rates;
};

void usage() {
    std::fprintf(stderr,
                 "usage: k7soak [--seconds N] [--seed S] [--timeout-ms MS] [--delay-ms MS]\n"
                 "              [--writers N] [--once-readers N] [--write-interval-us US]\n"
                 "              [--once-interval-us US] [--stall-seconds N] [--driver PATH]\n"
                 "              [--late-replies]  (replies held back past the time-out: the soak\n"
                 "                                 must then fail, a check of the checker)\n");
}

// Accepts text only when all of it is one decimal number within low and high: "12x" stops at the x
// and an empty text converts nothing, so both fail. errno is cleared first because strtoll sets it
// on overflow but does not reset it on success. On failure out is left untouched.
bool parseInt(const char* text, long long low, long long high, long long* out) {
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    if (errno || end == text || *end || v < low || v > high) return false;
    *out = v;
    return true;
}

// Fills o from the command line, leaving the default of every option not given. Help and a bad
// option both return false, so either way main prints the usage text and exits with 2.
bool parseOptions(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") return false;
        if (arg == "--late-replies") {
            o->lateReplies = true;
            continue;
        }
        // The options from here on take a value, so one that ends the command line without it is
        // refused.
        if (i + 1 >= argc) return false;
        const char* value = argv[++i];
        long long v = 0;
        // Runs only after the name before it in the condition has matched. A number out of range
        // makes that condition false, and the chain then falls through to the final else, which
        // reports the option together with its value.
        auto number = [&](long long low, long long high) { return parseInt(value, low, high, &v); };
        if (arg == "--seconds" && number(1, 7 * 24 * 3600))
            o->seconds = static_cast<int>(v);
        else if (arg == "--seed" && number(1, 1LL << 62))
            o->seed = static_cast<std::uint64_t>(v);
        else if (arg == "--timeout-ms" && number(5, 10000))
            o->timeoutMs = static_cast<int>(v);
        else if (arg == "--delay-ms" && number(0, 10000))
            o->delayMs = static_cast<int>(v);
        else if (arg == "--stall-seconds" && number(1, 3600))
            o->stallSeconds = static_cast<int>(v);
        else if (arg == "--writers" && number(0, 16))
            o->rates.writers = static_cast<int>(v);
        else if (arg == "--once-readers" && number(0, 16))
            o->rates.onceReaders = static_cast<int>(v);
        else if (arg == "--write-interval-us" && number(0, 10000000))
            o->rates.writeIntervalUs = static_cast<int>(v);
        else if (arg == "--once-interval-us" && number(0, 10000000))
            o->rates.onceIntervalUs = static_cast<int>(v);
        else if (arg == "--driver")
            o->driver = value;
        else {
            std::fprintf(stderr, "k7soak: bad option or value: %s %s\n", arg.c_str(), value);
            return false;
        }
    }
    // A reply later than the time-out would arrive during the next exchange, where Modbus RTU
    // cannot tell it from the reply to that request.
    // --late-replies lifts the bound on purpose: a check that the soak then reports them.
    if (!o->lateReplies && o->delayMs * 2 > o->timeoutMs) {
        // With a time-out of 40, a delay of 21 doubles to 42 and is refused, while the default 6
        // doubles to 12 and passes.
        std::fprintf(stderr, "k7soak: --delay-ms must stay below half of --timeout-ms\n");
        return false;
    }
    return true;
}

// The callback signature has no room for an object pointer, so the checker is reached through this
// global. It is set before the callback is registered and cleared once the loop thread has been
// joined.
SoakChecker* gChecker = nullptr;

void hostCallback(int tag, int requesterId, int requestId, int state) {
    if (gChecker) gChecker->onCallback(tag, requesterId, requestId, state);
}

// Prints one summary row. The writes flag adds the two counts that are shown for writes alone, and
// doneName is the word for success, so both kinds of request share the layout.
void printRequests(const char* what, const RequestCounts& c, const char* doneName, bool writes) {
    std::printf("%-14s queued %llu, %s %llu, reported failed %llu", what,
                static_cast<unsigned long long>(c.queued), doneName,
                static_cast<unsigned long long>(c.done), static_cast<unsigned long long>(c.failed));
    if (writes)
        std::printf(" (of them carried out by the device anyway %llu)",
                    static_cast<unsigned long long>(c.failedApplied));
    std::printf(", purged after a final failure %llu", static_cast<unsigned long long>(c.purged));
    if (writes) std::printf(", superseded %llu", static_cast<unsigned long long>(c.superseded));
    std::printf(", refused %llu, lost %llu, stuck %llu\n",
                static_cast<unsigned long long>(c.refused), static_cast<unsigned long long>(c.lost),
                static_cast<unsigned long long>(c.stuck));
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    if (!parseOptions(argc, argv, &opt)) {
        usage();
        return 2;
    }
    // One plan feeds the device's faults, the driver's settings, the polled variables and the host
    // traffic, so all of them follow from the seed and the delay.
    const SoakPlan plan = makePlan(opt.seed, opt.delayMs);

    k7host::SimThread sim(plan.faults);
    std::string error;
    if (!sim.start(&error)) {
        std::fprintf(stderr, "k7soak: %s\n", error.c_str());
        return 2;
    }
    DeviceTap tap;
    // Attached before the loop exists, so the first request is already recorded. A request that
    // went by unrecorded would leave the checker waiting for its event.
    tap.attach(sim.device());

    k7host::DriverLibrary library;
    if (!library.load(opt.driver, &error)) {
        std::fprintf(stderr, "k7soak: %s\n", error.c_str());
        return 2;
    }
    const k7host::DriverApi& api = library.api();
    k7host::SerialLine line;
    k7host::LineSettings settings;
    settings.device = sim.linePath();
    settings.gapUs = 0;
    // Milliseconds to microseconds: 40 becomes 40000, and the largest accepted time-out, 10000,
    // becomes 10000000, which still fits an int.
    settings.replyTimeoutUs = opt.timeoutMs * 1000;
    if (!line.open(settings, &error)) {
        std::fprintf(stderr, "k7soak: %s\n", error.c_str());
        return 2;
    }

    // The braces zero the fields that are not set below.
    ComInfo info{};
    info.maxRequestLength = plan.maxRequestLength;
    info.defaultStation = 1;
    info.retryLimit = plan.retryLimit;
    info.multiStation = 1;
    info.writeMode = 2;
    info.callbackTag = plan.callbackTag;
    api.SetComInfo(&info);

    SoakLog log;
    // The checker keeps references to api, log and tap, so these are declared before it and
    // outlive it. It gets the same callback tag as the driver.
    SoakChecker checker(api, log, tap, plan.callbackTag);
    gChecker = &checker;
    api.RegistCallBackFuncIntf(&hostCallback, 0);

    // Sized once and never grown, because defList holds pointers to the elements and a
    // reallocation would leave them dangling. Both live until main returns, after the loop has
    // ended.
    std::vector<ReadVarDef> defs(plan.readList.size());
    QList<ReadVarDef*> defList;
    for (size_t i = 0; i < plan.readList.size(); ++i) {
        const PolledVariable& v = plan.readList[i];
        defs[i].areaType = static_cast<quint8>(v.areaType);
        defs[i].station = static_cast<quint8>(v.station);
        defs[i].addressText = addressText(v.areaType, v.first);
        defs[i].name = QStringLiteral("v%1").arg(i);
        defs[i].length = v.length;
        defList.append(&defs[i]);
    }
    api.ReCreatReadVarList(&defList);

    k7host::ExchangeStats stats;
    k7host::ExchangeLoop loop(api, line, stats);
    k7host::LoopLimits limits;
    limits.idlePauseUs = 1000;
    loop.setLimits(limits);
    // Observer and start tick must be in place before loop.start(): begin writes exchangeStart_
    // without a lock, and the first exchange needs a start time.
    loop.setObserver(&checker);
    checker.begin();
    loop.start();

    Traffic traffic(api, log, plan, opt.seed);
    traffic.start(opt.rates);

    // The loop must keep making progress; the slowest exchange is a silent station's.
    using Clock = std::chrono::steady_clock;
    // A steady clock keeps changes of the system time from shortening the run or faking a stall.
    const auto end = Clock::now() + std::chrono::seconds(opt.seconds);
    auto lastProgress = Clock::now();
    auto lastReport = Clock::now();
    std::uint64_t lastExchanges = 0;
    bool stalled = false;
    while (Clock::now() < end && !checker.aborted()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const std::uint64_t n = stats.exchanges();
        // Progress means that the exchange count changed since the last look, 200 ms earlier. With
        // the default limit of 20 s, a count that stays the same for longer than that ends the run
        // with a violation.
        if (n != lastExchanges) {
            lastExchanges = n;
            lastProgress = Clock::now();
        } else if (Clock::now() - lastProgress > std::chrono::seconds(opt.stallSeconds)) {
            checker.violation("the exchange loop made no progress for " +
                              std::to_string(opt.stallSeconds) + " s");
            // Remembered so that the drain is skipped below: the queues empty through exchanges,
            // and waiting on a stuck loop would only add a second time-out.
            stalled = true;
            break;
        }
        // Goes to stderr, which leaves stdout to the final summary.
        if (Clock::now() - lastReport >= std::chrono::seconds(60)) {
            lastReport = Clock::now();
            const CheckCounts c = checker.counts();
            std::fprintf(stderr, "k7soak: %llu exchanges, %llu values checked, %llu violations\n",
                         static_cast<unsigned long long>(c.exchanges),
                         static_cast<unsigned long long>(c.valuesChecked),
                         static_cast<unsigned long long>(checker.violationCount()));
        }
    }
    // The host threads stop before the drain starts, so no new request can refill a queue that was
    // seen empty. The loop keeps running meanwhile, because its exchanges carry out the waiting
    // work.
    traffic.stop();
    if (!stalled && !checker.aborted()) {
        checker.startDrain();
        if (!checker.waitDrained(opt.stallSeconds * 1000))
            checker.violation("the write and one-shot queues did not drain after the host stopped");
    }
    // The order matters: the loop uses the line and reports to the checker, so it is joined before
    // the line is closed, the simulator stopped and the callback's target cleared.
    loop.requestStop();
    loop.join();
    line.close();
    sim.stop();
    gChecker = nullptr;

    // Read after the host threads and the loop have ended, so no record changes while it is being
    // judged.
    const Accounting a = account(log);
    for (const std::string& p : a.problems)
        std::fprintf(stderr, "k7soak: VIOLATION: %s\n", p.c_str());
    const CheckCounts c = checker.counts();
    const k7host::SimCounters& d = sim.device().counters();
    const std::uint64_t faults = d.dropped + d.corrupted + d.delayed + d.exceptions + d.silent;
    // The loop's own running time in seconds, drain included, so it can exceed the --seconds
    // value. The rate below divides by it: 12000 exchanges in 60 s print as 200 per second, and a
    // zero duration prints 0.
    const double seconds = static_cast<double>(loop.endedNs() - loop.startedNs()) / 1e9;

    std::printf("k7soak: %.1f s, seed %llu, reply time-out %d ms, held-back replies %d ms\n",
                seconds, static_cast<unsigned long long>(opt.seed), opt.timeoutMs, opt.delayMs);
    std::printf(
        "exchanges      %llu (good %llu, retried %llu, failed for good %llu), %.0f per second\n",
        static_cast<unsigned long long>(stats.exchanges()),
        static_cast<unsigned long long>(stats.good()),
        static_cast<unsigned long long>(stats.retried()),
        static_cast<unsigned long long>(stats.failed()),
        seconds > 0 ? static_cast<double>(stats.exchanges()) / seconds : 0.0);
    std::printf(
        "faults         %llu injected: dropped %llu, corrupted %llu, delayed %llu, "
        "exception %llu, silent station %llu\n",
        static_cast<unsigned long long>(faults), static_cast<unsigned long long>(d.dropped.load()),
        static_cast<unsigned long long>(d.corrupted.load()),
        static_cast<unsigned long long>(d.delayed.load()),
        static_cast<unsigned long long>(d.exceptions.load()),
        static_cast<unsigned long long>(d.silent.load()));
    std::printf(
        "values checked %llu in %llu exchanges (good reads %llu; host-written values "
        "seen before the next read %llu)\n",
        static_cast<unsigned long long>(c.valuesChecked),
        static_cast<unsigned long long>(c.exchanges), static_cast<unsigned long long>(c.goodReads),
        static_cast<unsigned long long>(c.writeThroughSeen));
    std::printf(
        "final failures %llu (each purges its station's waiting writes and one-shot reads)\n",
        static_cast<unsigned long long>(c.finalFailures));
    printRequests("writes", a.writes, "landed", true);
    printRequests("one-shot reads", a.onces, "done", false);
    std::printf("host back-offs %llu (a queue longer than 256)\n",
                static_cast<unsigned long long>(traffic.backoffs()));
    // Adds what the checker saw during the run to what the accounting found afterwards. Refused,
    // purged and superseded requests are printed but not added here, as are requests reported
    // failed, so injected faults alone need not fail the soak. One lost write is enough to make
    // the exit code 1.
    const std::uint64_t violations = checker.violationCount() + a.writes.lost + a.writes.stuck +
                                     a.onces.lost + a.onces.stuck + a.problems.size();
    std::printf("wrong values   %llu\n", static_cast<unsigned long long>(c.wrongValues));
    std::printf("violations     %llu\n", static_cast<unsigned long long>(violations));
    std::fflush(stdout);
    return violations == 0 ? 0 : 1;
}
