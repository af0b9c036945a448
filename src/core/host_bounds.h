// One bound for every count and request limit the host hands in: the 16-bit Modbus address
// space. No device holds more than 65536 coils or registers, and the bound keeps every piece
// loop finite and every frame, queue entry and cache access small.
#pragma once

#include <QtCore/QtGlobal>

#include <climits>

namespace k7 {

constexpr int kMaxUnits = 65536;

// A count of bits, bytes or registers, held to 0..kMaxUnits.
constexpr int boundedCount(qint64 count) {
    return count < 0 ? 0 : (count > kMaxUnits ? kMaxUnits : static_cast<int>(count));
}

// maxRequestLength: below 1 means 1 (a request carries at least one unit); above the
// address space means no limit, which kMaxUnits already is.
constexpr int requestLimit(qint64 maxRequestLength) {
    return maxRequestLength < 1 ? 1
                                : (maxRequestLength > kMaxUnits ? kMaxUnits
                                                                : static_cast<int>(maxRequestLength));
}

// Piece addresses are computed in 64 bits; one that no longer fits an int is not made.
constexpr bool fitsAddress(qint64 address) { return address >= INT_MIN && address <= INT_MAX; }

}  // namespace k7
