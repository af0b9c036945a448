// Small helpers shared by the frame and list tests: hex frames, record makers and a driver
// object bound to a settings record of its own.
#pragma once

#include "core/driver.h"
#include "core/host_bounds.h"
#include "protocol/checksum.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace k7test {

// "01 03 00 0A" -> bytes; spaces are ignored.
inline QByteArray hexBytes(const char* hex) { return QByteArray::fromHex(QByteArray(hex)); }

// Bytes as "01 03 00 0A", for readable failure messages.
inline std::string toHex(const QByteArray& bytes) {
    return bytes.toHex(' ').toUpper().toStdString();
}

inline PlcVar makeVar(int areaType, int station, int address, int count,
                      const QByteArray& data = QByteArray()) {
    PlcVar var;
    var.areaType = areaType;
    var.station = station;
    var.address = address;
    var.count = count;
    var.data = data;
    return var;
}

// Whether the last two bytes are the CRC-16/MODBUS of the rest, low byte first.
inline bool endsWithGoodCrc(const QByteArray& frame) {
    if (frame.size() < 2) return false;
    const int crc = k7::Crc16ModbusBitwise(reinterpret_cast<const quint8*>(frame.constData()),
                                           frame.size() - 2);
    return static_cast<quint8>(frame.at(frame.size() - 2)) == (crc & 0xFF) &&
           static_cast<quint8>(frame.at(frame.size() - 1)) == ((crc >> 8) & 0xFF);
}

inline ComInfo makeComInfo(int maxRequestLength, int defaultStation = 1, int multiStation = 0) {
    ComInfo info{};
    info.maxRequestLength = maxRequestLength;
    info.defaultStation = defaultStation;
    info.multiStation = multiStation;
    info.retryLimit = 3;
    return info;
}

// A driver object of its own, bound to `info`; the module's instance stays untouched.
struct BoundDriver {
    explicit BoundDriver(const ComInfo& settings) : info(settings) { driver.setComInfo(&info); }
    ComInfo info;
    Kestrovan_K7 driver;
};

// Host variable definitions kept alive for as long as the pointer list is used.
class HostDefs {
public:
    HostDefs& add(int areaType, int station, const char* addressText, int length,
                  const char* name = "") {
        auto def = std::make_unique<ReadVarDef>();
        def->reserved0 = 0;
        def->areaType = static_cast<quint8>(areaType);
        def->station = static_cast<quint8>(station);
        def->reserved3 = 0;
        def->reserved4 = 0;
        def->addressText = QString::fromLatin1(addressText);
        def->name = QString::fromLatin1(name);
        def->length = length;
        pointers.append(def.get());
        owned.push_back(std::move(def));
        return *this;
    }
    HostDefs& addNull() {
        pointers.append(nullptr);
        return *this;
    }
    QList<ReadVarDef*>* list() { return &pointers; }

private:
    std::vector<std::unique_ptr<ReadVarDef>> owned;
    QList<ReadVarDef*> pointers;
};

// The range of one request block or queued piece, for comparing lists by value.
struct Range {
    int areaType;
    int station;
    int address;
    int count;
    bool operator==(const Range& other) const {
        return areaType == other.areaType && station == other.station &&
               address == other.address && count == other.count;
    }
};

inline std::vector<Range> rangesOf(const QList<PlcVar>& list) {
    std::vector<Range> ranges;
    for (const PlcVar& var : list) ranges.push_back({var.areaType, var.station, var.address, var.count});
    return ranges;
}

inline std::ostream& operator<<(std::ostream& out, const Range& r) {
    return out << "{area " << r.areaType << ", station " << r.station << ", address " << r.address
               << ", count " << r.count << "}";
}

}  // namespace k7test
