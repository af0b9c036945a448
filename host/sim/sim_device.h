// The simulated field device: a libmodbus RTU slave that answers every station on one line,
// each station with its own register map.
//
// The map of a station starts from a fixed pattern (seedValue) and changes only through the
// Modbus writes the device carries out, so a test that sees every applied write (through the
// observer, or the log of a device run as its own process) knows the whole map at any moment.
// Function 6 and 16 writes from register kInputMirrorFrom upward also set the input register
// of the same number: the device reads that range back through function 4.
#pragma once

#include "sim/sim_faults.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct _modbus;
struct _modbus_mapping_t;

namespace k7host {

enum class SimTable { Coils, DiscreteInputs, HoldingRegisters, InputRegisters };

enum class SimFault { None, Dropped, Corrupted, Delayed, Exception, Silent };

const char* simFaultName(SimFault fault);

// One request the device received, as the observer sees it.
struct SimEvent {
    std::uint64_t seq = 0;  // 1, 2, ... in the order the device received them
    int station = 0;
    int function = 0;
    int start = 0;     // device address of the first coil or register
    int quantity = 0;  // coils or registers addressed
    bool write = false;
    SimFault fault = SimFault::None;
};

class SimDevice {
public:
    static constexpr int kInputMirrorFrom = 8;
    static constexpr int kTableSize = 65536;

    explicit SimDevice(SimFaults faults, SimCounters* counters = nullptr);
    ~SimDevice();
    SimDevice(const SimDevice&) = delete;
    SimDevice& operator=(const SimDevice&) = delete;

    // The pattern a station's map starts from: registers carry the station in the high byte
    // and the register number in the low byte (input registers with the top bit set).
    static std::uint16_t seedValue(int station, SimTable table, int address);

    // Serves the line on `fd` until stop() is called; false with `error` on a line failure.
    bool serve(int fd, std::string* error);
    // Safe from any thread and from a signal handler.
    void stop();

    // Called for every request received, after the device acted on it, with the maps locked:
    // the observer may call the *Locked readers below, nothing else of this object.
    void setObserver(std::function<void(const SimEvent&)> observer);

    // Current values; `station` maps are made on first use, so any station can be read.
    std::vector<std::uint16_t> registers(int station, SimTable table, int start, int count);
    std::vector<std::uint8_t> bits(int station, SimTable table, int start, int count);
    std::vector<std::uint16_t> registersLocked(int station, SimTable table, int start, int count);
    std::vector<std::uint8_t> bitsLocked(int station, SimTable table, int start, int count);

    const SimCounters& counters() const { return *counters_; }

private:
    _modbus_mapping_t* mapFor(int station);  // caller holds mapMutex_
    void handle(int fd, const std::uint8_t* request, int length);
    bool inExceptionRange(int start, int quantity) const;
    double nextUniform();
    int replyInto(const std::uint8_t* request, int length, _modbus_mapping_t* map,
                  std::uint8_t* out, int capacity);
    void mirrorInputs(const std::uint8_t* request, _modbus_mapping_t* map);

    SimFaults faults_;
    std::unique_ptr<SimCounters> ownCounters_;
    SimCounters* counters_;
    _modbus* ctx_ = nullptr;
    int stopFd_ = -1;
    int pipeFds_[2] = {-1, -1};
    std::uint64_t rng_;
    std::uint64_t seq_ = 0;
    std::mutex mapMutex_;
    std::map<int, _modbus_mapping_t*> maps_;
    std::function<void(const SimEvent&)> observer_;
};

}  // namespace k7host
