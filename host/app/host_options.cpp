#include "app/host_options.h"

#include "app/host_config.h"

#include <QtCore/QCommandLineParser>

#include <cstdio>

namespace k7host {

namespace {

bool toDouble(const QString& text, double lo, double hi, double* value) {
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !(v >= lo && v <= hi)) return false;
    *value = v;
    return true;
}

bool toInt(const QString& text, long long lo, long long hi, long long* value) {
    bool ok = false;
    const long long v = text.toLongLong(&ok, 10);
    if (!ok || v < lo || v > hi) return false;
    *value = v;
    return true;
}

// Returns the exit code so that a caller can report and leave in one statement. The message goes
// to stderr, which keeps stdout free for a --json result.
int usageError(const QString& message) {
    std::fprintf(stderr, "k7host: %s\n(k7host --help lists the options)\n", qPrintable(message));
    return kExitUsage;
}

}  // namespace

int parseHostOptions(const QStringList& arguments, HostOptions* o) {
    QCommandLineParser p;
    p.setApplicationDescription(
        "Host runtime for the Kestrovan_K7 Modbus RTU driver: loads the driver, runs its "
        "exchange loop on a serial line, shows the polled values and the statistics.");
    // Makes a single dash introduce a whole name: -sim-drop is read as --sim-drop, not as the
    // one-letter options s, i, m and so on. The price is that a value can't be glued to a letter:
    // -b 9600 works, -b9600 is looked up as an option named b9600.
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({"h", "help"}, "Show this help.");
    const QCommandLineOption version("version", "Show the version.");
    const QCommandLineOption config({"c", "config"}, "JSON configuration (settings, variables, writes).", "file");
    const QCommandLineOption driver("driver", "Driver library (default: libKestrovan_K7.so beside k7host).", "path");
    const QCommandLineOption baud({"b", "baud"}, "Baud rate (default 19200).", "rate");
    const QCommandLineOption dataBits({"d", "data-bits"}, "Data bits, 7 or 8 (default 8).", "bits");
    const QCommandLineOption parity({"P", "parity"}, "Parity: none, even or odd (default even).", "parity");
    const QCommandLineOption stopBits({"s", "stop-bits"}, "Stop bits, 1 or 2 (default 1).", "bits");
    const QCommandLineOption timeout({"o", "timeout"}, "Reply time-out in seconds (default 1.0).", "seconds");
    const QCommandLineOption pollPause({"l", "poll-pause"}, "Pause after each exchange in ms (default 0).", "ms");
    const QCommandLineOption station({"a", "station"}, "Default station (defaultStation).", "station");
    const QCommandLineOption gap("gap", "Silent interval before each request in ms (default 3.5 characters, 1.75 ms above 19200 baud; 0 for a pseudo-terminal or a gateway).", "ms");
    const QCommandLineOption charTimeout("char-timeout", "Silence that ends a reply in ms (default 5, or 1.5 characters if longer).", "ms");
    const QCommandLineOption echo("echo", "The RS-485 adapter echoes what is sent: drop the echo.");
    const QCommandLineOption trace("trace", "Print every frame and reply in hex with time stamps and result codes.");
    const QCommandLineOption write("write", "Queue a write: NAME=V[,V...][@MS] or AREA:STATION:ADDRESS=V[,V...][@MS].", "spec");
    const QCommandLineOption read("read", "Queue a one-shot read: NAME[@MS] or AREA:STATION:ADDRESS:LENGTH[@MS].", "spec");
    const QCommandLineOption duration("duration", "Stop after this many seconds.", "seconds");
    const QCommandLineOption cycles("cycles", "Stop after this many complete polling cycles.", "n");
    const QCommandLineOption exchanges("exchanges", "Stop after this many exchanges.", "n");
    const QCommandLineOption json("json", "Print the summary as one JSON object (and no table).");
    const QCommandLineOption hex("hex", "Show register values in hexadecimal.");
    const QCommandLineOption quiet({"q", "quiet"}, "No value table while running, only the summary.");
    const QCommandLineOption refresh("refresh", "Table refresh in ms (default 250 on a terminal, 1000 otherwise).", "ms");
    const QCommandLineOption simulate("simulate", "Run against a simulated device on a pseudo-terminal.");
    const QCommandLineOption simOnly("sim-only", "Only run the simulated device (until SIGTERM or SIGINT).");
    const QCommandLineOption ptyLink("pty-link", "With --sim-only: make PATH a link to the device's line.", "path");
    const QCommandLineOption simLog("sim-log", "With --sim-only: log every request the device received to FILE.", "file");
    const QCommandLineOption simDrop("sim-drop", "Share of replies the device loses (0..1).", "rate");
    const QCommandLineOption simCorrupt("sim-corrupt", "Share of replies damaged (0..1), kind mix, flip, cut or long.", "rate[:kind]");
    const QCommandLineOption simDelay("sim-delay", "Hold replies back by MS, all or a share of them.", "ms[:rate]");
    const QCommandLineOption simException("sim-exception", "Answer requests touching device addresses FIRST..LAST with exception 2.", "first[-last]");
    const QCommandLineOption simSilent("sim-silent", "A station that never answers.", "station");
    const QCommandLineOption simSeed("sim-seed", "Seed of the injected faults (default 1).", "n");
    // An option is recognised only if it is in this list. One that is declared above but left out
    // here is reported as unknown by parse().
    p.addOptions({help, version, config, driver, baud, dataBits, parity, stopBits, timeout, pollPause,
                  station, gap, charTimeout, echo, trace, write, read, duration, cycles, exchanges,
                  json, hex, quiet, refresh, simulate, simOnly, ptyLink, simLog, simDrop,
                  simCorrupt, simDelay, simException, simSilent, simSeed});
    p.addPositionalArgument("device", "Serial device, e.g. /dev/ttyUSB0 (not with --simulate).", "[device]");

    // parse() only reports errors, whereas QCommandLineParser::process() would exit the program
    // itself. It runs before the help test, so --help together with an unknown option is still a
    // usage error.
    if (!p.parse(arguments)) return usageError(p.errorText());
    if (p.isSet(help)) {
        std::fputs(qPrintable(p.helpText()), stdout);
        return kExitOk;
    }
    if (p.isSet(version)) {
        std::puts("k7host 0.1");
        return kExitOk;
    }
    // Scratch targets shared by the checks below. Each is read only after a conversion has
    // succeeded, so no value carries over from one option to the next.
    double d = 0;
    long long n = 0;
    // value() gives an empty string for an option that was not set, and the last value for one
    // given several times. runHost takes an empty driver path as the request for the default
    // library.
    o->configPath = p.value(config);
    o->driverPath = p.value(driver);
    const QStringList positional = p.positionalArguments();
    if (positional.size() > 1) return usageError("only one device may be given");
    // Left unset when no device is named, so that one from the configuration can take effect.
    if (!positional.isEmpty()) o->line.device = positional.front();
    if (p.isSet(baud)) {
        if (!toInt(p.value(baud), 50, 4000000, &n)) return usageError("-b: baud rate must be a number");
        o->line.baud = static_cast<int>(n);
    }
    if (p.isSet(dataBits)) {
        if (!toInt(p.value(dataBits), 5, 8, &n)) return usageError("-d: data bits must be 5 to 8");
        o->line.dataBits = static_cast<int>(n);
    }
    if (p.isSet(parity)) {
        char c = 'E';
        if (!parseParity(p.value(parity), &c)) return usageError("-P: parity must be none, even or odd");
        o->line.parity = c;
    }
    if (p.isSet(stopBits)) {
        if (!toInt(p.value(stopBits), 1, 2, &n)) return usageError("-s: stop bits must be 1 or 2");
        o->line.stopBits = static_cast<int>(n);
    }
    if (p.isSet(timeout)) {
        // The upper limit also keeps the later conversion to microseconds within an int: 60 s
        // become 60,000,000.
        if (!toDouble(p.value(timeout), 0.001, 60, &d)) return usageError("-o: time-out must be 0.001 to 60 seconds");
        o->line.timeoutS = d;
    }
    if (p.isSet(pollPause)) {
        if (!toDouble(p.value(pollPause), 0, 3600000, &d)) return usageError("-l: pause must be 0 or more ms");
        o->limits.pollPauseUs = static_cast<int>(d * 1000);
    }
    if (p.isSet(station)) {
        if (!toInt(p.value(station), 0, 255, &n)) return usageError("-a: station must be 0 to 255");
        o->station = static_cast<int>(n);
    }
    if (p.isSet(gap)) {
        if (!toDouble(p.value(gap), 0, 1000, &d)) return usageError("--gap must be 0 to 1000 ms");
        o->line.gapMs = d;
    }
    if (p.isSet(charTimeout)) {
        if (!toDouble(p.value(charTimeout), 0, 10000, &d)) return usageError("--char-timeout must be 0 to 10000 ms");
        o->charTimeoutMs = d;
    }
    // Only ever set to true. Without the option it stays unset, so an echo setting in the
    // configuration survives, and the command line has no way to turn that setting off.
    if (p.isSet(echo)) o->line.echo = true;
    o->trace = p.isSet(trace);
    o->json = p.isSet(json);
    o->hex = p.isSet(hex);
    o->quiet = p.isSet(quiet);
    // values() returns every occurrence in the order given, so --write and --read can be repeated.
    o->writeSpecs = p.values(write);
    o->readSpecs = p.values(read);
    if (p.isSet(duration)) {
        // Seconds become nanoseconds: 1.5 gives 1,500,000,000, and the limit of 1e7 s gives 1e16,
        // well inside 64 bits.
        if (!toDouble(p.value(duration), 0.001, 1e7, &d)) return usageError("--duration must be a positive number of seconds");
        o->limits.durationNs = static_cast<std::int64_t>(d * 1e9);
    }
    if (p.isSet(cycles)) {
        // The bound 2^62 fits a signed long long, and the minimum of 1 rules out negatives, so the
        // cast to unsigned keeps the value.
        if (!toInt(p.value(cycles), 1, 1LL << 62, &n)) return usageError("--cycles must be 1 or more");
        o->limits.cycles = static_cast<std::uint64_t>(n);
    }
    if (p.isSet(exchanges)) {
        if (!toInt(p.value(exchanges), 1, 1LL << 62, &n)) return usageError("--exchanges must be 1 or more");
        o->limits.exchanges = static_cast<std::uint64_t>(n);
    }
    // When the option is absent refreshMs keeps its -1, which runHost replaces by 250 or 1000 ms
    // depending on the output.
    if (p.isSet(refresh)) {
        if (!toInt(p.value(refresh), 10, 3600000, &n)) return usageError("--refresh must be 10 ms or more");
        o->refreshMs = static_cast<int>(n);
    }
    o->simulate = p.isSet(simulate);
    o->simOnly = p.isSet(simOnly);
    o->ptyLink = p.value(ptyLink);
    o->simLog = p.value(simLog);
    if ((p.isSet(ptyLink) || p.isSet(simLog)) && !o->simOnly) return usageError("--pty-link and --sim-log go with --sim-only");
    if (o->simulate && o->simOnly) return usageError("--simulate and --sim-only exclude each other");
    // Looks at the command line only. A device named in the configuration is no conflict: runHost
    // overwrites it with the simulator's line.
    if (o->simulate && o->line.device) return usageError("--simulate makes its own line: give no device");
    if (p.isSet(simDrop) && !parseRate(p.value(simDrop).toStdString(), &o->faults.dropRate))
        return usageError("--sim-drop must be a share from 0 to 1");
    if (p.isSet(simCorrupt) &&
        !parseCorruption(p.value(simCorrupt).toStdString(), &o->faults.corruptRate, &o->faults.corruptionKind))
        return usageError("--sim-corrupt must be RATE[:mix|flip|cut|long]");
    if (p.isSet(simDelay) &&
        !parseDelay(p.value(simDelay).toStdString(), &o->faults.delayMs, &o->faults.delayRate))
        return usageError("--sim-delay must be MS[:RATE]");
    // The option may be repeated, and each occurrence adds a range: 100-110 and 200 give two
    // entries.
    for (const QString& r : p.values(simException)) {
        SimAddressRange range;
        if (!parseAddressRange(r.toStdString(), &range)) return usageError("--sim-exception must be FIRST[-LAST], 0..65535");
        o->faults.exceptionRanges.push_back(range);
    }
    for (const QString& s : p.values(simSilent)) {
        // Stations may be listed with commas, by repeating the option, or both: "3,4" and then "9"
        // give three entries.
        for (const QString& one : s.split(',')) {
            int st = 0;
            if (!parseStation(one.toStdString(), &st)) return usageError("--sim-silent takes stations 0 to 247");
            o->faults.silentStations.push_back(st);
        }
    }
    if (p.isSet(simSeed)) {
        if (!toInt(p.value(simSeed), 0, 1LL << 62, &n)) return usageError("--sim-seed must be a number");
        o->faults.seed = static_cast<std::uint64_t>(n);
    }
    // The seed is not counted as a fault, so --sim-seed is accepted without a simulator while the
    // five options listed here are refused.
    const bool faultsGiven = p.isSet(simDrop) || p.isSet(simCorrupt) || p.isSet(simDelay) ||
                             p.isSet(simException) || p.isSet(simSilent);
    if (faultsGiven && !o->simulate && !o->simOnly) return usageError("the --sim-* faults go with --simulate or --sim-only");
    // Negative, so it can't be mistaken for an exit code; those start at 0, which help and version
    // already use.
    return -1;
}

}  // namespace k7host
