// One-shot reads: a host variable cut into request-sized pieces queued without duplicates.
#pragma once

#include "vars/indexed_queue.h"

#include <QtCore/QVector>

namespace k7 {

struct OncePiece {
    int address;
    int count;
};

// Identity of a waiting piece: the host's request and the range it reads.
struct OncePieceKey {
    qint32 requesterId;
    qint32 requestId;
    qint32 station;
    qint32 areaType;
    qint32 address;
    qint32 count;
    bool operator==(const OncePieceKey& other) const {
        return requesterId == other.requesterId && requestId == other.requestId &&
               station == other.station && areaType == other.areaType &&
               address == other.address && count == other.count;
    }
};
uint qHash(const OncePieceKey& key, uint seed = 0);
inline OncePieceKey oncePieceKeyOf(const PlcVar& var) {
    return {var.requesterId, var.requestId, var.station, var.areaType, var.address, var.count};
}

using OnceReadQueue = IndexedQueue<OncePieceKey, &oncePieceKeyOf>;

// Reads the address text and prepares `var` in place: relay parameters 0, the default
// station in single-station form, start address and unit count in the block units (bit
// areas: byte-aligned bit number and bytes). Fills `pieces`. Returns false, leaving `var`
// unchanged, when the address text is unusable.
bool prepareOnceReadPieces(PlcVar& var, int requestLimit, bool multiStation, int defaultStation,
                           QVector<OncePiece>& pieces);

// Queues each piece not already waiting (the head included) while the queue has room;
// `var` ends holding the last piece. Caller holds listMutex. Returns the queue length.
int enqueueOnceReadPieces(OnceReadQueue& queue, PlcVar& var, const QVector<OncePiece>& pieces);

}  // namespace k7
