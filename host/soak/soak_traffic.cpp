/*
 * Runs host threads against a driver API: some queue writes, some queue one-shot reads, some read
 * the cache. Each thread owns a random generator seeded from the run's seed and its index, so its
 * draws repeat for the same seed, though the interleaving does not. A queuing thread picks a span
 * by weight, gets an id from the log, calls the driver with that id and gives the result back to
 * the log. The returned queue length then sets the pause before the next round. The api, log and
 * plan are held by reference and must outlive the threads.
 */
#include "soak/soak_traffic.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <chrono>

namespace k7soak {

namespace {

// Well below the driver's queue bound of 1024, so that no request is dropped for room.
constexpr int kBackoffQueueLength = 256;
constexpr int kBackoffUs = 20000;
constexpr int kRequesterIds = 14;  // 12 and 13 lie outside the range that shows in result codes

// A counter stepped by a constant and then mixed. One instance belongs to one thread, so it needs
// no lock.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed ? seed : 1) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Returns 0 to n - 1. For n of 1 or less it returns 0 without drawing, which also avoids a
    // modulo by zero.
    int below(int n) {
        return n <= 1 ? 0 : static_cast<int>(next() % static_cast<std::uint64_t>(n));
    }

private:
    std::uint64_t state_;
};

// Draws a number below the sum of the weights and walks the spans, subtracting each weight passed.
// With weights 12, 8 and 5, a draw of 14 passes the first span, leaves 2 and picks the second. The
// list must not be empty, and the result refers into it.
const Span& pick(const std::vector<Span>& spans, Rng& rng) {
    int total = 0;
    for (const Span& s : spans) total += s.weight;
    int at = rng.below(total);
    for (const Span& s : spans) {
        if (at < s.weight) return s;
        at -= s.weight;
    }
    return spans.back();
}

}  // namespace

Traffic::Traffic(const k7host::DriverApi& api, SoakLog& log, const SoakPlan& plan,
                 std::uint64_t seed)
    : api_(api), log_(log), plan_(plan), seed_(seed) {}

// Destroying a std::thread that is still joinable ends the process, so the threads are joined here
// even when the caller did not stop them.
Traffic::~Traffic() { stop(); }

void Traffic::start(const TrafficRates& rates) {
    stop_ = false;
    // n runs on through all three loops, so no two threads share an index: with the default rates
    // the writers get 0 and 1, the one-shot readers 2 and 3, the cache reader 4. The rates are
    // captured by value because the caller's record may be gone while the threads run.
    int n = 0;
    for (int i = 0; i < rates.writers; ++i, ++n)
        threads_.emplace_back([this, n, rates] { writer(n, rates.writeIntervalUs); });
    for (int i = 0; i < rates.onceReaders; ++i, ++n)
        threads_.emplace_back([this, n, rates] { onceReader(n, rates.onceIntervalUs); });
    for (int i = 0; i < rates.cacheReaders; ++i, ++n)
        threads_.emplace_back([this, n, rates] { cacheReader(n, rates.cacheIntervalUs); });
}

void Traffic::stop() {
    // The flag must be set before the joins, or they would wait forever. A thread sees it only
    // after its current call and sleep.
    stop_ = true;
    for (auto& t : threads_)
        if (t.joinable()) t.join();
    threads_.clear();
}

void Traffic::pace(int intervalUs, int queueLength) {
    // Pacing, not synchronisation: the host threads only need a steady rate.
    int us = intervalUs;
    if (queueLength > kBackoffQueueLength) {
        backoffs_.fetch_add(1);
        // The longer pause replaces the interval and is not added to it.
        us = kBackoffUs;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(us));
}

void Traffic::writer(int index, int intervalUs) {
    Rng rng(seed_ * 31 + static_cast<std::uint64_t>(index) + 1);
    while (!stop_.load()) {
        const Span& span = pick(plan_.writeTargets, rng);
        // Coils go one per request; SetRegisterData would cut a longer run into one write per
        // bit under a single id.
        const int count = isBitArea(span.areaType) ? 1 : 1 + rng.below(span.maxCount);
        HostRequest request;
        request.requesterId = rng.below(kRequesterIds);
        request.station = span.station;
        request.areaType = span.areaType;
        // The start is drawn so that the whole run stays in the span: 4 units out of 40 give a
        // start of 0 to 36. This needs maxCount to be no larger than units.
        request.first = span.first + rng.below(span.units - count + 1);
        request.count = count;
        QByteArray bytes;
        for (int i = 0; i < count; ++i) {
            const int value =
                isBitArea(span.areaType) ? rng.below(2) : static_cast<int>(rng.next() & 0xFFFF);
            request.values.push_back(value);
            if (isBitArea(span.areaType)) {
                bytes.append(static_cast<char>(value));
            } else {
                bytes.append(static_cast<char>(value & 0xFF));
                bytes.append(static_cast<char>(value >> 8));
            }
        }
        QString name = QStringLiteral("w%1").arg(index);
        QString text = addressText(span.areaType, request.first);
        // Copied out first, because the request is moved into the log on the next line.
        const int requesterId = request.requesterId;
        const int id = log_.beginWrite(std::move(request));
        const int queued = api_.SetRegisterData(name, span.areaType, text, span.station, bytes,
                                                count, requesterId, id);
        log_.endWrite(id, queued);
        pace(intervalUs, queued);
    }
}

void Traffic::onceReader(int index, int intervalUs) {
    Rng rng(seed_ * 37 + static_cast<std::uint64_t>(index) + 1);
    while (!stop_.load()) {
        const Span& span = pick(plan_.onceTargets, rng);
        const int count = 1 + rng.below(span.maxCount);
        HostRequest request;
        request.requesterId = rng.below(kRequesterIds);
        request.station = span.station;
        request.areaType = span.areaType;
        request.first = span.first + rng.below(span.units - count + 1);
        request.count = count;
        PlcVar var;
        var.requesterId = request.requesterId;
        var.accessMode = 0;
        var.areaType = span.areaType;
        var.station = span.station;
        var.addressText = addressText(span.areaType, request.first);
        var.count = count;
        const int id = log_.beginOnce(std::move(request));
        var.requestId = id;
        const int queued = api_.AddListOnceReadVar(&var, 0);
        // The address was not filled in before the call, so the log receives what the driver left
        // in the record, along with the count as it stands afterwards.
        log_.endOnce(id, queued, var.address, var.count);
        pace(intervalUs, queued);
    }
}

void Traffic::cacheReader(int index, int intervalUs) {
    Rng rng(seed_ * 41 + static_cast<std::uint64_t>(index) + 1);
    QString name = QStringLiteral("r%1").arg(index);
    // Kept across rounds, so the buffer can be reused from one read to the next.
    QByteArray values;
    while (!stop_.load()) {
        const PolledVariable& v =
            plan_.readList[static_cast<size_t>(rng.below(static_cast<int>(plan_.readList.size())))];
        QString text = addressText(v.areaType, v.first);
        api_.GetRegisterData(name, v.areaType, text, v.station, values, v.length);
        std::this_thread::sleep_for(std::chrono::microseconds(intervalUs));
    }
}

}  // namespace k7soak
