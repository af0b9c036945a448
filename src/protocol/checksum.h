// Check values that close the frames: CRC-16/MODBUS and the relay byte sum.
#pragma once

#include <QtCore/QtGlobal>

namespace k7 {

// CRC-16/MODBUS (reflected 0xA001, init 0xFFFF, no final XOR) over the first
// length mod 65536 bytes, in the low 16 bits. Table-driven: it runs over every reply.
int Crc16Modbus(const quint8* bytes, int length);

// The same CRC computed bit by bit: the reference the table form is tested against.
int Crc16ModbusBitwise(const quint8* bytes, int length);

// Plain sum of the first length mod 65536 bytes, not reduced.
int ByteSum(const quint8* bytes, int length);

}  // namespace k7
