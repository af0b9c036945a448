// Write queue: a write to exactly the range of a write still waiting behind the head
// replaces it, so only the newest value goes out.
#pragma once

#include "vars/indexed_queue.h"
#include "vars/queue_bound.h"

namespace k7 {

// Identity of a write for replacement: the range it writes.
struct WriteRange {
    qint32 station;
    qint32 areaType;
    qint32 address;
    qint32 count;
    bool operator==(const WriteRange& other) const {
        return station == other.station && areaType == other.areaType &&
               address == other.address && count == other.count;
    }
};
uint qHash(const WriteRange& range, uint seed = 0);
inline WriteRange writeRangeOf(const PlcVar& var) {
    return {var.station, var.areaType, var.address, var.count};
}

using WriteQueue = IndexedQueue<WriteRange, &writeRangeOf>;

// Caller holds listMutex. `mode` 1 appends unconditionally. Returns the queue length.
int enqueueWrite(WriteQueue& queue, const PlcVar& var, int mode);

}  // namespace k7
