/*
 * Drives the traffic between driver and line on one thread. Each pass of run() takes a record from
 * ComCommunication, sends it through SerialLine::exchange, hands the reply to DataCom, then gives
 * the outcome to the statistics and the observer. The flags and condition variables let other
 * threads cut a pause short or wait for the end, but an exchange under way is not interrupted. The
 * observer and the limits are read without a lock, so they must be set before start().
 */
#include "loop/exchange_loop.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <time.h>

namespace k7host {

namespace {

constexpr int kMinReplyCapacity = 512;

// Identity of a read-list block, to tell when the polling has come round to its first block.
struct BlockKey {
    // A negative station means that no first block has been seen yet; run() tests just this field.
    int station = -1;
    int areaType = -1;
    int address = -1;
    int count = -1;
    bool operator==(const BlockKey& o) const {
        return station == o.station && areaType == o.areaType && address == o.address &&
               count == o.count;
    }
};

std::int64_t threadCpuNow() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

bool isCyclicBlock(const PlcVar& v) {
    // Blocks built from the read list carry these identifiers; host requests never do.
    return v.accessMode == 0 && v.requesterId == 0 && v.requestId == -1;
}

}  // namespace

ExchangeLoop::ExchangeLoop(const DriverApi& api, SerialLine& line, ExchangeStats& stats)
    : api_(api), line_(line), stats_(stats) {
    reserveReply(kMinReplyCapacity);
}

ExchangeLoop::~ExchangeLoop() {
    requestStop();
    join();
}

// Resizes and never shrinks: reply_.size() is passed to the line as the capacity, so the bytes
// must really exist. A call with 300 leaves 512, one with 600 gives 600.
void ExchangeLoop::reserveReply(int bytes) {
    const int size = std::max(bytes, kMinReplyCapacity);
    if (reply_.size() < size) reply_.resize(size);
    if (static_cast<int>(frameCopy_.size()) < size) frameCopy_.resize(static_cast<size_t>(size));
}

// The thread of an earlier start() must have been joined: assigning to a joinable std::thread
// terminates the process.
void ExchangeLoop::start() {
    stop_ = false;
    finished_ = false;
    thread_ = std::thread([this] { run(); });
}

void ExchangeLoop::requestStop() {
    stop_ = true;
    wake();
}

void ExchangeLoop::join() {
    if (thread_.joinable()) thread_.join();
}

// woken_ stays set until the next pause() consumes it, so a wake that comes in the middle of an
// exchange is not lost.
void ExchangeLoop::wake() {
    std::lock_guard<std::mutex> lock(mutex_);
    woken_ = true;
    wakeUp_.notify_all();
}

bool ExchangeLoop::waitFinished(std::int64_t timeoutNs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return finishedCv_.wait_for(lock, std::chrono::nanoseconds(timeoutNs),
                                [this] { return finished_.load(); });
}

void ExchangeLoop::pause(int us) {
    std::unique_lock<std::mutex> lock(mutex_);
    wakeUp_.wait_for(lock, std::chrono::microseconds(us), [this] { return woken_ || stop_.load(); });
    woken_ = false;
}

bool ExchangeLoop::limitReached() const {
    if (limits_.exchanges && stats_.exchanges() >= limits_.exchanges) return true;
    // The clock only when a duration bounds the run: it is read on every exchange.
    if (limits_.durationNs && monotonicNs() - startedNs_ >= limits_.durationNs) return true;
    return false;
}

void ExchangeLoop::run() {
    startedNs_ = monotonicNs();
    const std::int64_t cpuStart = threadCpuNow();
    BlockKey firstBlock;
    bool lastFailedForNow = false;  // the driver hands out the same request again
    std::uint64_t index = 0;
    while (!stop_.load(std::memory_order_relaxed) && !limitReached()) {
        SendRecord* record = api_.ComCommunication();
        if (!record) {
            pause(limits_.idlePauseUs);
            continue;
        }
        const PlcVar& var = record->var;
        const bool cyclic = isCyclicBlock(var);
        const bool resend = lastFailedForNow;
        // A repeated request is no progress through the list: with a single block, counting it
        // would turn each retry into a finished cycle.
        if (cyclic && !resend) {
            const BlockKey key{var.station, var.areaType, var.address, var.count};
            if (firstBlock.station < 0) {
                firstBlock = key;
            } else if (key == firstBlock) {
                // A pass is complete when its first block comes round again, before that block is
                // sent. With blocks A and B and a limit of one cycle, A and B go out and the
                // second A ends the loop.
                const std::uint64_t done = cycles_.fetch_add(1, std::memory_order_relaxed) + 1;
                if (limits_.cycles && done >= limits_.cycles) break;
            }
        }
        const int frameLength = std::min(record->frameLength, static_cast<int>(record->frame.size()));
        // Growing may move the buffers, so this comes before replyBytes is taken.
        if (record->replyLength > reply_.size() || frameLength > static_cast<int>(frameCopy_.size()))
            reserveReply(std::max(record->replyLength, frameLength));  // rare: grows once
        const auto* frame = reinterpret_cast<const std::uint8_t*>(record->frame.constData());
        auto* replyBytes = reinterpret_cast<std::uint8_t*>(reply_.data());
        const LineResult line =
            line_.exchange(frame, frameLength, record->replyLength, replyBytes, reply_.size());

        ExchangeInfo info;
        if (observer_) {
            // DataCom may retire the record: keep what the observer needs.
            std::memcpy(frameCopy_.data(), frame, static_cast<size_t>(frameLength));
            info.index = ++index;
            info.frame = frameCopy_.data();
            info.frameLength = frameLength;
            info.replyLength = record->replyLength;
            info.station = var.station;
            info.areaType = var.areaType;
            info.address = var.address;
            info.count = var.count;
            info.accessMode = var.accessMode;
            info.requesterId = var.requesterId;
            info.requestId = var.requestId;
        }
        // reply_ keeps its full capacity; line.received tells how many of its bytes belong to this
        // reply. A null result is recorded as code -1.
        PlcVar* result = api_.DataCom(&reply_, line.received);
        const int code = result ? result->resultCode : -1;
        lastFailedForNow = code == 0;
        stats_.record(code, line.received > 0 ? line.doneNs - line.sentNs : -1);
        if (observer_) {
            info.reply = replyBytes;
            info.received = line.received;
            info.resend = resend;
            info.cyclic = cyclic;
            info.resultCode = code;
            info.result = result;
            info.sentNs = line.sentNs;
            info.doneNs = line.doneNs;
            observer_->onExchange(info);
        }
        if (limits_.pollPauseUs > 0) pause(limits_.pollPauseUs);
    }
    endedNs_ = monotonicNs();
    threadCpuNs_ = threadCpuNow() - cpuStart;
    {
        // Setting the flag under the mutex keeps the notification from slipping between
        // waitFinished's test and its sleep. The times above are written first, so a thread that
        // sees finished_ set may read them.
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
    }
    finishedCv_.notify_all();
}

}  // namespace k7host
