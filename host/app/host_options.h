// k7host's command line, in the manner of mbpoll where the two overlap.
#pragma once

#include "app/host_config.h"
#include "line/serial_line.h"
#include "loop/exchange_loop.h"
#include "sim/sim_faults.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace k7host {

enum ExitCode : int {
    kExitOk = 0,
    kExitExchangesFailed = 1,  // the run completed, some exchanges failed for good
    kExitUsage = 2,
    kExitConfig = 3,
    kExitDriver = 4,
    kExitLine = 5,
    kExitSimulator = 6,
};

struct HostOptions {
    QString configPath;
    QString driverPath;
    LineOverrides line;  // win over the configuration's
    std::optional<double> charTimeoutMs;
    std::optional<int> station;  // -a: defaultStation
    LoopLimits limits;
    bool trace = false;
    bool json = false;
    bool hex = false;
    bool quiet = false;  // no value table while running
    int refreshMs = -1;
    QStringList writeSpecs;
    QStringList readSpecs;
    bool simulate = false;
    bool simOnly = false;
    QString ptyLink;
    QString simLog;
    SimFaults faults;
};

// Parses the command line. Returns -1 to go on, otherwise the exit code (help and version
// print and return 0; a bad option prints why and returns kExitUsage).
int parseHostOptions(const QStringList& arguments, HostOptions* options);

}  // namespace k7host
