/*
 * Keeps one record per host request, opened before the driver call and closed after it, and
 * indexes writes by the cells they touch. An id is the record's position plus one and records are
 * never removed, so lookup by id is plain indexing. Writes and one-shot reads are numbered
 * separately, so both can have an id 1.
 */
#include "soak/soak_log.h"

namespace k7soak {

int SoakLog::beginWrite(HostRequest request) {
    std::lock_guard<std::mutex> lock(mutex_);
    request.id = static_cast<int>(writes_.size()) + 1;
    // Ticked under the lock, so ids and start ticks rise together.
    request.callStart = tick();
    // A write of 3 units from 10 is indexed under 10, 11 and 12.
    for (int i = 0; i < request.count; ++i)
        writesByCell_[CellKey{request.station, request.areaType, request.first + i}].push_back(
            request.id);
    writes_.push_back(std::move(request));
    return writes_.back().id;
}

void SoakLog::endWrite(int id, int returned) {
    std::lock_guard<std::mutex> lock(mutex_);
    // No range check here: the id must come from beginWrite.
    HostRequest& request = writes_[static_cast<size_t>(id - 1)];
    request.callEnd = tick();
    request.returned = returned;
}

int SoakLog::beginOnce(HostRequest request) {
    std::lock_guard<std::mutex> lock(mutex_);
    request.id = static_cast<int>(onces_.size()) + 1;
    request.callStart = tick();
    onces_.push_back(std::move(request));
    return onces_.back().id;
}

void SoakLog::endOnce(int id, int returned, int pieceAddress, int pieceCount) {
    std::lock_guard<std::mutex> lock(mutex_);
    HostRequest& request = onces_[static_cast<size_t>(id - 1)];
    request.callEnd = tick();
    request.returned = returned;
    request.pieceAddress = pieceAddress;
    request.pieceCount = pieceCount;
}

HostRequest* SoakLog::writeLocked(int id) {
    if (id < 1 || id > static_cast<int>(writes_.size())) return nullptr;
    return &writes_[static_cast<size_t>(id - 1)];
}

HostRequest* SoakLog::onceLocked(int id) {
    if (id < 1 || id > static_cast<int>(onces_.size())) return nullptr;
    return &onces_[static_cast<size_t>(id - 1)];
}

const std::vector<int>* SoakLog::writesToLocked(const CellKey& key) const {
    auto it = writesByCell_.find(key);
    return it == writesByCell_.end() ? nullptr : &it->second;
}

void SoakLog::addPurge(const Purge& purge) {
    std::lock_guard<std::mutex> lock(mutex_);
    purges_.push_back(purge);
}

}  // namespace k7soak
