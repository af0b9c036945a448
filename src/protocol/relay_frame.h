// Relay frames: the variable's own description instead of a Modbus request.
//
//   0 length (incl. checksum, low 8 bits) | 1 requesterId | 2 accessMode | 3 linkId | 4 station
//   5-6 areaType (BE) | 7-10 address (BE) | 11-12 count (BE) | 13-16 relayParam1 (BE)
//   17-20 relayParam2 (BE) | 21.. data (write only, as stored) | last: byte sum, low 8 bits
#pragma once

#include "core/Kestrovan_K7.h"

namespace k7 {

constexpr int kRelayHeaderLength = 21;
constexpr int kRelayReadFrameLength = kRelayHeaderLength + 1;
constexpr int kRelayWriteReplyLength = 8;

// Relay read request; reply expectations as for a Modbus read. An area type outside 0..5
// is expected to answer like a word area, the form every other value takes in the driver.
void buildRelayRead(const PlcVar& var, SendRecord& out);

// Relay write request carrying `data` unchanged.
void buildRelayWrite(const PlcVar& var, SendRecord& out);

}  // namespace k7
