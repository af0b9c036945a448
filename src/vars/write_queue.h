// Write queue: a write to exactly the range of a write still waiting behind the head
// replaces it, so only the newest value goes out.
#pragma once

#include "core/Kestrovan_K7.h"

#include <QtCore/QList>

namespace k7 {

// Caller holds listMutex. `mode` 1 appends unconditionally. Returns the queue length.
int enqueueWrite(QList<PlcVar>& queue, const PlcVar& var, int mode);

}  // namespace k7
