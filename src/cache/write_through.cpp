/*
 * Puts written values into the cache, so that later cache reads return them. writeThrough takes
 * the lock and picks the storage form, then writeThroughLocked stores bit by bit or register by
 * register. Both forms skip negative positions and stop at the end of the area.
 */
#include "cache/cache_access.h"
#include "core/driver.h"
#include "protocol/area_table.h"

#include <mutex>

#include <algorithm>

namespace k7 {
namespace {

// Bit must be 0 to 7. Setting bit 1 of 0x05 gives 0x07, clearing bit 0 gives 0x04.
quint8 withBit(quint8 byte, int bit, bool on) {
    const quint8 mask = static_cast<quint8>(1u << bit);
    return on ? static_cast<quint8>(byte | mask) : static_cast<quint8>(byte & ~mask);
}

}  // namespace

void writeThroughLocked(RegisterCache cache, const PlcVar& var) {
    if (!isArea(var.areaType) || var.count <= 0) return;
    const qint64 size = areaImageSize(var.areaType);
    const quint8* data = reinterpret_cast<const quint8*>(var.data.constData());

    if (isBitArea(var.areaType)) {
        const qint64 n = std::min<qint64>(var.count, var.data.size());
        char* image = cache.multiStation ? nullptr : cache.images.image[var.areaType].data();
        for (qint64 i = 0; i < n; ++i) {
            const qint64 bit = qint64{var.address} + i;
            const qint64 byte = byteOfBit(bit);
            if (byte >= size) break;
            // Skipped, not ended, because a run starting below zero can still reach the area: from
            // bit -1, the second value lands in bit 0.
            if (byte < 0) continue;
            // Only the value 1 sets the bit; 2 or 0xFF clears it.
            const bool on = data[i] == 1;
            if (image != nullptr) {
                image[byte] = static_cast<char>(withBit(static_cast<quint8>(image[byte]), bitInByte(bit), on));
            } else {
                const int cell = cache.cells.findOrAddStationEntry(var.station, var.areaType,
                                                                   static_cast<int>(byte));
                // Reads the cell back first so that its other seven bits survive.
                cache.cells.setByte(cell, withBit(cache.cells.byteAt(cell), bitInByte(bit), on));
            }
        }
        return;
    }

    // A register with only one byte of data is left out: a count of 4 with 7 bytes stores 3.
    const qint64 registers = std::min<qint64>(var.count, var.data.size() / 2);
    if (!cache.multiStation) {
        char* image = cache.images.image[var.areaType].data();
        const qint64 base = qint64{var.address} & ~qint64{1};
        for (qint64 k = 0; k < registers; ++k) {
            const qint64 at = base + 2 * k;
            // Both bytes must fit, so a register is never stored by half.
            if (at + 1 >= size) break;
            if (at < 0) continue;
            image[at] = static_cast<char>(data[2 * k + 1]);  // the cache holds high byte first
            image[at + 1] = static_cast<char>(data[2 * k]);
        }
        return;
    }
    for (qint64 k = 0; k < registers; ++k) {
        const qint64 at = qint64{var.address} + 2 * k;  // cells do not round odd addresses
        if (at + 1 >= size) break;
        if (at < 0) continue;
        const int high = cache.cells.findOrAddStationEntry(var.station, var.areaType, static_cast<int>(at));
        cache.cells.setByte(high, data[2 * k + 1]);
        const int low = cache.cells.findOrAddStationEntry(var.station, var.areaType, static_cast<int>(at + 1));
        cache.cells.setByte(low, data[2 * k]);
    }
}

}  // namespace k7

// Must be called without cacheMutex held, since it is locked here and a std::mutex cannot be taken
// twice by one thread.
void Kestrovan_K7::writeThrough(const PlcVar& var) {
    const ComInfo* info = settings();
    if (info == nullptr) return;
    const std::lock_guard<std::mutex> lock(cacheMutex);
    k7::writeThroughLocked({areaImages, stationCacheList, info->multiStation != 0}, var);
}
