// The host's own writes and one-shot reads, made at their times from a thread of their own,
// as a panel's screens make them while the exchange loop runs.
#pragma once

#include "app/host_config.h"
#include "app/run_summary.h"
#include "driver/driver_api.h"
#include "loop/exchange_loop.h"

#include <QtCore/QVector>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>

namespace k7host {

constexpr int kHostRequesterId = 1;  // carried by the host's own writes and one-shot reads

// Makes the host's writes and one-shot reads at their times, from its own thread.
class RequestThread {
public:
    RequestThread(const DriverApi& api, ExchangeLoop& loop, QVector<HostRequest> requests,
                  QVector<OneShotOutcome>* outcomes, FILE* log)
        : api_(api), loop_(loop), requests_(std::move(requests)), outcomes_(outcomes), log_(log) {
        std::stable_sort(requests_.begin(), requests_.end(),
                         [](const HostRequest& a, const HostRequest& b) { return a.afterMs < b.afterMs; });
    }
    ~RequestThread() { stop(); }

    void start() { thread_ = std::thread([this] { run(); }); }
    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        cv_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    int writesQueued() const { return writesQueued_.load(); }

private:
    void run();

    const DriverApi& api_;
    ExchangeLoop& loop_;
    QVector<HostRequest> requests_;
    QVector<OneShotOutcome>* outcomes_;
    FILE* log_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool stop_ = false;
    std::atomic<int> writesQueued_{0};
};

}  // namespace k7host
