// Judging each reply against the outstanding request: decode, retry, retire, rotate, purge.
#include "cache/cache_access.h"
#include "core/driver.h"
#include "protocol/byte_codec.h"
#include "protocol/checksum.h"
#include "protocol/modbus_reply.h"

#include <QtCore/QSet>

#include <mutex>

#include <algorithm>
#include <climits>

namespace {

enum class Check { Fail, GoodWithData, GoodWithoutData };
enum Outcome { kGood = 0, kFailedCheck = 1, kNoReply = 2, kWrongLength = 3 };

constexpr int kResultGood = 1;
constexpr int kResultRelayGood = 100;
constexpr int kResultRetrying = 0;
constexpr int kDirectFailureBase[] = {0, 11, 41, 71};
constexpr int kRelayFailureBase[] = {0, 111, 141, 171};
constexpr int kMaxRequesterInCode = 11;
constexpr int kStateDone = 1;
constexpr int kStateFailed = 2;

Check checkReply(const k7::PendingRequest& request, const QByteArray* reply, int length) {
    const SendRecord& record = request.record;
    if (record.var.station == 0 && length == 0) return Check::GoodWithoutData;  // broadcast
    if (length < 2 || reply == nullptr || reply->size() < length) return Check::Fail;
    const quint8* bytes = k7::bytesOf(*reply);
    const int crc = k7::Crc16Modbus(bytes, length - 2);
    if (bytes[length - 2] != (crc & 0xFF) || bytes[length - 1] != ((crc >> 8) & 0xFF)) {
        return Check::Fail;
    }
    if (request.modbusFramed && !k7::modbusReplyAnswers(record, bytes, length)) return Check::Fail;
    switch (record.var.accessMode) {
    case 0: return Check::GoodWithData;
    case 1: return Check::GoodWithoutData;
    default: return Check::Fail;
    }
}

void copyWithoutData(const PlcVar& from, PlcVar& to) {
    to.requesterId = from.requesterId;
    to.requestId = from.requestId;
    to.accessMode = from.accessMode;
    to.relayMode = from.relayMode;
    to.linkId = from.linkId;
    to.resultCode = from.resultCode;
    to.name = from.name;
    to.addressText = from.addressText;
    to.areaType = from.areaType;
    to.address = from.address;
    to.station = from.station;
    to.count = from.count;
    to.relayParam1 = from.relayParam1;
    to.relayParam2 = from.relayParam2;
    if (!to.data.isEmpty()) to.data = QByteArray();
}

}  // namespace

void Kestrovan_K7::removeOnceHead(k7::HostNotifications& notes, bool directPath, int state) {
    const PlcVar& head = onceReadVarList.first();
    if (directPath) {
        // A request cut into pieces is reported once, after its last piece.
        bool morePieces = false;
        for (int i = 1; i < onceReadVarList.size() && !morePieces; ++i) {
            const PlcVar& entry = onceReadVarList.at(i);
            morePieces = entry.requesterId == head.requesterId && entry.requestId == head.requestId;
        }
        if (!morePieces) notes.append({head.requesterId, head.requestId, state});
    }
    onceReadVarList.removeFirst();
}

void Kestrovan_K7::purgeAfterFinalFailure(int station, bool allStations,
                                          k7::HostNotifications& notes) {
    const ComInfo* info = settings();
    auto purged = [&](const PlcVar& entry) { return allStations || entry.station == station; };
    auto idOf = [](const PlcVar& entry) {
        return (quint64{static_cast<quint32>(entry.requesterId)} << 32) |
               static_cast<quint32>(entry.requestId);
    };
    // A one-shot request whose pieces all go is reported failed, so no host waits for it
    // for ever; one with a piece still queued is reported when that piece completes.
    QSet<quint64> stillQueued;
    QSet<quint64> reported;
    for (const k7::PendingCallback& note : notes) {
        reported.insert((quint64{static_cast<quint32>(note.requesterId)} << 32) |
                        static_cast<quint32>(note.requestId));
    }
    for (const PlcVar& entry : onceReadVarList) {
        if (!purged(entry)) stillQueued.insert(idOf(entry));
    }
    for (const PlcVar& entry : onceReadVarList) {
        const quint64 id = idOf(entry);
        if (!purged(entry) || entry.linkId != info->linkId || stillQueued.contains(id) ||
            reported.contains(id)) {
            continue;
        }
        reported.insert(id);
        notes.append({entry.requesterId, entry.requestId, kStateFailed});
    }
    onceReadVarList.removeIf(purged);
    writeVarList.removeIf(purged);
}

