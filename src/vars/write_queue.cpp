#include "vars/write_queue.h"

namespace k7 {

uint qHash(const WriteRange& range, uint seed) {
    return mixedHash((quint64{static_cast<quint32>(range.station)} << 32) ^
                         (quint64{static_cast<quint32>(range.areaType)} << 48) ^
                         (quint64{static_cast<quint32>(range.address)} << 8) ^
                         static_cast<quint32>(range.count),
                     seed);
}

int enqueueWrite(WriteQueue& queue, const PlcVar& var, int mode) {
    constexpr int kAppendUnconditionally = 1;
    if (mode == kAppendUnconditionally || queue.size() < 2) {
        queue.append(var);
        return queue.size();
    }
    // The head may be on the line already, so it is never replaced.
    const WriteRange range = writeRangeOf(var);
    const int waitingBehindHead = queue.countOf(range) - (writeRangeOf(queue.first()) == range ? 1 : 0);
    if (waitingBehindHead > 0) {
        for (int i = 1; i < queue.size(); ++i) {
            if (writeRangeOf(queue.at(i)) == range) {
                queue.replaceSameIdentity(i, var);
                return queue.size();
            }
        }
    }
    if (queue.size() < kMaxQueueLength) queue.append(var);
    return queue.size();
}

}  // namespace k7
