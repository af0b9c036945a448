#include "vars/write_queue.h"

#include "core/driver.h"

namespace k7 {
namespace {

bool sameWriteRange(const PlcVar& a, const PlcVar& b) {
    return a.station == b.station && a.areaType == b.areaType && a.address == b.address &&
           a.count == b.count;
}

}  // namespace

int enqueueWrite(QList<PlcVar>& queue, const PlcVar& var, int mode) {
    constexpr int kAppendUnconditionally = 1;
    if (mode == kAppendUnconditionally || queue.size() < 2) {
        queue.append(var);
        return queue.size();
    }
    // The head may be on the line already, so it is never replaced.
    for (int i = 1; i < queue.size(); ++i) {
        if (sameWriteRange(queue.at(i), var)) {
            queue[i] = var;
            return queue.size();
        }
    }
    if (queue.size() < kMaxQueueLength) queue.append(var);
    return queue.size();
}

}  // namespace k7