PlcVar* Kestrovan_K7::dataCom(const QByteArray* reply, int length) {
    lastResult.resultCode = kResultGood;
    ComInfo* info = settings();
    if (sendList.isEmpty() || info == nullptr) return &lastResult;

    // Judge on the direct path or, for a request of another link, on the relay path.
    const k7::PendingRequest& head = sendList.first();
    const SendRecord& record = head.record;
    const bool direct = record.var.linkId == info->linkId;
    int outcome = kWrongLength;
    if (length == 0 && record.replyLength != 0) {
        outcome = kNoReply;
    } else if (record.replyLength == length || record.replyLength == -1) {
        const Check check = checkReply(head, reply, length);
        outcome = check == Check::Fail ? kFailedCheck : kGood;
        if (check == Check::GoodWithData && direct) {
            const std::lock_guard<std::mutex> cacheLock(cacheMutex);
            k7::decodeReadReply({areaImages, stationCacheList, info->multiStation != 0}, *reply, record);
        }
    }
    const int r = record.var.requesterId >= 0 && record.var.requesterId <= kMaxRequesterInCode
                      ? record.var.requesterId : 0;
    const int code = outcome == kGood ? (direct ? kResultGood : kResultRelayGood)
                                      : (direct ? kDirectFailureBase : kRelayFailureBase)[outcome] + r;

    if (outcome == kGood) {
        commError.store(false, std::memory_order_relaxed);
        sendList.removeFirst();
        ++info->repliesReceived;
        if (info->repliesReceived < info->repliesExpected) {
            const std::lock_guard<std::mutex> lock(listMutex);
            lastResult.resultCode = code;
            return &lastResult;
        }
    } else {
        commError.store(true, std::memory_order_relaxed);
        if (info->retryCount < INT_MAX) ++info->retryCount;
        if (info->retryCount <= info->retryLimit) {
            const std::lock_guard<std::mutex> lock(listMutex);
            cycleReplyCount = 0;
            info->cycleComplete = 0;
            lastResult.resultCode = kResultRetrying;
            return &lastResult;
        }
        info->retryCount = 0;
        sendList.clear();
    }

    k7::HostNotifications notes;
    {
        const std::lock_guard<std::mutex> lock(listMutex);
        const bool failed = commError.load(std::memory_order_relaxed);
        // Counted under the lock: a rebuild of the read list resets the same counters.
        if (failed) {
            cycleReplyCount = 0;
            info->cycleComplete = 0;
        } else if (info->cycleComplete == 0 && direct) {
            if (++cycleReplyCount > readVarList.size()) {
                cycleReplyCount = 0;
                info->cycleComplete = 1;
            }
        }

        switch (requestKind) {
        case k7::kKindWrite:
            if (!writeVarList.isEmpty()) {
                copyWithoutData(writeVarList.first(), lastResult);
                writeVarList.removeFirst();
            }
            break;
        case k7::kKindOnceRead:
            if (!onceReadVarList.isEmpty()) {
                copyWithoutData(onceReadVarList.first(), lastResult);
                removeOnceHead(notes, direct, failed ? kStateFailed : kStateDone);
            }
            break;
        case k7::kKindCyclicRead:
            if (!readVarList.isEmpty()) {
                copyWithoutData(readVarList.first(), lastResult);
                readVarList.move(0, readVarList.size() - 1);
            }
            break;
        default:
            break;
        }

        // After a final failure the waiting work of the failed station (or all of it) goes.
        if (failed) purgeAfterFinalFailure(lastResult.station, info->multiStation == 0, notes);
        lastResult.resultCode = code;
    }
    notifyHost(notes);
    return &lastResult;
}
