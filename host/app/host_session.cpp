/*
 * Runs one session from settings to summary. runHost opens the serial line, or starts a simulated
 * device and uses its line, then loads the driver, hands it settings and variables, and starts the
 * exchange loop and a request thread. While these work, the calling thread wakes at intervals to
 * pass on an interrupt, print finished one-shot reads and redraw the value table. Outcomes of
 * one-shot reads cross from the driver's callback through gCallbacks, guarded by its mutex.
 * runSimulatorOnly skips the driver and serves the simulated device on a pseudo-terminal in the
 * calling thread.
 */
#include "app/host_session.h"

#include "app/request_thread.h"
#include "app/area_names.h"
#include "app/run_summary.h"
#include "app/value_table.h"
#include "driver/driver_api.h"
#include "loop/exchange_loop.h"
#include "sim/pty_pair.h"
#include "sim/sim_device.h"
#include "sim/sim_runner.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace k7host {

namespace {

// Atomics because the signal handler shares them with ordinary code. runHost polls the flag; the
// device pointer is set only by runSimulatorOnly, whose thread is busy inside serve() and can't
// poll.
std::atomic<bool> gInterrupted{false};
std::atomic<SimDevice*> gSignalledDevice{nullptr};

// Does no printing and takes no lock, since a signal may arrive while the interrupted thread holds
// one.
void onInterrupt(int) {
    gInterrupted.store(true);
    if (SimDevice* d = gSignalledDevice.load()) d->stop();
}

void installSignals() {
    // Zero-initialised, so sa_flags lacks SA_RESTART: a blocking system call broken by the signal
    // returns with EINTR instead of silently resuming.
    struct sigaction sa{};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

// Completed one-shot reads, reported by the driver's callback on the communication thread.
struct CallbackSink {
    // Guards both members below. The callback may run at any moment between registration and the
    // point where runHost sets outcomes back to null.
    std::mutex mutex;
    QVector<OneShotOutcome>* outcomes = nullptr;
    QVector<int> fresh;  // indexes of outcomes reported since the display last looked
};
// Global because the callback is a plain function pointer and carries no context of its own.
CallbackSink gCallbacks;

void onDriverCallback(int /*tag*/, int requesterId, int requestId, int state) {
    // Runs inside the driver with its list lock held: only note the outcome here.
    std::lock_guard<std::mutex> lock(gCallbacks.mutex);
    // Null means that no run is collecting results. Outcomes of other requesters are ignored, as
    // their ids could coincide with the host's.
    if (!gCallbacks.outcomes || requesterId != kHostRequesterId) return;
    for (int i = 0; i < gCallbacks.outcomes->size(); ++i)
        if ((*gCallbacks.outcomes)[i].requestId == requestId) {
            (*gCallbacks.outcomes)[i].state = state;
            // Stores an index rather than a copy, so the vector must not be reordered or shortened
            // while the run lasts.
            gCallbacks.fresh.append(i);
        }
}

// CPU time of the whole process, all threads together, in microseconds: tv_sec 1 with tv_usec
// 250000 gives 1,250,000.
void rusageNow(double* userUs, double* systemUs) {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    *userUs = static_cast<double>(ru.ru_utime.tv_sec) * 1e6 + static_cast<double>(ru.ru_utime.tv_usec);
    *systemUs = static_cast<double>(ru.ru_stime.tv_sec) * 1e6 + static_cast<double>(ru.ru_stime.tv_usec);
}

// --trace: every frame and reply, on the communication thread, without allocating.
class TracePrinter : public ExchangeObserver {
public:
    // originNs is subtracted from the time stamps, so the trace counts seconds from shortly before
    // the loop starts.
    TracePrinter(FILE* out, std::int64_t originNs) : out_(out), originNs_(originNs) {}
    void onExchange(const ExchangeInfo& x) override {
        char line[4096];
        int n = std::snprintf(line, sizeof line, "%12.6f  tx", static_cast<double>(x.sentNs - originNs_) / 1e9);
        // The two caps share out the 4096 bytes at three characters per byte: the request stops
        // near 1400 and the reply near 3000, which leaves about a thousand for the result text.
        // Long frames are therefore cut in the trace, while the byte counts printed after them
        // stay complete.
        for (int i = 0; i < x.frameLength && n < 1400; ++i)
            n += std::snprintf(line + n, sizeof line - n, " %02X", x.frame[i]);
        n += std::snprintf(line + n, sizeof line - n, "\n%12.6f  rx", static_cast<double>(x.doneNs - originNs_) / 1e9);
        for (int i = 0; i < x.received && n < 3000; ++i)
            n += std::snprintf(line + n, sizeof line - n, " %02X", x.reply[i]);
        if (x.received == 0) n += std::snprintf(line + n, sizeof line - n, " (nothing)");
        std::snprintf(line + n, sizeof line - n,
                      "  [%d of %d bytes, %lld us]  station %d %s  result %d%s\n", x.received,
                      x.replyLength, static_cast<long long>((x.doneNs - x.sentNs) / 1000),
                      x.station, x.accessMode == 1 ? "write" : (x.cyclic ? "poll" : "one-shot"),
                      x.resultCode, x.resend ? " (resend)" : "");
        // The whole entry goes out in one call, so output from other threads can't land between
        // its tx and rx parts.
        std::fputs(line, out_);
    }

private:
    FILE* out_;
    std::int64_t originNs_;
};

// The command line wins over the configuration, which wins over the line's defaults.
template <typename T>
T chosen(const std::optional<T>& option, const std::optional<T>& configured, T fallback) {
    // Tests presence, not value, so an explicit 0 or false on the command line still beats the
    // configuration.
    return option.value_or(configured.value_or(fallback));
}

// Settings given nowhere keep what LineSettings starts with; the time-out and the echo get their
// fallback here instead.
LineSettings lineSettings(const HostOptions& o, const HostConfig& c) {
    LineSettings s;
    if (o.line.device || c.line.device) s.device = chosen(o.line.device, c.line.device, QString()).toStdString();
    s.baud = chosen(o.line.baud, c.line.baud, s.baud);
    s.dataBits = chosen(o.line.dataBits, c.line.dataBits, s.dataBits);
    s.parity = chosen(o.line.parity, c.line.parity, s.parity);
    s.stopBits = chosen(o.line.stopBits, c.line.stopBits, s.stopBits);
    // Seconds to microseconds: the default 1.0 becomes 1,000,000.
    s.replyTimeoutUs = static_cast<int>(chosen(o.line.timeoutS, c.line.timeoutS, 1.0) * 1e6);
    // Assigned only when a gap was given. The 0.0 fallback is never used then, and a missing gap
    // isn't confused with an explicit gap of 0. A gap of 1.75 ms is stored as 1750.
    if (o.line.gapMs || c.line.gapMs) s.gapUs = static_cast<int>(chosen(o.line.gapMs, c.line.gapMs, 0.0) * 1000);
    if (o.charTimeoutMs) s.charTimeoutUs = static_cast<int>(*o.charTimeoutMs * 1000);
    s.echo = chosen(o.line.echo, c.line.echo, false);
    return s;
}

}  // namespace

int runHost(const HostOptions& options, const HostConfig& config) {
    LineSettings line = lineSettings(options, config);
    std::unique_ptr<SimProcess> sim;
    if (options.simulate) {
        // Started first: the device is forked before this process has any thread.
        sim.reset(new SimProcess(options.faults));
        std::string error;
        if (!sim->start(&error)) {
            std::fprintf(stderr, "k7host: simulated device: %s\n", error.c_str());
            return kExitSimulator;
        }
        line.device = sim->linePath();
        // The zero gap applies only if neither source named one, so a user can still try out a gap
        // against the simulator.
        if (!options.line.gapMs && !config.line.gapMs) line.gapUs = 0;  // a pseudo-terminal needs no gap
    }
    if (line.device.empty()) {
        std::fprintf(stderr, "k7host: no device: give one (e.g. /dev/ttyUSB0), put \"device\" in "
                             "the configuration, or use --simulate\n");
        return kExitUsage;
    }

    DriverLibrary library;
    std::string error;
    const std::string driverPath =
        options.driverPath.isEmpty() ? defaultDriverPath() : options.driverPath.toStdString();
    if (!library.load(driverPath, &error)) {
        std::fprintf(stderr, "k7host: %s\n", error.c_str());
        return kExitDriver;
    }
    const DriverApi& api = library.api();

    SerialLine serial;
    if (!serial.open(line, &error)) {
        std::fprintf(stderr, "k7host: %s\n", error.c_str());
        return kExitLine;
    }

    const DriverSettings& s = config.settings;
    ComInfo info{};
    info.maxRequestLength = s.maxRequestLength;
    // The -a option beats the configured default station.
    info.defaultStation = options.station.value_or(s.defaultStation);
    info.retryLimit = s.retryLimit;
    info.multiStation = s.multiStation;
    info.relayMode = s.relayMode;
    info.linkId = s.linkId;
    info.writeMode = s.writeMode;
    info.callbackTag = s.callbackTag;
    api.SetComInfo(&info);

    QVector<OneShotOutcome> outcomes;
    // Writes come first, then reads, in the order configured. Printing a finished read relies on
    // this vector to find its target again.
    QVector<HostRequest> requests = config.writes;
    requests += config.reads;
    for (const HostRequest& r : requests)
        if (r.values.isEmpty()) {
            OneShotOutcome o;
            o.spec = r.spec;
            // Ids count the one-shot reads alone, from 1. With a write, read A and read B queued,
            // A gets 1 and B gets 2. The outcome with id n sits at index n - 1.
            o.requestId = outcomes.size() + 1;
            outcomes.append(o);
        }
    {
        std::lock_guard<std::mutex> lock(gCallbacks.mutex);
        // Published after the vector is complete and before the callback is registered, so the
        // first callback finds each entry in place.
        gCallbacks.outcomes = &outcomes;
        gCallbacks.fresh.clear();
    }
    api.RegistCallBackFuncIntf(&onDriverCallback, 0);

    // The definitions stay alive for the whole run: the host owns them.
    QVector<ReadVarDef> defs(config.variables.size());
    QList<ReadVarDef*> defList;
    for (int i = 0; i < config.variables.size(); ++i) {
        const HostVariable& v = config.variables[i];
        defs[i].areaType = static_cast<quint8>(v.areaType);
        defs[i].station = static_cast<quint8>(v.station);
        defs[i].addressText = v.addressText;
        defs[i].name = v.name;
        defs[i].length = v.length;
        // The list holds pointers into defs, which was sized once above. Appending to defs later
        // could move its elements and leave these pointers dangling.
        defList.append(&defs[i]);
    }
    api.ReCreatReadVarList(&defList);

    // With --json, progress and trace go to stderr, so stdout carries nothing but the JSON object.
    FILE* report = options.json ? stderr : stdout;
    ExchangeStats stats;
    ExchangeLoop loop(api, serial, stats);
    loop.setLimits(options.limits);
    // The default length of 100 reserves 216 bytes; a length of zero or less counts as 1 and
    // reserves 18.
    loop.reserveReply(2 * std::max(s.maxRequestLength, 1) + 16);
    TracePrinter trace(report, monotonicNs());
    if (options.trace) loop.setObserver(&trace);

    installSignals();
    double user0 = 0, sys0 = 0, user1 = 0, sys1 = 0;
    // Taken right before the loop starts and again after both threads have ended, so loading the
    // driver and printing the summary don't count towards the CPU figures. Drawing the table does.
    rusageNow(&user0, &sys0);
    loop.start();
    RequestThread requestThread(api, loop, requests, &outcomes, options.json ? nullptr : report);
    requestThread.start();

    // Tracing counts as no terminal even on one, because cursor movements would overwrite the
    // trace lines.
    const bool terminal = isatty(fileno(report)) && !options.trace;
    const bool showTable = !options.json && !options.quiet && !options.trace && !config.variables.isEmpty();
    const int refreshMs = options.refreshMs > 0 ? options.refreshMs : (terminal ? 250 : 1000);
    auto readAll = [&] {
        QVector<QVector<int>> values;
        for (const HostVariable& v : config.variables) values.append(readCachedValues(api, v));
        return values;
    };
    auto statusLine = [&] {
        return QStringLiteral("k7host  %1  %2 %3%4%5  exchanges %6  good %7  retried %8  failed %9")
            .arg(QString::fromStdString(line.device)).arg(line.baud).arg(line.dataBits)
            .arg(QChar(line.parity)).arg(line.stopBits).arg(stats.exchanges()).arg(stats.good())
            .arg(stats.retried()).arg(stats.failed());
    };
    // Called from this thread only, in the wait loop and once after it.
    auto printFreshCallbacks = [&] {
        QVector<int> fresh;
        {
            // The lock covers just the swap. The callback waits for this mutex while the driver
            // holds its list lock, so calling into the driver below with the mutex held could
            // deadlock the two threads.
            std::lock_guard<std::mutex> lock(gCallbacks.mutex);
            fresh.swap(gCallbacks.fresh);
        }
        for (int i : fresh) {
            const HostRequest* r = nullptr;
            int k = 0;
            // Recovers the request behind an outcome by counting requests without values until the
            // count equals the id: for id 2 in write, A, B the count reaches 2 at B. It has to
            // count the way the ids were given out.
            for (const HostRequest& q : requests)
                if (q.values.isEmpty() && ++k == outcomes[i].requestId) r = &q;
            // The callback reports only a state, so the values of a successful read are fetched
            // here.
            if (r && outcomes[i].state == 1) outcomes[i].values = readCachedValues(api, r->target);
            if (!options.json)
                std::fprintf(report, "one-shot read %s: %s %s\n", qPrintable(outcomes[i].spec),
                             outcomes[i].state == 1 ? "done" : "failed",
                             r ? qPrintable(formatValues(outcomes[i].values, isBitArea(r->target.areaType), options.hex, 16)) : "");
        }
    };

    int drawnLines = 0;
    std::int64_t lastDraw = 0;
    // Waits up to 50 ms per round, which bounds how late an interrupt is noticed. Redraws happen
    // only on these rounds, so refreshMs is a minimum interval, not an exact one.
    while (!loop.waitFinished(50 * 1000000LL)) {
        // Asks the loop to end instead of leaving directly, so an interrupted run still closes the
        // line and prints its summary.
        if (gInterrupted.load()) loop.requestStop();
        printFreshCallbacks();
        const std::int64_t now = monotonicNs();
        if (showTable && now - lastDraw >= static_cast<std::int64_t>(refreshMs) * 1000000) {
            lastDraw = now;
            int lines = 0;
            const QString table = statusLine() + '\n' +
                                  renderValueTable(config.variables, readAll(), options.hex, s.multiStation != 0, &lines);
            // Moves the cursor up over the previous drawing so the new one replaces it. Nothing
            // has been drawn on the first pass, so there is nothing to go back over.
            if (terminal && drawnLines) std::fprintf(report, "\x1b[%dA", drawnLines);
            if (terminal) {
                QString cleared = table;
                // Erases the rest of each row before the line break; otherwise a shorter value
                // would leave the tail of a longer one on the screen.
                cleared.replace('\n', QStringLiteral("\x1b[K\n"));
                std::fputs(qPrintable(cleared), report);
            } else {
                std::fputs(qPrintable(table), report);
            }
            std::fflush(report);
            // The extra one is the status line above the table.
            drawnLines = lines + 1;
        }
    }
    loop.join();
    requestThread.stop();
    rusageNow(&user1, &sys1);
    // Picks up reads that finished after the last round of the wait loop.
    printFreshCallbacks();

    RunSummary summary;
    summary.exchanges = stats.exchanges();
    summary.good = stats.good();
    summary.retried = stats.retried();
    summary.failed = stats.failed();
    // Codes 0, 1 and 100 are left out, and a code that never occurred gets no entry.
    for (int code = 2; code < ExchangeStats::kCodes; ++code)
        if (code != 100 && stats.countOf(code)) summary.failedByCode[code] = stats.countOf(code);
    summary.cycles = loop.cycles();
    summary.seconds = static_cast<double>(loop.endedNs() - loop.startedNs()) / 1e9;
    summary.roundTrips = stats.roundTrips();
    summary.rttMedianUs = stats.medianRoundTripUs();
    summary.rttMaxUs = stats.maxRoundTripUs();
    // Divisor for the per-exchange figures, at least 1 so that a run without exchanges doesn't
    // divide by zero. For example, 3000 us over 1500 exchanges is reported as 2 us.
    const double n = summary.exchanges ? static_cast<double>(summary.exchanges) : 1.0;
    summary.cpuUserUs = (user1 - user0) / n;
    summary.cpuSystemUs = (sys1 - sys0) / n;
    summary.loopCpuUs = static_cast<double>(loop.threadCpuNs()) / 1e3 / n;
    summary.writesQueued = requestThread.writesQueued();
    summary.oneShots = outcomes;
    summary.variables = config.variables;
    summary.values = readAll();
    // Read while the simulated device is still running, before it is stopped below. On a real line
    // sim is null and the summary has no such figures.
    if (sim) summary.sim = simFigures(sim->counters());

    {
        std::lock_guard<std::mutex> lock(gCallbacks.mutex);
        // Has to happen before the local vector goes out of scope: the callback stays registered,
        // and a late call must find null instead of a dead pointer.
        gCallbacks.outcomes = nullptr;
    }
    serial.close();
    if (sim) sim->stop();

    if (options.json) {
        std::fputs(summaryJson(summary).constData(), stdout);
    } else {
        // Prints the final table unless a live one already stands on the terminal. A run too short
        // for a first drawing, or one with --quiet, gets it here.
        if (!config.variables.isEmpty() && (!terminal || !showTable || drawnLines == 0)) {
            if (drawnLines) std::fputs("values at the end of the run:\n", stdout);
            std::fputs(qPrintable(renderValueTable(config.variables, summary.values, options.hex,
                                                   s.multiStation != 0, nullptr)), stdout);
        } else if (showTable && terminal) {
            // Rewrites just the status line of the live table with the final counts. With six
            // lines drawn it goes up six, the line break brings it down one, and the next call
            // moves down the remaining five.
            std::fprintf(stdout, "\x1b[%dA%s\x1b[K\n", drawnLines, qPrintable(statusLine()));
            std::fprintf(stdout, "\x1b[%dB", drawnLines - 1);
        }
        std::fputs("\n", stdout);
        std::fputs(qPrintable(summaryText(summary)), stdout);
    }
    std::fflush(stdout);
    library.unload();
    // Exchanges that succeeded after a retry don't affect the exit code; only those counted as
    // failed do.
    return summary.failed ? kExitExchangesFailed : kExitOk;
}

int runSimulatorOnly(const HostOptions& options) {
    PtyPair pty;
    std::string error;
    if (!pty.open(&error)) {
        std::fprintf(stderr, "k7host: %s\n", error.c_str());
        return kExitSimulator;
    }
    const std::string link = options.ptyLink.toStdString();
    if (!link.empty()) {
        ::unlink(link.c_str());
        if (symlink(pty.slavePath().c_str(), link.c_str()) != 0) {
            std::fprintf(stderr, "k7host: --pty-link %s: %s\n", link.c_str(), std::strerror(errno));
            return kExitSimulator;
        }
    }
    FILE* log = nullptr;
    if (!options.simLog.isEmpty()) {
        log = std::fopen(qPrintable(options.simLog), "w");
        if (!log) {
            std::fprintf(stderr, "k7host: --sim-log %s: %s\n", qPrintable(options.simLog), std::strerror(errno));
            if (!link.empty()) ::unlink(link.c_str());
            return kExitSimulator;
        }
    }
    SimDevice device(options.faults);
    // Without a log file no observer is set. The lambda keeps the raw FILE pointer, so the file is
    // closed only after serve() has returned.
    if (log)
        device.setObserver([log](const SimEvent& e) {
            std::fprintf(log, "%llu station %d function %d start %d quantity %d fault %s\n",
                         static_cast<unsigned long long>(e.seq), e.station, e.function, e.start,
                         e.quantity, simFaultName(e.fault));
        });
    // Stored before the handlers are installed, so a signal handled from then on finds a device to
    // stop. It is cleared again as soon as serve() returns, before the device is destroyed.
    gSignalledDevice.store(&device);
    installSignals();
    std::printf("line %s\n", pty.slavePath().c_str());
    // Flushed because serve() blocks from here on: with stdout in a pipe, the reader would
    // otherwise not learn the path of the line until the end.
    std::fflush(stdout);
    // An interrupt that is already pending skips serving altogether and counts as a normal end,
    // with exit code 0.
    const bool ok = gInterrupted.load() || device.serve(pty.masterFd(), &error);
    gSignalledDevice.store(nullptr);
    if (!ok) std::fprintf(stderr, "k7host: %s\n", error.c_str());
    if (log) std::fclose(log);
    if (!link.empty()) ::unlink(link.c_str());
    // The counters are printed after a failed service too; only the exit code tells the two
    // endings apart.
    const SimFigures f = simFigures(device.counters());
    std::printf("simulated device: %llu requests, %llu replies, %llu writes applied, %llu dropped, "
                "%llu corrupted, %llu delayed, %llu exceptions, %llu silent\n",
                static_cast<unsigned long long>(f.requests), static_cast<unsigned long long>(f.replies),
                static_cast<unsigned long long>(f.writesApplied), static_cast<unsigned long long>(f.dropped),
                static_cast<unsigned long long>(f.corrupted), static_cast<unsigned long long>(f.delayed),
                static_cast<unsigned long long>(f.exceptions), static_cast<unsigned long long>(f.silent));
    return ok ? kExitOk : kExitSimulator;
}

}  // namespace k7host
