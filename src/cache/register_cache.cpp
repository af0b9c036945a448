#include "cache/register_cache.h"

#include "protocol/area_table.h"
#include "vars/indexed_queue.h"

namespace k7 {
namespace {
constexpr int kNewCellBytes = 4;
}

AreaImages::AreaImages() {
    for (int area = 0; area < kAreaCount; ++area) image[area] = QByteArray(kAreas[area].imageSize, 0);
}

int areaImageSize(int areaType) { return isArea(areaType) ? kAreas[areaType].imageSize : 0; }

uint qHash(const StationCellKey& cell, uint seed) {
    // Mix all three fields: station and key otherwise cancel in a plain fold of the bits.
    return mixedHash((quint64{static_cast<quint32>(cell.station)} << 32) ^
                         (quint64{static_cast<quint32>(cell.areaType)} << 24) ^
                         static_cast<quint32>(cell.key),
                     seed);
}

int StationCache::findOrAddStationEntry(int station, int areaType, int key) {
    const StationCellKey cell{station, areaType, key};
    auto found = positionOfCell.constFind(cell);
    if (found != positionOfCell.constEnd()) return found.value();
    entries.append(StationCacheEntry{station, areaType, key, QByteArray(kNewCellBytes, 0)});
    const int position = entries.size() - 1;
    positionOfCell.insert(cell, position);
    return position;
}

quint8 StationCache::byteAt(int position) const {
    const QByteArray& value = entries.at(position).value;
    return value.isEmpty() ? 0 : static_cast<quint8>(value.at(0));
}

void StationCache::setByte(int position, quint8 value) {
    // Shrinking an unshared array keeps its buffer: no allocation per stored byte.
    QByteArray& cell = entries[position].value;
    cell.resize(1);
    cell[0] = static_cast<char>(value);
}

}  // namespace k7
