// The figures of a run, as text for people and as one JSON object for scripts.
#pragma once

#include "app/host_config.h"
#include "sim/sim_faults.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVector>

#include <cstdint>
#include <map>
#include <optional>

namespace k7host {

struct SimFigures {
    std::uint64_t requests = 0, replies = 0, dropped = 0, corrupted = 0, delayed = 0,
                  exceptions = 0, silent = 0, badRequests = 0, writesApplied = 0;
};

SimFigures simFigures(const SimCounters& counters);

struct OneShotOutcome {
    QString spec;
    int requestId = 0;
    int state = 0;  // 1 done, 2 failed, 0 no callback (yet)
    QVector<int> values;
};

struct RunSummary {
    std::uint64_t exchanges = 0, good = 0, retried = 0, failed = 0;
    std::map<int, std::uint64_t> failedByCode;
    std::uint64_t cycles = 0;
    double seconds = 0;
    std::uint64_t roundTrips = 0;
    std::int64_t rttMedianUs = 0, rttMaxUs = 0;
    double cpuUserUs = 0, cpuSystemUs = 0;  // whole process, per exchange
    double loopCpuUs = 0;                   // communication thread, per exchange
    int writesQueued = 0;
    QVector<OneShotOutcome> oneShots;
    std::optional<SimFigures> sim;
    QVector<HostVariable> variables;
    QVector<QVector<int>> values;
};

QString summaryText(const RunSummary& s);
QByteArray summaryJson(const RunSummary& s);

}  // namespace k7host
