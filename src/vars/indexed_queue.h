// A queue of PlcVar with a count of its entries per identity beside it, so that "is an entry
// of this identity waiting?" costs no search. Every change goes through the members (callers
// hold listMutex), which keep the counts in step with the entries.
#pragma once

#include "core/Kestrovan_K7.h"

#include <QtCore/QHash>
#include <QtCore/QList>

namespace k7 {

template <typename Key, Key (*identityOf)(const PlcVar&)>
class IndexedQueue {
public:
    void append(const PlcVar& var) {
        entries.append(var);
        ++entriesPerKey[identityOf(var)];
    }
    // Overwrites entry i with a record of the same identity.
    void replaceSameIdentity(int i, const PlcVar& var) { entries[i] = var; }
    void removeFirst() {
        forget(entries.first());
        entries.removeFirst();
    }
    void clear() {
        entries.clear();
        entriesPerKey.clear();
    }
    template <typename Predicate>
    void removeIf(Predicate removed) {
        QList<PlcVar> kept;
        for (const PlcVar& entry : entries) {
            if (removed(entry)) {
                forget(entry);
            } else {
                kept.append(entry);
            }
        }
        entries.swap(kept);
    }

    int countOf(const Key& key) const { return entriesPerKey.value(key); }
    int size() const { return entries.size(); }
    bool isEmpty() const { return entries.isEmpty(); }
    const PlcVar& first() const { return entries.first(); }
    const PlcVar& last() const { return entries.last(); }
    const PlcVar& at(int i) const { return entries.at(i); }
    QList<PlcVar> mid(int from) const { return entries.mid(from); }
    typename QList<PlcVar>::const_iterator begin() const { return entries.begin(); }
    typename QList<PlcVar>::const_iterator end() const { return entries.end(); }
    operator const QList<PlcVar>&() const { return entries; }

private:
    void forget(const PlcVar& var) {
        auto found = entriesPerKey.find(identityOf(var));
        if (found != entriesPerKey.end() && --found.value() <= 0) entriesPerKey.erase(found);
    }

    QList<PlcVar> entries;
    QHash<Key, int> entriesPerKey;
};

// Mixes a 64-bit value into a hash (the fold Qt applies to a plain 64-bit key loses bits).
inline uint mixedHash(quint64 h, uint seed) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return static_cast<uint>(h) ^ seed;
}

}  // namespace k7
