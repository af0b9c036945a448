// What the simulated device does wrong on purpose, and how often.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace k7host {

// Device addresses as on the wire (coil or register numbers), both ends included.
struct SimAddressRange {
    int first = 0;
    int last = 0;
};

// How a corrupted reply is damaged.
enum class SimCorruption { Mixed, FlipByte, CutShort, Overlong };

struct SimFaults {
    double dropRate = 0.0;     // the request is carried out, its reply is lost
    double corruptRate = 0.0;  // the reply is damaged as corruptionKind says
    SimCorruption corruptionKind = SimCorruption::Mixed;
    double delayRate = 0.0;    // share of replies held back by delayMs
    int delayMs = 0;
    std::vector<SimAddressRange> exceptionRanges;  // requests touching these get exception 2
    std::vector<int> silentStations;               // never answer, never act
    std::uint64_t seed = 1;                        // the same seed injects the same faults
};

// Counts of what the device did. Plain atomics, so that they may live in memory shared with
// the process that started the device.
struct SimCounters {
    std::atomic<std::uint64_t> requests{0};
    std::atomic<std::uint64_t> replies{0};
    std::atomic<std::uint64_t> dropped{0};
    std::atomic<std::uint64_t> corrupted{0};
    std::atomic<std::uint64_t> delayed{0};
    std::atomic<std::uint64_t> exceptions{0};
    std::atomic<std::uint64_t> silent{0};
    std::atomic<std::uint64_t> badRequests{0};
    std::atomic<std::uint64_t> writesApplied{0};
};

// Parsers for the option texts; each returns false on a text it cannot read.
bool parseRate(const std::string& text, double* rate);                    // 0 .. 1
bool parseCorruption(const std::string& text, double* rate, SimCorruption* kind);  // RATE[:KIND]
bool parseDelay(const std::string& text, int* delayMs, double* rate);     // MS[:RATE]
bool parseAddressRange(const std::string& text, SimAddressRange* range);  // FIRST[-LAST]
bool parseStation(const std::string& text, int* station);                 // 0 .. 247

}  // namespace k7host
