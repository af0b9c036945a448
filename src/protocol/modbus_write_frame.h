// Modbus RTU write requests: function 5 (one coil), 6 (one register), 16 (n registers).
//
//   5/6: station | function | address (BE) | value (BE) | CRC          8 bytes
//   16:  station | 16 | address (BE) | n (BE) | 2n | values (BE)... | CRC   2n + 9 bytes
//   reply (station != 0): the first six request bytes echoed, then a CRC: 8 bytes
#pragma once

#include "core/Kestrovan_K7.h"

namespace k7 {

constexpr int kWriteReplyLength = 8;
constexpr quint16 kCoilOn = 0xFF00;

// Fills `out` with the write request for `var`. Returns false, leaving `out` alone, for an
// area that takes no writes (input bits, input registers, types outside 0..5). Register
// values missing from a short `data` go out as 0.
bool buildWriteRequest(const PlcVar& var, SendRecord& out);

}  // namespace k7
