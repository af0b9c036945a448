// Write queue: a write to exactly the range of a write still waiting behind the head
// replaces it, so only the newest value goes out. A count of the waiting writes per range
// sits beside the queue, so a write to a range nobody waits for costs no search.
#pragma once

#include "core/Kestrovan_K7.h"
#include "vars/queue_bound.h"

#include <QtCore/QHash>
#include <QtCore/QList>

namespace k7 {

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

// Every change goes through these members (callers hold listMutex), which keep the count
// per range in step with the entries.
class WriteQueue {
public:
    // `mode` 1 appends unconditionally. Returns the queue length.
    int enqueue(const PlcVar& var, int mode);
    void removeFirst();
    void clear();
    template <typename Predicate>
    void removeIf(Predicate purged);

    int size() const { return entries.size(); }
    bool isEmpty() const { return entries.isEmpty(); }
    const PlcVar& first() const { return entries.first(); }
    const PlcVar& last() const { return entries.last(); }
    const PlcVar& at(int i) const { return entries.at(i); }
    QList<PlcVar>::const_iterator begin() const { return entries.begin(); }
    QList<PlcVar>::const_iterator end() const { return entries.end(); }
    operator const QList<PlcVar>&() const { return entries; }

private:
    void append(const PlcVar& var);
    void forget(const PlcVar& var);

    QList<PlcVar> entries;
    QHash<WriteRange, int> waitingPerRange;  // the head included
};

template <typename Predicate>
void WriteQueue::removeIf(Predicate purged) {
    QList<PlcVar> kept;
    for (const PlcVar& entry : entries) {
        if (purged(entry)) {
            forget(entry);
        } else {
            kept.append(entry);
        }
    }
    entries.swap(kept);
}

}  // namespace k7
