// The driver object: all state of the module lives in the one instance built at load.
#pragma once

#include "cache/register_cache.h"
#include "core/Kestrovan_K7.h"
#include "core/send_list.h"
#include "vars/queue_bound.h"
#include "vars/once_read_queue.h"
#include "vars/write_queue.h"

#include <QtCore/QList>
#include <QtCore/QVarLengthArray>
#include <mutex>

#include <atomic>

namespace k7 {

enum RequestKind : int {
    kKindCyclicRead = 0,
    kKindWrite = 1,
    kKindOnceRead = 2,
    kKindNone = 100,  // nothing built since load
};

constexpr int kBurstLimit = 5;         // writes or one-shot reads in a row before a cyclic block

// A host notification decided under listMutex and made after it is released.
struct PendingCallback {
    int requesterId = 0;
    int requestId = 0;
    int state = 0;
};
using HostNotifications = QVarLengthArray<PendingCallback, 4>;

}  // namespace k7

class Kestrovan_K7 {
public:
    K7_EXPORT Kestrovan_K7();
    ~Kestrovan_K7() = default;
    Kestrovan_K7(const Kestrovan_K7&) = delete;
    Kestrovan_K7& operator=(const Kestrovan_K7&) = delete;

    // Registration.
    void setComInfo(ComInfo* info);
    void registCallBack(HostCallback callback);
    ComInfo* settings() const { return comInfo.load(std::memory_order_acquire); }

    // Exchange loop (communication thread).
    SendRecord* comCommunication();
    PlcVar* dataCom(const QByteArray* reply, int length);

    // Lists.
    int addListReadVar(const PlcVar* var);
    int reCreatReadVarList(const QList<ReadVarDef*>* defs);
    int addListOnceReadVar(PlcVar* var, int mode);
    int addListWriteVar(const PlcVar* var, int mode);

    // Cache access.
    int getRegisterData(int areaType, const QString& addressText, int station, QByteArray& values,
                        int count);
    int setRegisterData(const QString& name, int areaType, const QString& addressText, int station,
                        const QByteArray& values, int count, int requesterId, int requestId);

    // Frame dispatch: append one request for `var` to sendList, or none when its area takes
    // no such request. Caller holds listMutex. Return whether a request was appended.
    bool dispatchRead(const PlcVar& var);
    bool dispatchWrite(const PlcVar& var);
    // Copies a write into the cache; takes cacheMutex, so the caller must not hold it.
    void writeThrough(const PlcVar& var);

    // Members, in the order that fixes their destruction at unload.
    std::atomic<ComInfo*> comInfo{nullptr};
    QList<PlcVar> readVarList;
    k7::WriteQueue writeVarList;
    k7::OnceReadQueue onceReadVarList;
    k7::SendList sendList;
    k7::StationCache stationCacheList;
    std::atomic<HostCallback> hostCallback{nullptr};
    // Plain non-recursive mutexes, visible to ThreadSanitizer. listMutex comes first.
    std::mutex listMutex;
    std::mutex cacheMutex;
    PlcVar lastResult;
    int requestKind = k7::kKindNone;
    int writeBurst = 0;
    int onceBurst = 0;
    int cycleReplyCount = 0;
    // Written on the communication thread, read by SetRegisterData on others.
    std::atomic<bool> commError{false};
    k7::AreaImages areaImages;

private:
    // Removes the one-shot head, deciding its notification. Caller holds listMutex.
    void removeOnceHead(k7::HostNotifications& notes, bool directPath, int state);
    void skipUnbuildableHead(k7::HostNotifications& notes);  // caller holds listMutex
    // Drops the waiting work of `station` (of every station when `allStations`) after a final
    // failure. Caller holds listMutex.
    void purgeAfterFinalFailure(int station, bool allStations, k7::HostNotifications& notes);
    void notifyHost(const k7::HostNotifications& notes) const;
};

// The module's one instance.
Kestrovan_K7& theDriver();
