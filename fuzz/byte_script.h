// Reads a fuzz input as a script of small fields. Past the end every field reads as 0, so any
// prefix of an input is itself a valid script.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <climits>
#include <cstddef>
#include <cstdint>

namespace k7fuzz {

class ByteScript {
public:
    ByteScript(const uint8_t* data, size_t size) : at(data), end(data + size) {}

    bool done() const { return at >= end; }
    uint8_t u8() { return at < end ? *at++ : 0; }
    int8_t s8() { return static_cast<int8_t>(u8()); }
    uint16_t u16() { return static_cast<uint16_t>((u8() << 8) | u8()); }
    int16_t s16() { return static_cast<int16_t>(u16()); }
    int32_t s32() {
        const uint32_t high = u16();
        return static_cast<int32_t>((high << 16) | u16());
    }

    // A count or limit: small values mostly, and every edge a host could hand in.
    //   0x00..0xEF the value | F0 -1 | F1 123 | F2 125 | F3 256 | F4 2000 | F5 10200
    //   F6 65535 | F7 65536 | F8 65537 | F9 INT_MAX | FA INT_MIN | FB u16 | FC..FF s32
    int count() {
        const uint8_t b = u8();
        switch (b) {
        case 0xF0: return -1;
        case 0xF1: return 123;
        case 0xF2: return 125;
        case 0xF3: return 256;
        case 0xF4: return 2000;
        case 0xF5: return 10200;
        case 0xF6: return 65535;
        case 0xF7: return 65536;
        case 0xF8: return 65537;
        case 0xF9: return INT_MAX;
        case 0xFA: return INT_MIN;
        case 0xFB: return u16();
        default: return b >= 0xFC ? s32() : b;
        }
    }

    // An area type: 0..7 mostly (6 and 7 name no area), or F8 -1 | F9 255 | FA 256 |
    // FB INT_MIN | FC INT_MAX | FD..FF s32.
    int area() {
        const uint8_t b = u8();
        if (b < 0xF8) return b % 8;
        switch (b) {
        case 0xF8: return -1;
        case 0xF9: return 255;
        case 0xFA: return 256;
        case 0xFB: return INT_MIN;
        case 0xFC: return INT_MAX;
        default: return s32();
        }
    }

    // An address text. First byte t, kind t >> 6, low = t & 0x3F:
    //   0 "W.B" with W = low << 8 | u8 and B = u8 % 16
    //   1 decimal (low & 0x1F) << 8 | u8, negative when low & 0x20
    //   2 low % 24 raw Latin-1 bytes
    //   3 entry low % N of the table of awkward texts below
    QString text() {
        const uint8_t t = u8();
        const int low = t & 0x3F;
        switch (t >> 6) {
        case 0: {
            const int w = (low << 8) | u8();
            const int b = u8() % 16;
            return QString::number(w) + QLatin1Char('.') + QString::number(b);
        }
        case 1: {
            const int v = ((low & 0x1F) << 8) | u8();
            return QString::number((low & 0x20) != 0 ? -v : v);
        }
        case 2: {
            QByteArray raw;
            for (int i = 0; i < low % 24; ++i) raw.append(static_cast<char>(u8()));
            return QString::fromLatin1(raw);
        }
        default: {
            static const char* const kTexts[] = {
                "", ".", "..", "1.2.3", "-1", "-1.0", "0.-1", "2147483647", "2147483647.7",
                "268435455.7", "268435456.0", "-268435456.0", "99999999999", "0x10", " 12",
                "+5", "1e3", "20398", "20399", "20400", "20401", "1278", "1279", "1280",
                "511.7", "512.0", "4095.7", "4096.0", "0.0", "0", "1.", ".7", "\xe9.1", "3 .1"};
            return QString::fromLatin1(kTexts[low % (sizeof kTexts / sizeof kTexts[0])]);
        }
        }
    }

    // Value bytes: first byte n; n < 0x80 gives n bytes from the script, otherwise
    // (n & 0x7F) x 64 bytes from a generator seeded by the next two bytes.
    QByteArray values() {
        const uint8_t n = u8();
        if (n < 0x80) {
            QByteArray out;
            for (int i = 0; i < n; ++i) out.append(static_cast<char>(u8()));
            return out;
        }
        return generated((n & 0x7F) * 64, u16());
    }

    // Bytes that differ from each other, for long replies and value arrays.
    static QByteArray generated(int size, uint32_t seed) {
        QByteArray out(size, '\0');
        uint32_t x = seed * 2654435761u + 0x9E3779B9u;
        for (int i = 0; i < size; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            out[i] = static_cast<char>(x >> 11);
        }
        return out;
    }

private:
    const uint8_t* at;
    const uint8_t* end;
};

}  // namespace k7fuzz
