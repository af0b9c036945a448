// The communication thread's side of the soak: after every exchange it pairs the exchange
// with the request the device received, keeps a model of what the driver's cache must hold,
// compares the cache with it, and follows each host request to its end.
//
// The model of a cell changes only where the cache may change on the communication thread:
// a good read reply (the device's values when it answered) and the write-through of a write
// when its request goes out while the link is good. The cache may also hold the value of a
// host write whose SetRegisterData call ran after the model's last change of that cell while
// the last exchange had failed (its own write-through); any other value is wrong.
#pragma once

#include "loop/exchange_loop.h"
#include "soak/soak_device_tap.h"
#include "soak/soak_log.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace k7soak {

struct CheckCounts {
    std::uint64_t exchanges = 0;
    std::uint64_t goodReads = 0;
    std::uint64_t valuesChecked = 0;
    std::uint64_t writeThroughSeen = 0;  // cells holding a host-written value, allowed
    std::uint64_t wrongValues = 0;
    std::uint64_t finalFailures = 0;  // each purges its station's waiting work
    std::uint64_t callbacks = 0;
};

class SoakChecker : public k7host::ExchangeObserver {
public:
    SoakChecker(const k7host::DriverApi& api, SoakLog& log, DeviceTap& tap, int callbackTag);

    // Host callback, on the communication thread inside DataCom.
    void onCallback(int tag, int requesterId, int requestId, int state);
    void onExchange(const k7host::ExchangeInfo& info) override;

    // Before the loop starts.
    void begin() { exchangeStart_ = log_.tick(); }
    // After the host threads are joined: waits until both queues are seen empty.
    void startDrain();
    bool waitDrained(int timeoutMs);
    // Set when the run cannot go on (the device lost track of the exchanges).
    bool aborted() const { return aborted_.load(); }

    CheckCounts counts() const;
    void violation(const std::string& what);
    std::vector<std::string> violations() const;
    std::uint64_t violationCount() const;

private:
    struct Cell {
        int value = 0;
        std::uint64_t assignedAt = 0;
    };
    struct Callback {
        int tag, requesterId, requestId, state;
    };
    struct Range {
        int station, areaType, first, units;
    };

    static Range rangeOf(const k7host::ExchangeInfo& x);
    bool wireMatches(const k7host::ExchangeInfo& x, const DeviceEvent& ev) const;
    void followWrite(const k7host::ExchangeInfo& x, const DeviceEvent& ev, bool good, bool final);
    void followOnce(const k7host::ExchangeInfo& x, bool good, bool final);
    void checkCallbacks(const k7host::ExchangeInfo& x, bool good, bool final);
    bool purgeReport(const k7host::ExchangeInfo& x, const Callback& c);
    void checkFailureCode(const k7host::ExchangeInfo& x);
    void checkCache(const Range& range);
    bool writtenByHost(const CellKey& key, int value, std::uint64_t since);
    // Whether a host call in [start, end] overlapped a time when the last exchange had failed,
    // the only time SetRegisterData writes through itself.
    bool linkDownDuring(std::uint64_t start, std::uint64_t end) const;
    void trackDrain(const k7host::ExchangeInfo& x);

    const k7host::DriverApi& api_;
    SoakLog& log_;
    DeviceTap& tap_;
    const int callbackTag_;
    std::map<CellKey, Cell> model_;
    std::vector<Callback> callbacks_;  // since the last exchange
    std::uint64_t exchangeStart_ = 0;
    bool lastGood_ = true;  // the driver starts with the link taken as good
    std::vector<std::pair<std::uint64_t, std::uint64_t>> linkDown_;  // closed spans, in order
    bool linkIsDown_ = false;          // the exchange just judged failed
    std::uint64_t linkDownSince_ = 0;  // start of the open span
    bool lateReplyPossible_ = false;   // the last reply was held back and not judged good
    std::atomic<bool> aborted_{false};

    mutable std::mutex mutex_;  // counts, violations, drain state
    CheckCounts counts_;
    std::vector<std::string> violations_;
    std::uint64_t violationCount_ = 0;
    std::condition_variable drained_;
    bool draining_ = false;
    bool isDrained_ = false;
    int newCyclicInARow_ = 0;
};

}  // namespace k7soak
