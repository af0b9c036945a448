/*
 * Runs the driver against a simulated device and records what happens. A test calls startDevice,
 * then startDriver, which opens the line on the device's path, then sets a read list or queues
 * requests, and finally calls runUntil or runCycles. Those build an exchange loop with the fixture
 * as its observer, so each exchange comes back through onExchange on the loop's thread and is
 * stored under a mutex. cached() and device() return values in the same form, so that a test can
 * compare the two sides directly.
 */
#include "loop_fixture.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace k7test {

namespace {

std::mutex gCallbackMutex;
// The driver is given a plain function, which cannot carry a fixture pointer, so callbacks collect
// at file level and TearDown empties the list for the next test.
std::vector<Callback> gCallbacks;

void recordCallback(int tag, int requesterId, int requestId, int state) {
    std::lock_guard<std::mutex> lock(gCallbackMutex);
    gCallbacks.push_back({tag, requesterId, requestId, state});
}

// Bit areas use one byte per value in the driver's buffers, the other areas two bytes per
// register.
bool isBits(int areaType) { return areaType >= 0 && areaType <= 2; }

}  // namespace

// The line closes before the driver is unloaded, and the device stops last because the line is
// open on its path. sim is null when a test never started a device. Clearing the callbacks after
// the unload leaves none from this driver for the next test.
void LoopFixture::TearDown() {
    line.close();
    library.unload();
    if (sim) sim->stop();
    std::lock_guard<std::mutex> lock(gCallbackMutex);
    gCallbacks.clear();
}

void LoopFixture::startDevice(const k7host::SimFaults& faults) {
    sim.reset(new k7host::SimThread(faults));
    std::string error;
    ASSERT_TRUE(sim->start(&error)) << error;
}

void LoopFixture::startDriver(int multiStation, int retryLimit, int maxRequestLength,
                              int replyTimeoutUs) {
    // Without a device there is nothing to wait for: fail at once instead of at the time-out.
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_TRUE(sim != nullptr) << "startDevice comes first";
    std::string error;
    // A private copy: every test starts from the driver's load-time state.
    ASSERT_TRUE(library.loadFreshCopy(K7_TEST_DRIVER, &error)) << error;
    api = &library.api();
    k7host::LineSettings settings;
    settings.device = sim->linePath();
    settings.gapUs = 0;
    settings.replyTimeoutUs = replyTimeoutUs;
    ASSERT_TRUE(line.open(settings, &error)) << error;
    // info is a member, as are defs and defList, so the addresses handed to the driver stay valid
    // for the whole test.
    info = ComInfo{};
    info.maxRequestLength = maxRequestLength;
    info.defaultStation = 1;
    info.retryLimit = retryLimit;
    info.multiStation = multiStation;
    info.writeMode = 2;
    info.callbackTag = 77;
    api->SetComInfo(&info);
    api->RegistCallBackFuncIntf(&recordCallback, 0);
}

void LoopFixture::setReadList(const std::vector<Variable>& vars) {
    // A failed ASSERT inside a helper returns from that helper only and the test body carries on,
    // so the later steps check for it themselves.
    if (::testing::Test::HasFatalFailure() || api == nullptr) return;
    // Sized in full before any address is taken: growing the vector inside the loop could move its
    // elements and leave defList with dangling pointers.
    defs.assign(vars.size(), ReadVarDef{});
    defList.clear();
    for (size_t i = 0; i < vars.size(); ++i) {
        defs[i].areaType = static_cast<quint8>(vars[i].areaType);
        defs[i].station = static_cast<quint8>(vars[i].station);
        defs[i].addressText = QString::fromLatin1(vars[i].addressText);
        defs[i].name = QStringLiteral("v%1").arg(i);
        defs[i].length = vars[i].length;
        defList.append(&defs[i]);
    }
    api->ReCreatReadVarList(&defList);
}

bool LoopFixture::runUntil(const std::function<bool()>& done, std::uint64_t maxExchanges) {
    if (::testing::Test::HasFatalFailure() || api == nullptr) return false;
    k7host::ExchangeStats stats;
    k7host::ExchangeLoop loop(*api, line, stats);
    k7host::LoopLimits limits;
    limits.exchanges = maxExchanges;
    limits.idlePauseUs = 1000;
    loop.setLimits(limits);
    loop.setObserver(this);
    bool met = false;
    // met latches, so a condition that held once still counts if a further exchange finishes
    // before the loop has stopped. Conditions that look at the last exchange depend on this.
    done_ = [&] {
        if (!met && done()) met = true;
        return met;
    };
    // Set before start(), because the loop's thread reads running_ and done_ without a lock from
    // the first exchange on.
    running_ = &loop;
    loop.start();
    // Bounded by maxExchanges; the observer stops the loop as soon as `done` holds.
    while (!loop.waitFinished(1000000000LL)) {
    }
    // The thread must have ended before the two members are reset. done_ refers to locals of this
    // call, so leaving it set would let a later runCycles call into a dead stack frame.
    loop.join();
    running_ = nullptr;
    done_ = nullptr;
    return met;
}

