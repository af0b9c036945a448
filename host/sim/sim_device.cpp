/*
 * Answers Modbus RTU requests on a file descriptor as a set of stations, with faults mixed in on
 * demand. serve() gathers bytes and cuts them into requests; handle() checks the CRC, draws the
 * faults and lets libmodbus work on the tables of the addressed station. An unspoiled reply goes
 * straight to the line, while the others pass through a pipe so that they can be altered, delayed
 * or withheld. mapMutex_ guards the tables, the observer and the sequence number, but not the
 * random state, so one thread at a time may serve. stop() ends serve() through an eventfd.
 */
#include "sim/sim_device.h"

#include <modbus/modbus.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

namespace k7host {

namespace {

constexpr int kMaxAdu = MODBUS_RTU_MAX_ADU_LENGTH;

int getU16(const std::uint8_t* p) { return (p[0] << 8) | p[1]; }

// The Modbus CRC, bit by bit with the reflected polynomial 0xA001. On the line its low byte comes
// first, unlike the other 16-bit fields, which getU16 reads high byte first.
std::uint16_t crc16(const std::uint8_t* data, int length) {
    std::uint16_t crc = 0xFFFF;
    for (int i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int b = 0; b < 8; ++b) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

// Applies only once part of a request has come; between requests serve() waits without limit.
constexpr int kRequestSilenceMs = 50;

// Length of the request in `req` from its function and byte count; -1 while too few bytes
// have come to tell.
int requestLength(const std::uint8_t* req, int got) {
    if (got < 2) return -1;
    switch (req[1]) {
    case 1: case 2: case 3: case 4: case 5: case 6: return 8;
    // Seven bytes up to and including the byte count, the data, and two of CRC: writing two
    // registers has a byte count of 4 and so takes 13 bytes. Function 0x17 has its byte count at
    // offset 10, hence 11 + 2 = 13 plus data.
    case 15: case 16: return got < 7 ? -1 : 9 + req[6];
    case 0x16: return 10;
    case 0x17: return got < 11 ? -1 : 13 + req[10];
    default: return 4;
    }
}

void sleepMs(int ms) {
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    // nanosleep puts the remaining time back into ts, so a signal does not lengthen the sleep.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// Goes on after partial writes and interruptions. A full descriptor is polled in steps of 100 ms
// with no overall limit, so false means a real write error.
bool writeAll(int fd, const std::uint8_t* data, int length) {
    int done = 0;
    while (done < length) {
        const ssize_t n = ::write(fd, data + done, static_cast<size_t>(length - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                pollfd p{fd, POLLOUT, 0};
                poll(&p, 1, 100);
                continue;
            }
            return false;
        }
        done += static_cast<int>(n);
    }
    return true;
}

}  // namespace

const char* simFaultName(SimFault fault) {
    switch (fault) {
    case SimFault::None: return "none";
    case SimFault::Dropped: return "dropped";
    case SimFault::Corrupted: return "corrupted";
    case SimFault::Delayed: return "delayed";
    case SimFault::Exception: return "exception";
    case SimFault::Silent: return "silent";
    }
    return "?";
}

// Counters passed in remain the caller's and must outlive the device; without them it makes its
// own. A seed of 0 is replaced by a fixed constant, so that run is repeatable too.
SimDevice::SimDevice(SimFaults faults, SimCounters* counters)
    : faults_(std::move(faults)),
      ownCounters_(counters ? nullptr : new SimCounters),
      counters_(counters ? counters : ownCounters_.get()),
      rng_(faults_.seed ? faults_.seed : 0x9E3779B97F4A7C15ull) {
    // A constructor has no error result, so failures stay in the fields and serve() reports them.
    // The pipe does not block: reading it when libmodbus wrote nothing returns at once instead of
    // hanging the device.
    stopFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (pipe2(pipeFds_, O_CLOEXEC | O_NONBLOCK) != 0) pipeFds_[0] = pipeFds_[1] = -1;
    // The device name is only a label: the context is given the pty's fd and never connects.
    ctx_ = modbus_new_rtu("/dev/null", 19200, 'E', 8, 1);
}

SimDevice::~SimDevice() {
    if (ctx_) {
        modbus_set_socket(ctx_, -1);
        modbus_free(ctx_);
    }
    for (auto& entry : maps_) modbus_mapping_free(entry.second);
    if (stopFd_ >= 0) ::close(stopFd_);
    if (pipeFds_[0] >= 0) ::close(pipeFds_[0]);
    if (pipeFds_[1] >= 0) ::close(pipeFds_[1]);
}

// The starting contents follow from station, table and address alone, so a reader can compute the
// expected value. Station 2, address 10 gives 0x020A as holding register, 0x820A as input
// register, coil 1 (12 % 3 is 0) and discrete input 0 (12 % 5 is 2). Values are not unique:
// station 1, address 256 equals station 2, address 0.
std::uint16_t SimDevice::seedValue(int station, SimTable table, int address) {
    const int s = station & 0xFF;
    switch (table) {
    case SimTable::HoldingRegisters: return static_cast<std::uint16_t>((s << 8) + address);
    case SimTable::InputRegisters: return static_cast<std::uint16_t>(((s << 8) + address) ^ 0x8000);
    case SimTable::Coils: return (address + s) % 3 == 0 ? 1 : 0;
    case SimTable::DiscreteInputs: return (address + s) % 5 < 2 ? 1 : 0;
    }
    return 0;
}

// Call with mapMutex_ held. A station comes into being, fully seeded, the first time it is asked
// for, even by a mere look through registers() or bits(). maps_ owns the result, which the
// destructor frees; null means the allocation failed.
_modbus_mapping_t* SimDevice::mapFor(int station) {
    auto it = maps_.find(station);
    if (it != maps_.end()) return it->second;
    modbus_mapping_t* map = modbus_mapping_new(kTableSize, kTableSize, kTableSize, kTableSize);
    if (!map) return nullptr;
    for (int a = 0; a < kTableSize; ++a) {
        map->tab_bits[a] = static_cast<std::uint8_t>(seedValue(station, SimTable::Coils, a));
        map->tab_input_bits[a] =
            static_cast<std::uint8_t>(seedValue(station, SimTable::DiscreteInputs, a));
        map->tab_registers[a] = seedValue(station, SimTable::HoldingRegisters, a);
        map->tab_input_registers[a] = seedValue(station, SimTable::InputRegisters, a);
    }
    maps_.emplace(station, map);
    return map;
}

void SimDevice::setObserver(std::function<void(const SimEvent&)> observer) {
    // handle() calls the observer under this mutex, so once this returns the previous observer is
    // neither running nor called again. For the same reason an observer must not call
    // setObserver(), registers() or bits(): the mutex is not recursive.
    std::lock_guard<std::mutex> lock(mapMutex_);
    observer_ = std::move(observer);
}

std::vector<std::uint16_t> SimDevice::registers(int station, SimTable table, int start, int count) {
    std::lock_guard<std::mutex> lock(mapMutex_);
    return registersLocked(station, table, start, count);
}

std::vector<std::uint8_t> SimDevice::bits(int station, SimTable table, int start, int count) {
    std::lock_guard<std::mutex> lock(mapMutex_);
    return bitsLocked(station, table, start, count);
}

// For callers that already hold mapMutex_. The result is a copy, so it stays valid after the mutex
// is released.
std::vector<std::uint16_t> SimDevice::registersLocked(int station, SimTable table, int start,
                                                      int count) {
    std::vector<std::uint16_t> out;
    modbus_mapping_t* map = mapFor(station);
    // All or nothing: a range that runs past the table gives an empty vector, not a shortened one.
    // start + count may equal kTableSize, which ends on the last entry.
    if (!map || start < 0 || count < 0 || start + count > kTableSize) return out;
    const std::uint16_t* tab =
        table == SimTable::InputRegisters ? map->tab_input_registers : map->tab_registers;
    out.assign(tab + start, tab + start + count);
    return out;
}

std::vector<std::uint8_t> SimDevice::bitsLocked(int station, SimTable table, int start, int count) {
    std::vector<std::uint8_t> out;
    modbus_mapping_t* map = mapFor(station);
    if (!map || start < 0 || count < 0 || start + count > kTableSize) return out;
    const std::uint8_t* tab = table == SimTable::DiscreteInputs ? map->tab_input_bits : map->tab_bits;
    out.assign(tab + start, tab + start + count);
    return out;
}

void SimDevice::stop() {
    const std::uint64_t one = 1;
    if (stopFd_ >= 0) {
        // The result can be ignored: a write refused because the counter is full finds the eventfd
        // readable already. serve() never reads the counter back, so a stop also ends any later
        // serve() at once.
        const ssize_t n = ::write(stopFd_, &one, sizeof one);
        (void)n;
    }
}

double SimDevice::nextUniform() {
    // splitmix64: small, fast and the same sequence for the same seed everywhere.
    std::uint64_t z = (rng_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // The top 53 bits scaled by 2^-53 give a value from 0 up to but not including 1. So a rate of
    // 0 never fires and a rate of 1 always does.
    return static_cast<double>(z >> 11) * (1.0 / 9007199254740992.0);
}

// Tests whether two closed ranges overlap; a quantity of 0 counts as one address. Against a range
// of 100 to 109, a start of 95 with quantity 5 ends at 99 and misses, while quantity 6 reaches 100
// and hits.
bool SimDevice::inExceptionRange(int start, int quantity) const {
    const int last = start + std::max(quantity, 1) - 1;
    for (const auto& r : faults_.exceptionRanges)
        if (start <= r.last && last >= r.first) return true;
    return false;
}

// Blocks until stop(), then returns true; a failed setup, poll or read returns false with the
// reason in `error`. The descriptor stays the caller's and is not closed here.
bool SimDevice::serve(int fd, std::string* error) {
    if (!ctx_ || stopFd_ < 0 || pipeFds_[0] < 0) {
        if (error) *error = "simulated device: cannot set up libmodbus";
        return false;
    }
    modbus_set_socket(ctx_, fd);
    // The device frames requests itself: libmodbus's RTU receive serves one station only
    // (after a request for another it takes the next request for that station's answer).
    // libmodbus still builds every reply and carries out every write.
    std::uint8_t req[kMaxAdu * 2];
    // Bytes waiting at the front of req. After the inner loop they are always less than one
    // request, at most 267, so the next read has room in the buffer.
    int got = 0;
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        const int ready = poll(fds, 2, got == 0 ? -1 : kRequestSilenceMs);
        if (ready < 0) {
            if (errno == EINTR) continue;
            if (error) *error = std::string("simulated device: poll: ") + std::strerror(errno);
            return false;
        }
        // Looked at before the line, so that steady traffic cannot put off a stop.
        if (fds[1].revents & POLLIN) return true;
        if (ready == 0) {
            // The line fell silent inside a request: what came is no request.
            counters_->badRequests.fetch_add(1, std::memory_order_relaxed);
            got = 0;
            continue;
        }
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t n = ::read(fd, req + got, sizeof req - static_cast<size_t>(got));
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            if (error) *error = std::string("simulated device: read: ") + std::strerror(errno);
            return false;
        }
        if (n == 0) continue;
        got += static_cast<int>(n);
        // One read may bring the end of one request and the start of another: each complete one is
        // handled and the rest moved to the front.
        for (;;) {
            const int need = requestLength(req, got);
            if (need < 0 || got < need) break;
            // The byte count comes from the line, so a claimed length can reach 13 + 255 = 268,
            // beyond the longest RTU frame. Everything gathered so far is then dropped, since the
            // start of the next request is unknown.
            if (need > kMaxAdu) {
                counters_->badRequests.fetch_add(1, std::memory_order_relaxed);
                got = 0;
                break;
            }
            handle(fd, req, need);
            got -= need;
            std::memmove(req, req + need, static_cast<size_t>(got));
        }
    }
}

int SimDevice::replyInto(const std::uint8_t* request, int length, _modbus_mapping_t* map,
                         std::uint8_t* out, int capacity) {
    // libmodbus writes the reply to its context's fd: point it at a pipe to get the bytes.
    const int lineFd = modbus_get_socket(ctx_);
    // The pipe must be empty here and is drained below, or the next reply would begin with old
    // bytes. The line's descriptor is put back before any return, as the direct path of handle()
    // depends on it.
    modbus_set_socket(ctx_, pipeFds_[1]);
    const int sent = modbus_reply(ctx_, request, length, map);
    modbus_set_socket(ctx_, lineFd);
    if (sent <= 0) return 0;
    const ssize_t n = ::read(pipeFds_[0], out, static_cast<size_t>(capacity));
    return n > 0 ? static_cast<int>(n) : 0;
}

// Copies registers written by functions 6 and 16 into the input registers at the same addresses,
// from kInputMirrorFrom up. It must follow the libmodbus call, which is what stores the new
// values.
void SimDevice::mirrorInputs(const std::uint8_t* request, _modbus_mapping_t* map) {
    const int fn = request[1];
    if (fn != 6 && fn != 16) return;
    const int start = getU16(request + 2);
    const int quantity = fn == 6 ? 1 : getU16(request + 4);
    for (int a = std::max(start, kInputMirrorFrom); a < start + quantity && a < kTableSize; ++a)
        map->tab_input_registers[a] = map->tab_registers[a];
}

void SimDevice::handle(int fd, const std::uint8_t* req, int length) {
    // The length test comes first because the CRC is read from the last two bytes. A damaged
    // request gets no answer, draws no faults and takes no sequence number.
    if (length > kMaxAdu || length < 4 ||
        crc16(req, length - 2) != (req[length - 2] | (req[length - 1] << 8))) {
        counters_->badRequests.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    SimEvent event;
    event.station = req[0];
    event.function = req[1];
    event.start = getU16(req + 2);
    // Functions 5 and 6 carry the value itself where the others carry a count.
    event.quantity = (event.function == 5 || event.function == 6) ? 1 : getU16(req + 4);
    event.write = event.function == 5 || event.function == 6 || event.function == 15 ||
                  event.function == 16;
    counters_->requests.fetch_add(1, std::memory_order_relaxed);

    const bool silent = std::find(faults_.silentStations.begin(), faults_.silentStations.end(),
                                  event.station) != faults_.silentStations.end();
    // Draw every fault on every request so that one seed gives one fault sequence.
    const bool drop = nextUniform() < faults_.dropRate;
    const bool corrupt = nextUniform() < faults_.corruptRate;
    // With no delay configured this draw is skipped, so a request uses four numbers instead of
    // five; the same seed then gives another sequence than with a delay.
    const bool delay = faults_.delayMs > 0 && nextUniform() < faults_.delayRate;
    const double shape = nextUniform();
    const double where = nextUniform();

    // One byte more than the longest frame, for the one an overlong reply adds.
    std::uint8_t reply[kMaxAdu + 1];
    int replyLength = 0;
    bool direct = false;
    {
        std::lock_guard<std::mutex> lock(mapMutex_);
        event.seq = ++seq_;
        // A silent station does not carry out the request either: its tables stay as they were.
        if (silent) {
            event.fault = SimFault::Silent;
        } else if (event.station == 0) {
            // A broadcast reaches every station the device holds and is never answered.
            mapFor(1);
            for (auto& entry : maps_) {
                replyInto(req, length, entry.second, reply, kMaxAdu);
                mirrorInputs(req, entry.second);
            }
            // Counted once, however many stations took the write.
            if (event.write) counters_->writesApplied.fetch_add(1, std::memory_order_relaxed);
        } else if (modbus_mapping_t* map = mapFor(event.station); map) {
            modbus_set_slave(ctx_, event.station);
            // Tested before the drawn faults: the request is refused without touching the tables,
            // and a drop or corruption drawn for it has no effect.
            if (inExceptionRange(event.start, event.quantity)) {
                event.fault = SimFault::Exception;
                const int lineFd = modbus_get_socket(ctx_);
                modbus_set_socket(ctx_, pipeFds_[1]);
                modbus_reply_exception(ctx_, req, MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
                modbus_set_socket(ctx_, lineFd);
                const ssize_t n = ::read(pipeFds_[0], reply, kMaxAdu);
                replyLength = n > 0 ? static_cast<int>(n) : 0;
            } else if (!drop && !corrupt && !delay) {
                direct = true;  // the common case goes straight to the line
                if (modbus_reply(ctx_, req, length, map) > 0)
                    counters_->replies.fetch_add(1, std::memory_order_relaxed);
                mirrorInputs(req, map);
            } else {
                // The request is carried out in full even if its reply is then dropped or spoiled,
                // so a host that repeats a write applies it twice. When several faults were drawn,
                // the event names the first of dropped, corrupted and delayed.
                replyLength = replyInto(req, length, map, reply, kMaxAdu);
                mirrorInputs(req, map);
                event.fault = drop ? SimFault::Dropped
                                   : (corrupt ? SimFault::Corrupted : SimFault::Delayed);
            }
            if (event.write && event.fault != SimFault::Exception)
                counters_->writesApplied.fetch_add(1, std::memory_order_relaxed);
        }
        // Runs with the tables locked and the request already applied. A direct reply has left by
        // now, whereas one taken from the pipe is still to be sent.
        if (observer_) observer_(event);
    }
    if (direct) return;

    // From here on the mutex is free, so a delay does not hold up readers of the tables.
    switch (event.fault) {
    case SimFault::Silent: counters_->silent.fetch_add(1, std::memory_order_relaxed); return;
    case SimFault::Dropped: counters_->dropped.fetch_add(1, std::memory_order_relaxed); return;
    case SimFault::Exception: counters_->exceptions.fetch_add(1, std::memory_order_relaxed); break;
    case SimFault::Corrupted: {
        counters_->corrupted.fetch_add(1, std::memory_order_relaxed);
        SimCorruption kind = faults_.corruptionKind;
        // Mixed gives half flipped bytes, a quarter cut short and a quarter overlong.
        if (kind == SimCorruption::Mixed)
            kind = shape < 0.5 ? SimCorruption::FlipByte
                               : (shape < 0.75 ? SimCorruption::CutShort : SimCorruption::Overlong);
        if (replyLength > 0 && kind == SimCorruption::FlipByte) {
            // `where` picks both the byte and the change. At 0.5 a reply of 7 bytes has byte 3
            // XORed with 1 + 127 = 128; the mask runs from 1 to 254 and is never 0, so the byte
            // always changes.
            const int at = std::min(replyLength - 1, static_cast<int>(where * replyLength));
            reply[at] = static_cast<std::uint8_t>(reply[at] ^ (1 + static_cast<int>(where * 254)));
        } else if (replyLength > 0 && kind == SimCorruption::CutShort) {
            replyLength -= 1;
        } else if (kind == SimCorruption::Overlong) {
            reply[replyLength++] = static_cast<std::uint8_t>(where * 256);
        }
        break;
    }
    case SimFault::Delayed: break;
    case SimFault::None: break;
    }
    // Tests the draw and not event.fault, so exception and corrupted replies are delayed as well.
    if (delay) {
        counters_->delayed.fetch_add(1, std::memory_order_relaxed);
        sleepMs(faults_.delayMs);
    }
    if (replyLength > 0 && writeAll(fd, reply, replyLength))
        counters_->replies.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace k7host
