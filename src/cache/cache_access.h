// Operations on the cache as a whole. Every position is checked against its area's image
// size: nothing is stored, read or created outside, and negative positions lie outside.
// All expect cacheMutex held; `multiStation` picks the storage form for this one call.
#pragma once

#include "cache/register_cache.h"

namespace k7 {

struct RegisterCache {
    AreaImages& images;
    StationCache& cells;
    bool multiStation;
};

// Stores the data bytes of a good read reply for the request `head`.
void decodeReadReply(RegisterCache cache, const QByteArray& reply, const SendRecord& head);

// Copies the values of a write descriptor into the cache (bits one byte each, 1 = set;
// registers low byte first).
void writeThroughLocked(RegisterCache cache, const PlcVar& var);

// Copies `count` bits or registers from `address` into `values` in the host's form, from
// index 0, lengthening `values` only as far as positions inside the area are written.
void readCachedValues(RegisterCache cache, int areaType, int address, int station,
                      QByteArray& values, int count);

// Floor division by 8, so that negative bit numbers land in negative bytes.
inline qint64 byteOfBit(qint64 bit) { return bit >= 0 ? bit / 8 : -((-bit + 7) / 8); }
inline int bitInByte(qint64 bit) { return static_cast<int>(bit - 8 * byteOfBit(bit)); }

}  // namespace k7
