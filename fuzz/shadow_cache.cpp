/*
 * Keeps, for every bit and register of the six areas, the values a read may return. Writes handed
 * over by the host widen a position's set through offer; a cache-only write or an accepted reply
 * ends in narrow, which replaces the set and then adds back what queued writes could still bring.
 * forEachWritten turns a write's address, count and data into positions and values, so offering,
 * storing and adding back follow the same rules. allowsBit and allowsRegister only look up. Word
 * areas 3 to 5 sit in `regs` at index area minus 3.
 */
#include "shadow_cache.h"

#include <algorithm>

namespace k7fuzz {
namespace {

constexpr int kImageSize[6] = {512, 512, 512, 20400, 1280, 1280};

bool isArea(int areaType) { return areaType >= 0 && areaType < 6; }
bool isBits(int areaType) { return areaType >= 0 && areaType < 3; }
// C++ division truncates toward zero, which would put bit -1 into byte 0. This rounds down: -1
// gives -1 and -9 gives -2.
qint64 floorDiv8(qint64 v) { return v >= 0 ? v / 8 : -((-v + 7) / 8); }

// Units of the image: bits for bit areas, registers for word areas.
qint64 unitsOf(int areaType) {
    return isBits(areaType) ? 8 * kImageSize[areaType] : kImageSize[areaType] / 2;
}

// The positions a write descriptor may change and the value each gets, by the rules of the
// write-through: bits one byte each (1 = on), registers low byte first from the even address
// at or below `address`. Calls f(unit, value) for the units inside [lo, hi) of the image.
template <typename F>
void forEachWritten(int areaType, qint64 address, qint64 count, const QByteArray& data,
                    bool zeroFill, qint64 lo, qint64 hi, F f) {
    if (!isArea(areaType) || count <= 0) return;
    // Clipping to the image keeps f inside the arrays at the upper end; at the lower end the
    // callers pass a `lo` of at least 0.
    hi = std::min(hi, unitsOf(areaType));
    const qint64 size = data.size();
    auto byte = [&](qint64 i) { return i < size ? static_cast<uint8_t>(data[static_cast<int>(i)]) : 0; };
    if (isBits(areaType)) {
        const qint64 n = zeroFill ? count : std::min(count, size);
        // An address before the image skips its first units: -3 with count 5 writes units 0 and 1
        // from data bytes 3 and 4.
        const qint64 first = std::max<qint64>(0, lo - address);
        const qint64 last = std::min(n, hi - address);
        for (qint64 i = first; i < last; ++i) f(address + i, byte(i) == 1 ? 1 : 0);
        return;
    }
    // Without zero filling an odd last byte is dropped, since half a register is not written.
    const qint64 n = zeroFill ? count : std::min(count, size / 2);
    const qint64 firstReg = (address & ~qint64{1}) / 2;  // address & ~1 is even
    const qint64 first = std::max<qint64>(0, lo - firstReg);
    const qint64 last = std::min(n, hi - firstReg);
    for (qint64 k = first; k < last; ++k) {
        f(firstReg + k, static_cast<int>(byte(2 * k) | (byte(2 * k + 1) << 8)));
    }
}

}  // namespace

ShadowCache::ShadowCache() {
    for (int area = 0; area < 3; ++area) {
        // Mask 1 allows only the value 0, the state of a bit nobody has written. The register sets
        // stay empty, which means the same.
        bits[area].assign(static_cast<size_t>(unitsOf(area)), 1);
        regs[area].resize(static_cast<size_t>(unitsOf(area + 3)));
    }
}

void ShadowCache::addRegister(int areaType, qint64 reg, quint16 value) {
    std::vector<quint16>& set = regs[areaType - 3][static_cast<size_t>(reg)];
    // The implied 0 has to be made explicit before anything joins: offering 5 to an empty set must
    // give {0, 5}, not {5}.
    if (set.empty()) set.push_back(0);
    if (std::find(set.begin(), set.end(), value) == set.end()) set.push_back(value);
}

void ShadowCache::offer(int areaType, qint64 address, qint64 count, const QByteArray& data,
                        bool zeroFill) {
    forEachWritten(areaType, address, count, data, zeroFill, 0, INT64_MAX,
                   [&](qint64 unit, int value) {
                       if (isBits(areaType)) {
                           bits[areaType][static_cast<size_t>(unit)] |= static_cast<uint8_t>(1 << value);
                       } else {
                           addRegister(areaType, unit, static_cast<quint16>(value));
                       }
                   });
}

// Units firstUnit.. take `stored` (-1: not stored); their sets become the stored value plus
// whatever the waiting writes may still write through.
void ShadowCache::narrow(int areaType, qint64 firstUnit, const std::vector<int>& stored,
                         const QList<PlcVar>& pending) {
    const qint64 lo = firstUnit;
    const qint64 hi = firstUnit + static_cast<qint64>(stored.size());
    for (size_t i = 0; i < stored.size(); ++i) {
        if (stored[i] < 0) continue;
        const qint64 unit = firstUnit + static_cast<qint64>(i);
        if (isBits(areaType)) {
            bits[areaType][static_cast<size_t>(unit)] = static_cast<uint8_t>(1 << stored[i]);
        } else {
            regs[areaType - 3][static_cast<size_t>(unit)].assign(1, static_cast<quint16>(stored[i]));
        }
    }
    // Runs after the sets were replaced, or the replacement would erase these values again. Queued
    // writes are matched by area alone, whatever their station, which can leave a set too wide but
    // not too narrow.
    for (const PlcVar& write : pending) {
        if (write.areaType != areaType) continue;
        forEachWritten(areaType, write.address, write.count, write.data, false, lo, hi,
                       [&](qint64 unit, int value) {
                           if (stored[static_cast<size_t>(unit - lo)] < 0) return;
                           if (isBits(areaType)) {
                               bits[areaType][static_cast<size_t>(unit)] |= static_cast<uint8_t>(1 << value);
                           } else {
                               addRegister(areaType, unit, static_cast<quint16>(value));
                           }
                       });
    }
}

void ShadowCache::store(const PlcVar& write, const QList<PlcVar>& pending) {
    const int area = write.areaType;
    if (!isArea(area) || write.count <= 0) return;
    const qint64 units = unitsOf(area);
    qint64 lo = -1;
    std::vector<int> stored;
    forEachWritten(area, write.address, write.count, write.data, false, 0, units,
                   [&](qint64 unit, int value) {
                       // Units arrive in rising order, so the first one fixes `lo`. If nothing
                       // falls inside the image, `lo` stays -1 and no set changes.
                       if (lo < 0) lo = unit;
                       stored.resize(static_cast<size_t>(unit - lo + 1), -1);
                       stored[static_cast<size_t>(unit - lo)] = value;
                   });
    if (lo >= 0) narrow(area, lo, stored, pending);
}

void ShadowCache::storeReply(const SendRecord& request, const QByteArray& reply,
                             const QList<PlcVar>& pending) {
    const PlcVar& var = request.var;
    const int area = var.areaType;
    if (!isArea(area)) return;
    const qint64 offset = request.replyDataOffset;
    // Takes no more than the reply really holds behind the offset.
    const qint64 n = std::min<qint64>(request.replyDataLength, reply.size() - offset);
    if (offset < 0 || n <= 0) return;
    const auto* data = reinterpret_cast<const uint8_t*>(reply.constData()) + offset;
    const qint64 size = kImageSize[area];

    if (isBits(area)) {
        // Data byte j replaces all eight bits of image byte address / 8 + j.
        const qint64 firstByte = floorDiv8(var.address);
        // Bit address 13 lies in byte 1, so bits 8 to 15 are all replaced. A negative first byte
        // skips that many data bytes.
        const qint64 from = std::max<qint64>(0, -firstByte);
        const qint64 to = std::min(n, size - firstByte);
        if (to <= from) return;
        std::vector<int> stored(static_cast<size_t>(8 * (to - from)));
        for (qint64 j = from; j < to; ++j) {
            for (int b = 0; b < 8; ++b) stored[static_cast<size_t>(8 * (j - from) + b)] = (data[j] >> b) & 1;
        }
        narrow(area, 8 * (firstByte + from), stored, pending);
        return;
    }
    // Registers high byte first on the wire, from the even address at or below `address`.
    const qint64 base = qint64{var.address} & ~qint64{1};
    const qint64 from = std::max<qint64>(0, -base);
    // Rounding to even keeps data[j + 1] inside the reply. With base 1278 in an area of 1280 bytes
    // and 6 data bytes, `to` is 2 and one register, 639, is stored.
    const qint64 to = std::min(n, size - base) & ~qint64{1};
    if (to <= from) return;
    std::vector<int> stored(static_cast<size_t>((to - from) / 2));
    for (qint64 j = from; j < to; j += 2) {
        stored[static_cast<size_t>((j - from) / 2)] = data[j + 1] | (data[j] << 8);
    }
    narrow(area, (base + from) / 2, stored, pending);
}

bool ShadowCache::allowsBit(int areaType, qint64 bit, int value) const {
    if (!isBits(areaType) || bit < 0 || bit >= unitsOf(areaType) || (value != 0 && value != 1)) {
        return false;
    }
    return (bits[areaType][static_cast<size_t>(bit)] & (1 << value)) != 0;
}

bool ShadowCache::allowsRegister(int areaType, qint64 reg, quint16 value) const {
    if (!isArea(areaType) || isBits(areaType) || reg < 0 || reg >= unitsOf(areaType)) return false;
    const std::vector<quint16>& set = regs[areaType - 3][static_cast<size_t>(reg)];
    // An empty set is an untouched register, which may read back as 0 alone.
    if (set.empty()) return value == 0;
    return std::find(set.begin(), set.end(), value) != set.end();
}

}  // namespace k7fuzz
