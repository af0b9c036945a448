// After the run, with the queues drained: what became of every host request. A request that
// no exchange retired left its queue by one of the driver's two silent ways, replacement by a
// newer write of the same range or the purge after a final failure of its station; one that
// fits neither was lost.
#pragma once

#include "soak/soak_log.h"

#include <cstdint>
#include <string>
#include <vector>

namespace k7soak {

struct RequestCounts {
    std::uint64_t queued = 0;
    std::uint64_t done = 0;           // writes: landed; one-shot reads: callback state 1
    std::uint64_t failed = 0;         // retired with a failure code
    std::uint64_t failedApplied = 0;  // writes reported failed that the device carried out
    std::uint64_t purged = 0;         // removed after a final failure of their station
    std::uint64_t superseded = 0;     // writes replaced by a newer write of the same range
    std::uint64_t refused = 0;        // the driver did not queue it (queue full)
    std::uint64_t lost = 0;           // none of the above: a fault
    std::uint64_t stuck = 0;          // still waiting for its retry when the run ended: a fault
};

struct Accounting {
    RequestCounts writes;
    RequestCounts onces;
    std::vector<std::string> problems;  // the first of them, described
};

// Reads the log after the exchange loop and the host threads have ended.
Accounting account(SoakLog& log);

}  // namespace k7soak
