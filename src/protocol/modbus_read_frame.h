// Modbus RTU read requests, functions 1 to 4: 8 bytes, and the reply they expect.
//
//   0 station | 1 function | 2-3 start address (BE) | 4-5 quantity (BE) | 6-7 CRC (low first)
//   reply: station | function | byte count | data... | CRC
#pragma once

#include "core/Kestrovan_K7.h"

namespace k7 {

constexpr int kReadFrameLength = 8;
constexpr int kReadReplyOverhead = 5;  // station, function, byte count, two CRC bytes
constexpr int kReadReplyDataOffset = 3;

// Fills `out` with the read request for `var` (bit areas: `count` bytes from bit `address`;
// word areas: `count` registers from byte offset `address`). Returns false, leaving `out`
// alone, for an area type outside 0..5.
bool buildReadRequest(const PlcVar& var, SendRecord& out);

// Reply expectations of a read of `count` bytes (bits) or registers (words).
void setReadReplyExpectations(SendRecord& out, bool bits, int station, int count);

// Sizes `frame` to `length` bytes for writing in place; a record reused for the next request
// keeps its buffer.
quint8* frameBytes(QByteArray& frame, int length);

// Writes the CRC of all bytes but the last two into those two, low byte first.
void closeWithCrc(QByteArray& frame);

}  // namespace k7
