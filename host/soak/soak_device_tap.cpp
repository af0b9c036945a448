/*
 * Copies what the simulated device holds for each reported request and hands the copies to the
 * communication thread in arrival order. The device's observer fills the queue and take empties it
 * from the front, so the two sides share just events_, under mutex_, with arrived_ to wake a
 * waiting take. Callers must take one event per request, in order, or the sequence numbers stop
 * matching.
 */
#include "soak/soak_device_tap.h"

#include <chrono>

namespace k7soak {

using k7host::SimFault;
using k7host::SimTable;

// The observer captures this tap and the device by reference, so both must stay alive while the
// device can still report.
void DeviceTap::attach(k7host::SimDevice& device) {
    device.setObserver([this, &device](const k7host::SimEvent& event) { record(device, event); });
}

void DeviceTap::record(k7host::SimDevice& device, const k7host::SimEvent& event) {
    DeviceEvent out;
    out.event = event;
    if (event.fault != SimFault::Silent && event.fault != SimFault::Exception) {
        const int station = event.station;
        // A write shares the case of the read of its table, since the values are copied after the
        // device acted. Other functions leave values empty.
        switch (event.function) {
            case 1:
            case 5:
                for (auto b :
                     device.bitsLocked(station, SimTable::Coils, event.start, event.quantity))
                    out.values.push_back(b);
                break;
            case 2:
                for (auto b : device.bitsLocked(station, SimTable::DiscreteInputs, event.start,
                                                event.quantity))
                    out.values.push_back(b);
                break;
            case 3:
            case 6:
            case 16:
                for (auto r : device.registersLocked(station, SimTable::HoldingRegisters,
                                                     event.start, event.quantity))
                    out.values.push_back(r);
                break;
            case 4:
                for (auto r : device.registersLocked(station, SimTable::InputRegisters, event.start,
                                                     event.quantity))
                    out.values.push_back(r);
                break;
            default:
                break;
        }
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(std::move(out));
    }
    // Notified after the lock is released, so the woken take need not wait for it.
    arrived_.notify_all();
}

bool DeviceTap::take(std::uint64_t seq, int timeoutMs, DeviceEvent* out) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The device acts on a request before it answers, but the host may judge the answer
    // before the observer has run; a request to a silent station is only seen, never answered.
    if (!arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [this] { return !events_.empty(); }))
        return false;
    *out = std::move(events_.front());
    // Popped even on a mismatch: with 6 in front, take(5) removes 6 and returns false.
    events_.pop_front();
    return out->event.seq == seq;
}

}  // namespace k7soak