bool LoopFixture::runCycles(std::uint64_t cycles) {
    if (::testing::Test::HasFatalFailure() || api == nullptr) return false;
    k7host::ExchangeStats stats;
    k7host::ExchangeLoop loop(*api, line, stats);
    k7host::LoopLimits limits;
    limits.cycles = cycles;
    // A ceiling for a driver that never completes a cycle: the loop still ends, and the comparison
    // at the end returns false.
    limits.exchanges = 100000;
    loop.setLimits(limits);
    loop.setObserver(this);
    loop.start();
    while (!loop.waitFinished(1000000000LL)) {
    }
    loop.join();
    return loop.cycles() >= cycles;
}

void LoopFixture::onExchange(const k7host::ExchangeInfo& x) {
    Exchange e;
    static_cast<k7host::ExchangeInfo&>(e) = x;
    // The second byte of a Modbus RTU frame is the function code, after the station; -1 stands for
    // a frame too short to have one.
    e.function = x.frameLength > 1 ? x.frame[1] : -1;
    e.frame = nullptr;
    e.reply = nullptr;
    e.result = nullptr;
    {
        // The lock ends with this block, before the hook and done_ run. Both may call exchanges(),
        // which takes the same non-recursive mutex and would deadlock.
        std::lock_guard<std::mutex> lock(mutex_);
        exchanges_.push_back(e);
    }
    if (onEachExchange) onEachExchange(x);
    if (done_ && done_() && running_) running_->requestStop();
}

std::vector<Exchange> LoopFixture::exchanges() {
    std::lock_guard<std::mutex> lock(mutex_);
    return exchanges_;
}

std::vector<Callback> LoopFixture::callbacks() {
    std::lock_guard<std::mutex> lock(gCallbackMutex);
    return gCallbacks;
}

std::vector<int> LoopFixture::cached(int areaType, int station, const QString& addressText,
                                     int length) {
    QString name = QStringLiteral("check");
    QString address = addressText;
    QByteArray bytes;
    std::vector<int> out;
    // A refused lookup gives an empty list, which cannot equal a non-empty one from the device.
    if (api->GetRegisterData(name, areaType, address, station, bytes, length) != 1) return out;
    for (int i = 0; i < length; ++i) {
        // Registers are stored low byte first: the bytes 0x0C, 0x01 become 0x010C. A short buffer
        // yields fewer registers, so the comparison fails on size.
        if (isBits(areaType))
            out.push_back(i < bytes.size() && bytes[i] ? 1 : 0);
        else if (2 * i + 1 < bytes.size())
            out.push_back(static_cast<quint8>(bytes[2 * i]) |
                          (static_cast<quint8>(bytes[2 * i + 1]) << 8));
    }
    return out;
}

std::vector<int> LoopFixture::device(int areaType, int station, int address, int length) {
    using k7host::SimTable;
    std::vector<int> out;
    switch (areaType) {
    case 0:
        for (auto b : sim->device().bits(station, SimTable::DiscreteInputs, address, length)) out.push_back(b);
        break;
    case 1:
    case 2:
        // Area 2 starts at coil 128, so bit 3 of it is device coil 131. Area 5 below likewise
        // starts at input register 8.
        for (auto b : sim->device().bits(station, SimTable::Coils, address + (areaType == 2 ? 128 : 0), length))
            out.push_back(b);
        break;
    case 3:
        for (auto r : sim->device().registers(station, SimTable::HoldingRegisters, address, length)) out.push_back(r);
        break;
    default:
        for (auto r : sim->device().registers(station, SimTable::InputRegisters,
                                              address + (areaType == 5 ? 8 : 0), length))
            out.push_back(r);
        break;
    }
    return out;
}

int LoopFixture::unitAddress(int areaType, const char* addressText) {
    const QString text = QString::fromLatin1(addressText);
    if (isBits(areaType)) {
        const QStringList parts = text.split('.');
        return parts[0].toInt() * 8 + (parts.size() > 1 ? parts[1].toInt() : 0);
    }
    // Register addresses count bytes, two to a register, so "20" is register 10.
    return text.toInt() / 2;
}

int LoopFixture::setValues(int areaType, int station, const QString& addressText,
                           const std::vector<int>& values, int requestId) {
    QByteArray bytes;
    for (int v : values) {
        if (isBits(areaType)) {
            bytes.append(static_cast<char>(v));
        } else {
            // Low byte first, the layout cached() reads back: 0x0102 goes out as 0x02, 0x01. The
            // count passed below is in values, not bytes.
            bytes.append(static_cast<char>(v & 0xFF));
            bytes.append(static_cast<char>(v >> 8));
        }
    }
    QString name = QStringLiteral("w");
    QString address = addressText;
    return api->SetRegisterData(name, areaType, address, station, bytes,
                                static_cast<int>(values.size()), 2, requestId);
}

int LoopFixture::queueOnceRead(int areaType, int station, const QString& addressText, int length,
                               int requesterId, int requestId) {
    PlcVar var;
    // This number comes back in the callback and, within 0..11, is added to the failure code.
    var.requesterId = requesterId;
    var.requestId = requestId;
    var.accessMode = 0;
    var.areaType = areaType;
    var.station = station;
    var.addressText = addressText;
    var.count = length;
    return api->AddListOnceReadVar(&var, 0);
}

}  // namespace k7test
