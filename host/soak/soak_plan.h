// What the soak runs: the stations, the read list, where the host threads write and read once,
// and the faults the simulated device injects.
#pragma once

#include "sim/sim_faults.h"

#include <QtCore/QString>

#include <cstdint>
#include <vector>

namespace k7soak {

// A span of one area of one station in cache units: bit numbers for bit areas, register
// numbers (byte address / 2) for word areas.
struct Span {
    int areaType = 0;
    int station = 0;
    int first = 0;
    int units = 0;
    int maxCount = 1;  // the most units one host request covers
    int weight = 1;    // share of the host requests that go here
};

struct PolledVariable {
    int areaType;
    int station;
    int first;  // in cache units, as in Span
    int length;
};

struct SoakPlan {
    int maxRequestLength = 16;
    int retryLimit = 1;
    int callbackTag = 77;
    std::vector<PolledVariable> readList;
    std::vector<Span> writeTargets;
    std::vector<Span> onceTargets;
    k7host::SimFaults faults;
};

// Three answering stations, one silent one, an exception range that only host requests hit.
SoakPlan makePlan(std::uint64_t seed, int delayMs);

bool isBitArea(int areaType);
// The address text of a cache unit, as the host's variable definitions spell it.
QString addressText(int areaType, int unit);

}  // namespace k7soak
