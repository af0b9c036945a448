// The host's other threads: a steady stream of SetRegisterData writes and AddListOnceReadVar
// one-shot reads, and GetRegisterData reads of the cache, while the communication thread runs.
#pragma once

#include "driver/driver_api.h"
#include "soak/soak_log.h"
#include "soak/soak_plan.h"

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace k7soak {

struct TrafficRates {
    int writers = 2;
    int onceReaders = 2;
    int cacheReaders = 1;
    int writeIntervalUs = 12000;  // per writer thread
    int onceIntervalUs = 25000;   // per one-shot thread
    int cacheIntervalUs = 1000;
};

class Traffic {
public:
    Traffic(const k7host::DriverApi& api, SoakLog& log, const SoakPlan& plan, std::uint64_t seed);
    ~Traffic();

    void start(const TrafficRates& rates);
    void stop();  // joins every thread

    std::uint64_t backoffs() const { return backoffs_.load(); }

private:
    void writer(int index, int intervalUs);
    void onceReader(int index, int intervalUs);
    void cacheReader(int index, int intervalUs);
    void pace(int intervalUs, int queueLength);

    const k7host::DriverApi& api_;
    SoakLog& log_;
    const SoakPlan& plan_;
    const std::uint64_t seed_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> backoffs_{0};
    std::vector<std::thread> threads_;
};

}  // namespace k7soak
