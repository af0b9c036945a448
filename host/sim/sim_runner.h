// Runs a simulated device on a fresh pseudo-terminal pair, in a thread of this process (for
// tests that look into the device's map) or in a child process (for a host whose CPU figures
// must not include the device's work).
#pragma once

#include "sim/pty_pair.h"
#include "sim/sim_device.h"

#include <sys/types.h>

#include <memory>
#include <string>
#include <thread>

namespace k7host {

class SimThread {
public:
    explicit SimThread(SimFaults faults);
    ~SimThread();

    bool start(std::string* error);
    void stop();
    // The path the host opens, like a serial device.
    const std::string& linePath() const { return pty_.slavePath(); }
    SimDevice& device() { return *device_; }

private:
    PtyPair pty_;
    std::unique_ptr<SimDevice> device_;
    std::thread thread_;
};

class SimProcess {
public:
    explicit SimProcess(SimFaults faults);
    ~SimProcess();

    // Forks the device; call before this process starts any thread.
    bool start(std::string* error);
    // Stops the child by its pid and reaps it.
    void stop();
    const std::string& linePath() const { return pty_.slavePath(); }
    pid_t pid() const { return pid_; }
    // The child's counters, in memory shared with it.
    const SimCounters& counters() const { return *counters_; }

private:
    SimFaults faults_;
    PtyPair pty_;
    SimCounters* counters_ = nullptr;
    pid_t pid_ = -1;
};

}  // namespace k7host
