/*
 * Stores the data part of a read reply in the cache, either as one block copy into the flat image
 * or byte by byte into station cells. Bytes keep their order from the reply, and those falling
 * outside the area are dropped.
 */
#include "cache/cache_access.h"
#include "protocol/area_table.h"

#include <algorithm>
#include <cstring>

namespace k7 {

void decodeReadReply(RegisterCache cache, const QByteArray& reply, const SendRecord& head) {
    const PlcVar& var = head.var;
    if (!isArea(var.areaType)) return;
    const qint64 size = areaImageSize(var.areaType);
    const qint64 offset = head.replyDataOffset;
    const bool bits = isBitArea(var.areaType);
    // Data bytes present in the reply.
    const qint64 available = std::min<qint64>(head.replyDataLength, reply.size() - offset);
    if (offset < 0 || available <= 0) return;
    const quint8* data = reinterpret_cast<const quint8*>(reply.constData()) + offset;

    if (!cache.multiStation) {
        // Reply bytes are stored whole, so a bit request has to start on a multiple of 8: bit 16
        // goes to byte 2.
        const qint64 start = bits ? byteOfBit(var.address) : (qint64{var.address} & ~qint64{1});
        // Skips bytes that would land before the image: with start at -2, data[2] is the first one
        // stored, at position 0.
        const qint64 from = std::max<qint64>(0, -start);
        const qint64 to = std::min<qint64>(available, size - start);
        if (to <= from) return;
        char* image = cache.images.image[var.areaType].data();
        std::memcpy(image + start + from, data + from, static_cast<size_t>(to - from));
        return;
    }
    const qint64 start = bits ? byteOfBit(var.address) : qint64{var.address};
    for (qint64 j = std::max<qint64>(0, -start); j < available && start + j < size; ++j) {
        const int cell = cache.cells.findOrAddStationEntry(var.station, var.areaType,
                                                           static_cast<int>(start + j));
        cache.cells.setByte(cell, data[j]);
    }
}

}  // namespace k7
