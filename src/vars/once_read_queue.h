// One-shot reads: a host variable cut into request-sized pieces queued without duplicates.
#pragma once

#include "core/Kestrovan_K7.h"

#include <QtCore/QList>
#include <QtCore/QVector>

namespace k7 {

struct OncePiece {
    int address;
    int count;
};

// Reads the address text and prepares `var` in place: relay parameters 0, the default
// station in single-station form, start address and unit count in the block units (bit
// areas: byte-aligned bit number and bytes). Fills `pieces`. Returns false, leaving `var`
// unchanged, when the address text is unusable.
bool prepareOnceReadPieces(PlcVar& var, int requestLimit, bool multiStation, int defaultStation,
                           QVector<OncePiece>& pieces);

// Queues each piece not already waiting (the head included) while the queue has room;
// `var` ends holding the last piece. Caller holds listMutex. Returns the queue length.
int enqueueOnceReadPieces(QList<PlcVar>& queue, PlcVar& var, const QVector<OncePiece>& pieces);

}  // namespace k7
