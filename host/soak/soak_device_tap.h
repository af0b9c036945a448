// Every request the simulated device received, with the values of the addressed range right
// after the device acted on it: what a read answered, or what a write left in the map.
#pragma once

#include "sim/sim_device.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace k7soak {

struct DeviceEvent {
    k7host::SimEvent event;
    std::vector<int> values;  // empty for a silent station and an exception
};

class DeviceTap {
public:
    // Installs the observer on `device`.
    void attach(k7host::SimDevice& device);
    // Communication thread: the event with sequence number `seq`, waiting up to `timeoutMs`
    // for the device to get there. False when it did not, or when events went missing.
    bool take(std::uint64_t seq, int timeoutMs, DeviceEvent* out);

private:
    void record(k7host::SimDevice& device, const k7host::SimEvent& event);  // maps locked

    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<DeviceEvent> events_;
};

}  // namespace k7soak
