// The host's exchange loop on its own communication thread: ComCommunication, the line,
// DataCom, over and over, as the driver expects of its host.
#pragma once

#include "driver/driver_api.h"
#include "line/serial_line.h"
#include "loop/exchange_stats.h"

#include <QtCore/QByteArray>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace k7host {

struct LoopLimits {
    std::uint64_t exchanges = 0;  // 0: no bound
    std::uint64_t cycles = 0;     // complete passes over the read list; 0: no bound
    std::int64_t durationNs = 0;  // 0: no bound
    int pollPauseUs = 0;          // pause after each exchange
    int idlePauseUs = 10000;      // pause when the driver has nothing to send
};

// One finished exchange, as observers see it; the pointers are valid during the call only.
struct ExchangeInfo {
    std::uint64_t index = 0;  // 1, 2, ...
    const std::uint8_t* frame = nullptr;
    int frameLength = 0;
    int replyLength = 0;  // what the request expected
    const std::uint8_t* reply = nullptr;
    int received = 0;
    // The variable the request served, taken before DataCom could retire it.
    int station = 0;
    int areaType = 0;
    int address = 0;
    int count = 0;
    int accessMode = 0;
    int requesterId = 0;
    int requestId = 0;
    bool resend = false;  // the same request again after a failed exchange
    bool cyclic = false;  // a block of the read list
    int resultCode = 0;
    const PlcVar* result = nullptr;
    std::int64_t sentNs = 0;
    std::int64_t doneNs = 0;
};

class ExchangeObserver {
public:
    virtual ~ExchangeObserver() = default;
    // On the communication thread, right after DataCom; may call the driver's cache and list
    // operations (it is not inside the driver).
    virtual void onExchange(const ExchangeInfo& info) = 0;
};

class ExchangeLoop {
public:
    ExchangeLoop(const DriverApi& api, SerialLine& line, ExchangeStats& stats);
    ~ExchangeLoop();
    ExchangeLoop(const ExchangeLoop&) = delete;
    ExchangeLoop& operator=(const ExchangeLoop&) = delete;

    // Before start().
    void setObserver(ExchangeObserver* observer) { observer_ = observer; }
    void setLimits(const LoopLimits& limits) { limits_ = limits; }
    // The most reply bytes any request may expect (from maxRequestLength).
    void reserveReply(int bytes);

    void start();
    void requestStop();
    void join();
    // Cuts an idle or poll pause short (new work was queued).
    void wake();
    // Waits until the loop ended by itself or was stopped; false when `timeoutNs` passed.
    bool waitFinished(std::int64_t timeoutNs);
    bool finished() const { return finished_.load(); }

    std::uint64_t cycles() const { return cycles_.load(std::memory_order_relaxed); }
    std::int64_t startedNs() const { return startedNs_; }
    std::int64_t endedNs() const { return endedNs_; }
    // CPU time of the communication thread over the run.
    std::int64_t threadCpuNs() const { return threadCpuNs_; }

private:
    void run();
    void pause(int us);
    bool limitReached() const;

    const DriverApi& api_;
    SerialLine& line_;
    ExchangeStats& stats_;
    ExchangeObserver* observer_ = nullptr;
    LoopLimits limits_;
    QByteArray reply_;
    std::vector<std::uint8_t> frameCopy_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
    std::atomic<std::uint64_t> cycles_{0};
    std::mutex mutex_;
    std::condition_variable wakeUp_;
    bool woken_ = false;
    std::condition_variable finishedCv_;
    std::int64_t startedNs_ = 0;
    std::int64_t endedNs_ = 0;
    std::int64_t threadCpuNs_ = 0;
};

}  // namespace k7host
