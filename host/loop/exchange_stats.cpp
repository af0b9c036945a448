/*
 * Sorts exchanges by result code and gathers round-trip times in one-microsecond buckets, from
 * which the median is read. The counters are relaxed atomics for readers on other threads; the
 * histogram, its total and the maximum are plain, so they are read only after recording has ended.
 */
#include "loop/exchange_stats.h"

#include <cstddef>

namespace k7host {

ExchangeStats::ExchangeStats() : histogram_(kHistogramUs + 1, 0) {
    for (auto& c : byCode_) c.store(0, std::memory_order_relaxed);
}

void ExchangeStats::record(int resultCode, std::int64_t rttNs) {
    exchanges_.fetch_add(1, std::memory_order_relaxed);
    if (resultCode == 1 || resultCode == 100) good_.fetch_add(1, std::memory_order_relaxed);
    else if (resultCode == 0) retried_.fetch_add(1, std::memory_order_relaxed);
    else failed_.fetch_add(1, std::memory_order_relaxed);
    if (resultCode >= 0 && resultCode < kCodes) byCode_[resultCode].fetch_add(1, std::memory_order_relaxed);
    else ++otherCodes_;
    if (rttNs >= 0) {
        const std::int64_t us = rttNs / 1000;
        // 1999 ns falls in bucket 1; 250000 us goes to the last bucket, while maxUs_ keeps the
        // true value.
        ++histogram_[us > kHistogramUs ? kHistogramUs : static_cast<std::size_t>(us)];
        ++roundTrips_;
        if (us > maxUs_) maxUs_ = us;
    }
}

std::uint64_t ExchangeStats::countOf(int resultCode) const {
    if (resultCode < 0 || resultCode >= kCodes) return 0;
    return byCode_[resultCode].load(std::memory_order_relaxed);
}

std::int64_t ExchangeStats::medianRoundTripUs() const {
    if (roundTrips_ == 0) return 0;
    // Rounded up: of five samples the third is taken, of four the second.
    const std::uint64_t half = (roundTrips_ + 1) / 2;
    std::uint64_t seen = 0;
    for (std::size_t us = 0; us < histogram_.size(); ++us) {
        seen += histogram_[us];
        if (seen >= half) return static_cast<std::int64_t>(us);
    }
    return kHistogramUs;
}

}  // namespace k7host
