// The host's list operations on the driver object.
#include "core/driver.h"
#include "core/host_bounds.h"
#include "vars/once_read_queue.h"
#include "vars/read_list.h"
#include "vars/write_queue.h"

#include <mutex>

int Kestrovan_K7::addListReadVar(const PlcVar* var) {
    if (var == nullptr || settings() == nullptr) return 0;
    const std::lock_guard<std::mutex> lock(listMutex);
    readVarList.append(*var);
    return readVarList.size();
}

int Kestrovan_K7::reCreatReadVarList(const QList<ReadVarDef*>* defs) {
    ComInfo* info = settings();
    if (defs == nullptr || info == nullptr) return 0;
    k7::ReadListSettings readSettings;
    readSettings.requestLimit = k7::requestLimit(info->maxRequestLength);
    readSettings.defaultStation = info->defaultStation;
    readSettings.multiStation = info->multiStation != 0;
    readSettings.relayMode = info->relayMode;
    readSettings.linkId = info->linkId;

    const std::lock_guard<std::mutex> lock(listMutex);
    readVarList.clear();
    if (defs->isEmpty()) return 0;
    // A new full polling cycle is counted from here.
    cycleReplyCount = 0;
    info->cycleComplete = 0;
    int blockCount = 0;
    readVarList = k7::buildReadBlocks(*defs, readSettings, blockCount);
    return readSettings.multiStation ? readVarList.size() : 0;
}

int Kestrovan_K7::addListOnceReadVar(PlcVar* var, int mode) {
    constexpr int kAppendUnchanged = 1;
    const ComInfo* info = settings();
    if (var == nullptr || info == nullptr) return 0;
    if (mode == kAppendUnchanged) {
        const std::lock_guard<std::mutex> lock(listMutex);
        onceReadVarList.append(*var);
        return onceReadVarList.size();
    }
    QVector<k7::OncePiece> pieces;
    if (!k7::prepareOnceReadPieces(*var, k7::requestLimit(info->maxRequestLength),
                                   info->multiStation != 0, info->defaultStation, pieces)) {
        return 0;
    }
    const std::lock_guard<std::mutex> lock(listMutex);
    return k7::enqueueOnceReadPieces(onceReadVarList, *var, pieces);
}

int Kestrovan_K7::addListWriteVar(const PlcVar* var, int mode) {
    if (var == nullptr || settings() == nullptr) return 0;
    const std::lock_guard<std::mutex> lock(listMutex);
    return k7::enqueueWrite(writeVarList, *var, mode);
}
