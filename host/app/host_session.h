// One run of k7host: the device (real or simulated), the driver, the exchange loop on its
// thread, a thread for the host's writes and one-shot reads, and the display.
#pragma once

#include "app/host_config.h"
#include "app/host_options.h"

namespace k7host {

// Returns the process exit code.
int runHost(const HostOptions& options, const HostConfig& config);

// --sim-only: serve a simulated device until SIGTERM or SIGINT.
int runSimulatorOnly(const HostOptions& options);

}  // namespace k7host
