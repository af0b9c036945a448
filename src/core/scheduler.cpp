// The next request: writes first, one-shot reads second, at most five of each in a row,
// then one cyclic block; the outstanding request again until its reply is judged.
#include "core/driver.h"
#include "protocol/modbus_read_frame.h"
#include "protocol/modbus_write_frame.h"
#include "protocol/relay_frame.h"

#include <mutex>

namespace {

bool relayFraming(const ComInfo* info) { return info->relayMode != 0; }

}  // namespace

bool Kestrovan_K7::dispatchRead(const PlcVar& var) {
    ComInfo* info = settings();
    k7::PendingRequest& request = sendList.spareNode();
    if (relayFraming(info)) {
        k7::buildRelayRead(var, request.record);
        request.modbusFramed = false;
    } else if (k7::buildReadRequest(var, request.record)) {
        request.modbusFramed = true;
    } else {
        return false;
    }
    sendList.appendSpare();
    info->repliesExpected = 1;
    info->repliesReceived = 0;
    return true;
}

bool Kestrovan_K7::dispatchWrite(const PlcVar& var) {
    ComInfo* info = settings();
    k7::PendingRequest& request = sendList.spareNode();
    if (relayFraming(info)) {
        k7::buildRelayWrite(var, request.record);
        request.modbusFramed = false;
        sendList.appendSpare();
        // Like every other builder, so the first request needs nothing from the host's record.
        info->repliesExpected = 1;
        info->repliesReceived = 0;
        writeThrough(var);
        return true;
    }
    const bool built = k7::buildWriteRequest(var, request.record);
    if (built) {
        request.modbusFramed = true;
        sendList.appendSpare();
        info->repliesExpected = 1;
        info->repliesReceived = 0;
    }
    // While the link is down SetRegisterData has stored the value already.
    if (!commError.load(std::memory_order_relaxed)) writeThrough(var);
    return built;
}

void Kestrovan_K7::skipUnbuildableHead(k7::HostNotifications& notes) {
    // A head no builder can serve would stall its queue for good: the write or one-shot
    // piece leaves its queue, a cyclic block goes to the tail.
    switch (requestKind) {
    case k7::kKindWrite:
        writeVarList.removeFirst();
        break;
    case k7::kKindOnceRead: {
        const ComInfo* info = settings();
        constexpr int kFailedForGood = 2;
        removeOnceHead(notes, onceReadVarList.first().linkId == info->linkId, kFailedForGood);
        break;
    }
    case k7::kKindCyclicRead:
        readVarList.move(0, readVarList.size() - 1);
        break;
    default:
        break;
    }
}

SendRecord* Kestrovan_K7::comCommunication() {
    if (!sendList.isEmpty()) return &sendList.first().record;
    ComInfo* info = settings();
    if (info == nullptr) return nullptr;

    k7::HostNotifications notes;
    {
        const std::lock_guard<std::mutex> lock(listMutex);
        bool built = true;
        if (!writeVarList.isEmpty() && writeBurst < k7::kBurstLimit) {
            requestKind = k7::kKindWrite;
            built = dispatchWrite(writeVarList.first());
            ++writeBurst;
        } else if (!onceReadVarList.isEmpty() && onceBurst < k7::kBurstLimit) {
            requestKind = k7::kKindOnceRead;
            built = dispatchRead(onceReadVarList.first());
            ++onceBurst;
        } else if (!readVarList.isEmpty()) {
            requestKind = k7::kKindCyclicRead;
            built = dispatchRead(readVarList.first());
            writeBurst = 0;
            onceBurst = 0;
        } else {
            writeBurst = 0;
            onceBurst = 0;
            info->cycleComplete = 1;
        }
        if (!built) skipUnbuildableHead(notes);
    }
    notifyHost(notes);
    return sendList.isEmpty() ? nullptr : &sendList.first().record;
}
