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

constexpr int kSlices = 8;

// Slice k gives the effect of a byte followed by k zero bytes, so eight bytes are folded
// in one step: a reply check covers up to 255 bytes on every exchange.
constexpr std::array<std::array<quint16, 256>, kSlices> makeSlicedTables() {
    std::array<std::array<quint16, 256>, kSlices> tables{};
    tables[0] = makeCrcTable();
    for (int k = 1; k < kSlices; ++k) {
        for (int byte = 0; byte < 256; ++byte) {
            const quint16 previous = tables[static_cast<size_t>(k - 1)][static_cast<size_t>(byte)];
            tables[static_cast<size_t>(k)][static_cast<size_t>(byte)] =
                static_cast<quint16>((previous >> 8) ^ tables[0][previous & 0xFFu]);
        }
    }
    return tables;
}

constexpr std::array<std::array<quint16, 256>, kSlices> kCrcTables = makeSlicedTables();

// Only the low 16 bits of a length count.
inline int effectiveLength(int length) { return static_cast<int>(static_cast<quint32>(length) & 0xFFFFu); }

}  // namespace

int Crc16Modbus(const quint8* bytes, int length) {
    const auto& t = kCrcTables;
    int n = effectiveLength(length);
    quint32 crc = kCrcInitial;
    for (; n >= kSlices; n -= kSlices, bytes += kSlices) {
        crc = t[7][(crc ^ bytes[0]) & 0xFFu] ^ t[6][((crc >> 8) ^ bytes[1]) & 0xFFu] ^
              t[5][bytes[2]] ^ t[4][bytes[3]] ^ t[3][bytes[4]] ^ t[2][bytes[5]] ^
              t[1][bytes[6]] ^ t[0][bytes[7]];
    }
    for (; n > 0; --n, ++bytes) crc = (crc >> 8) ^ t[0][(crc ^ *bytes) & 0xFFu];
    return static_cast<int>(crc);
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
