// The local copy of the six device areas, in two storage forms: flat images (one device)
// and per-station cells. All functions here expect cacheMutex held by the caller.
#pragma once

#include "core/Kestrovan_K7.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>

namespace k7 {

// Flat images, one per area type, zeroed at construction and never cleared.
struct AreaImages {
    AreaImages();
    QByteArray image[6];
};

// Bytes in the image of `areaType`, or 0 for a type outside 0..5. Station cells are held to
// the same sizes, so a bad count cannot grow them without bound.
int areaImageSize(int areaType);

struct StationCacheEntry {
    qint32 station;
    qint32 areaType;
    qint32 key;  // bit areas: byte index; word areas: byte address, odd not rounded
    QByteArray value;  // the cached byte in its first position
};

// Identity of one station cell.
struct StationCellKey {
    qint32 station;
    qint32 areaType;
    qint32 key;
    bool operator==(const StationCellKey& other) const {
        return station == other.station && areaType == other.areaType && key == other.key;
    }
};
uint qHash(const StationCellKey& cell, uint seed = 0);

// The station cells in the order they were first touched, with an index beside them so
// that a lookup costs no linear search.
class StationCache {
public:
    // Position of the cell for (station, areaType, key), appended holding 0 when missing.
    int findOrAddStationEntry(int station, int areaType, int key);
    quint8 byteAt(int position) const;
    void setByte(int position, quint8 value);

    int size() const { return entries.size(); }
    const StationCacheEntry& at(int position) const { return entries.at(position); }

private:
    QList<StationCacheEntry> entries;
    QHash<StationCellKey, int> positionOfCell;
};

}  // namespace k7
