// A fresh driver, the simulated device on a pseudo-terminal and k7host's exchange loop, with
// a record of every exchange and callback, for tests that run the driver as a host does.
#pragma once

#include "driver/driver_api.h"
#include "line/serial_line.h"
#include "loop/exchange_loop.h"
#include "sim/sim_runner.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace k7test {

// A finished exchange kept for the test: what the loop reported, without the pointers that
// are valid only during the report, and the request's function code.
struct Exchange : k7host::ExchangeInfo {
    int function = 0;
};

struct Callback {
    int tag, requesterId, requestId, state;
};

struct Variable {
    int areaType;
    int station;
    const char* addressText;
    int length;
};

class LoopFixture : public ::testing::Test, public k7host::ExchangeObserver {
protected:
    void TearDown() override;

    // Device first, then driver and line. The reply time-out leaves room for a device slowed
    // down by sanitizers on a loaded machine: a late reply would be judged as none.
    void startDevice(const k7host::SimFaults& faults = {});
    void startDriver(int multiStation, int retryLimit, int maxRequestLength = 32,
                     int replyTimeoutUs = 200000);
    void setReadList(const std::vector<Variable>& vars);

    // Runs the loop until `done` holds after an exchange, or `maxExchanges` passed. Returns
    // whether `done` held.
    bool runUntil(const std::function<bool()>& done, std::uint64_t maxExchanges);
    bool runCycles(std::uint64_t cycles);

    // Hook called on the communication thread after each exchange is recorded.
    std::function<void(const k7host::ExchangeInfo&)> onEachExchange;

    // Values from the driver's cache (bits 0/1, registers 0..65535) and from the device.
    std::vector<int> cached(int areaType, int station, const QString& addressText, int length);
    std::vector<int> device(int areaType, int station, int address, int length);
    // A variable's device address: bit number or register number before the area's base.
    static int unitAddress(int areaType, const char* addressText);

    int setValues(int areaType, int station, const QString& addressText,
                  const std::vector<int>& values, int requestId);
    int queueOnceRead(int areaType, int station, const QString& addressText, int length,
                      int requesterId, int requestId);

    std::vector<Exchange> exchanges();
    std::vector<Callback> callbacks();

    void onExchange(const k7host::ExchangeInfo& info) override;

    std::unique_ptr<k7host::SimThread> sim;
    k7host::DriverLibrary library;
    const k7host::DriverApi* api = nullptr;
    k7host::SerialLine line;
    ComInfo info{};
    std::vector<ReadVarDef> defs;
    QList<ReadVarDef*> defList;

private:
    std::mutex mutex_;
    std::vector<Exchange> exchanges_;
    std::function<bool()> done_;
    k7host::ExchangeLoop* running_ = nullptr;
};

}  // namespace k7test
