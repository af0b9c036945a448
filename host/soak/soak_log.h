// What the host threads asked of the driver and what became of it, on one clock that orders
// the host calls and the exchanges. Host threads add requests; the communication thread
// records their exchanges and the purges; the accounting reads it all after the run.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

namespace k7soak {

constexpr std::uint64_t kNotYet = std::numeric_limits<std::uint64_t>::max();

// A place in the cache: station, area type and unit (bit or register number).
using CellKey = std::tuple<int, int, int>;

struct HostRequest {
    int id = 0;  // the requestId given to the driver
    int requesterId = 0;
    int station = 0;
    int areaType = 0;
    int first = 0;            // cache units
    int count = 0;            // bits or registers, as the host gave it
    std::vector<int> values;  // writes: one value per unit
    std::uint64_t callStart = 0;
    std::uint64_t callEnd = kNotYet;  // kNotYet while the call runs
    int returned = -1;
    // One-shot reads: the piece the driver queued, in its units (bit number and bytes, or
    // byte address and registers).
    int pieceAddress = 0;
    int pieceCount = 0;
    // Filled by the communication thread.
    int sends = 0;
    int finalCode = -1;    // -1: not retired by an exchange
    bool applied = false;  // writes: the device carried it out at least once
    int callbacks = 0;
};

struct Purge {
    int station = 0;
    std::uint64_t start = 0;  // before the exchange that failed for good
    std::uint64_t end = 0;    // after its DataCom
};

class SoakLog {
public:
    std::uint64_t tick() { return clock_.fetch_add(1) + 1; }

    // Host threads: before the driver call (the id is the requestId to pass) and after it.
    int beginWrite(HostRequest request);
    void endWrite(int id, int returned);
    int beginOnce(HostRequest request);
    void endOnce(int id, int returned, int pieceAddress, int pieceCount);

    // The lock guards every record; hold it for the accessors below.
    std::mutex& mutex() { return mutex_; }
    HostRequest* writeLocked(int id);
    HostRequest* onceLocked(int id);
    const std::deque<HostRequest>& writesLocked() const { return writes_; }
    const std::deque<HostRequest>& oncesLocked() const { return onces_; }
    // Writes that touched a cell, oldest first.
    const std::vector<int>* writesToLocked(const CellKey& key) const;

    // Communication thread.
    void addPurge(const Purge& purge);
    const std::vector<Purge>& purgesLocked() const { return purges_; }

private:
    std::atomic<std::uint64_t> clock_{0};
    std::mutex mutex_;
    std::deque<HostRequest> writes_;
    std::deque<HostRequest> onces_;
    std::map<CellKey, std::vector<int>> writesByCell_;
    std::vector<Purge> purges_;
};

}  // namespace k7soak
