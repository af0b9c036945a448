#include "protocol/checksum.h"

#include <array>

namespace k7 {
namespace {

constexpr quint16 kCrcPolynomial = 0xA001;
constexpr quint16 kCrcInitial = 0xFFFF;

constexpr quint16 crcStep(quint16 crc) {
    return (crc & 1) ? static_cast<quint16>((crc >> 1) ^ kCrcPolynomial)
                     : static_cast<quint16>(crc >> 1);
}

constexpr std::array<quint16, 256> makeCrcTable() {
    std::array<quint16, 256> table{};
    for (int byte = 0; byte < 256; ++byte) {
        quint16 crc = static_cast<quint16>(byte);
        for (int bit = 0; bit < 8; ++bit) crc = crcStep(crc);
        table[static_cast<size_t>(byte)] = crc;
    }
    return table;
}

constexpr std::array<quint16, 256> kCrcTable = makeCrcTable();

// Only the low 16 bits of a length count.
inline int effectiveLength(int length) { return static_cast<int>(static_cast<quint32>(length) & 0xFFFFu); }

}  // namespace

int Crc16Modbus(const quint8* bytes, int length) {
    const int n = effectiveLength(length);
    quint16 crc = kCrcInitial;
    for (int i = 0; i < n; ++i) {
        crc = static_cast<quint16>((crc >> 8) ^ kCrcTable[(crc ^ bytes[i]) & 0xFFu]);
    }
    return crc;
}

int Crc16ModbusBitwise(const quint8* bytes, int length) {
    const int n = effectiveLength(length);
    quint16 crc = kCrcInitial;
    for (int i = 0; i < n; ++i) {
        crc = static_cast<quint16>(crc ^ bytes[i]);
        for (int bit = 0; bit < 8; ++bit) crc = crcStep(crc);
    }
    return crc;
}

int ByteSum(const quint8* bytes, int length) {
    const int n = effectiveLength(length);
    int sum = 0;
    for (int i = 0; i < n; ++i) sum += bytes[i];
    return sum;
}

}  // namespace k7
