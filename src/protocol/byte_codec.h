// Big-endian field access for frames; never cast a byte buffer to a wider type.
#pragma once

#include <QtCore/QtGlobal>

namespace k7 {

inline void putU16BE(quint8* at, quint32 value) {
    at[0] = static_cast<quint8>(value >> 8);
    at[1] = static_cast<quint8>(value);
}

inline void putU32BE(quint8* at, quint32 value) {
    at[0] = static_cast<quint8>(value >> 24);
    at[1] = static_cast<quint8>(value >> 16);
    at[2] = static_cast<quint8>(value >> 8);
    at[3] = static_cast<quint8>(value);
}

inline quint16 getU16BE(const quint8* at) {
    return static_cast<quint16>((at[0] << 8) | at[1]);
}

inline const quint8* bytesOf(const QByteArray& array) {
    return reinterpret_cast<const quint8*>(array.constData());
}

}  // namespace k7
