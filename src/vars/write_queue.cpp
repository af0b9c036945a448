#include "vars/write_queue.h"

namespace k7 {
namespace {

WriteRange rangeOf(const PlcVar& var) { return {var.station, var.areaType, var.address, var.count}; }

}  // namespace

uint qHash(const WriteRange& range, uint seed) {
    quint64 h = (quint64{static_cast<quint32>(range.station)} << 32) ^
                (quint64{static_cast<quint32>(range.areaType)} << 48) ^
                (quint64{static_cast<quint32>(range.address)} << 8) ^ static_cast<quint32>(range.count);
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return static_cast<uint>(h) ^ seed;
}

void WriteQueue::append(const PlcVar& var) {
    entries.append(var);
    ++waitingPerRange[rangeOf(var)];
}

void WriteQueue::forget(const PlcVar& var) {
    auto found = waitingPerRange.find(rangeOf(var));
    if (found != waitingPerRange.end() && --found.value() <= 0) waitingPerRange.erase(found);
}

int WriteQueue::enqueue(const PlcVar& var, int mode) {
    constexpr int kAppendUnconditionally = 1;
    if (mode == kAppendUnconditionally || entries.size() < 2) {
        append(var);
        return entries.size();
    }
    // The head may be on the line already, so it is never replaced.
    const WriteRange range = rangeOf(var);
    const int waitingBehindHead = waitingPerRange.value(range) - (rangeOf(entries.first()) == range ? 1 : 0);
    if (waitingBehindHead > 0) {
        for (int i = 1; i < entries.size(); ++i) {
            if (rangeOf(entries.at(i)) == range) {
                entries[i] = var;
                return entries.size();
            }
        }
    }
    if (entries.size() < kMaxQueueLength) append(var);
    return entries.size();
}

void WriteQueue::removeFirst() {
    forget(entries.first());
    entries.removeFirst();
}

void WriteQueue::clear() {
    entries.clear();
    waitingPerRange.clear();
}

}  // namespace k7
