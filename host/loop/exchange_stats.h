// Counts and round-trip times of the exchanges of one run. Recording never allocates: the
// round-trip histogram is sized once, in microsecond steps.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace k7host {

class ExchangeStats {
public:
    static constexpr int kCodes = 256;
    static constexpr int kHistogramUs = 200000;

    ExchangeStats();

    // Communication thread only. `rttNs` < 0: no reply came, so there is no round trip.
    void record(int resultCode, std::int64_t rttNs);

    // Any thread.
    std::uint64_t exchanges() const { return exchanges_.load(std::memory_order_relaxed); }
    std::uint64_t good() const { return good_.load(std::memory_order_relaxed); }
    std::uint64_t retried() const { return retried_.load(std::memory_order_relaxed); }
    std::uint64_t failed() const { return failed_.load(std::memory_order_relaxed); }
    std::uint64_t countOf(int resultCode) const;

    // After the run.
    std::int64_t medianRoundTripUs() const;
    std::int64_t maxRoundTripUs() const { return maxUs_; }
    std::uint64_t roundTrips() const { return roundTrips_; }

private:
    std::atomic<std::uint64_t> exchanges_{0};
    std::atomic<std::uint64_t> good_{0};
    std::atomic<std::uint64_t> retried_{0};
    std::atomic<std::uint64_t> failed_{0};
    std::atomic<std::uint64_t> byCode_[kCodes];
    std::uint64_t otherCodes_ = 0;
    std::vector<std::uint32_t> histogram_;  // the last bucket holds everything above
    std::uint64_t roundTrips_ = 0;
    std::int64_t maxUs_ = 0;
};

}  // namespace k7host
