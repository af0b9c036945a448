// Shared pieces of the cache and driver-object tests: a driver bound to its own settings
// record, byte helpers, and good Modbus read replies built independently of the driver.
#pragma once

#include "cache/cache_access.h"
#include "core/driver.h"
#include "protocol/checksum.h"

#include <gtest/gtest.h>

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace k7cachetest {

inline QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values) out.append(static_cast<char>(v));
    return out;
}

inline std::string hex(const QByteArray& data) { return data.toHex(' ').toStdString(); }

inline std::vector<quint8> rawBytes(const ComInfo& info) {
    std::vector<quint8> raw(sizeof info);
    std::memcpy(raw.data(), &info, sizeof info);
    return raw;
}

inline ComInfo filledComInfo(quint8 pattern) {
    ComInfo info;
    std::memset(&info, pattern, sizeof info);
    return info;
}

inline PlcVar holdingRead(int address, int count, int station = 1) {
    PlcVar var;
    var.areaType = AreaHoldingRegs;
    var.address = address;
    var.count = count;
    var.station = station;
    return var;
}

// A write descriptor as the write path hands it to the cache.
inline PlcVar writeOf(int areaType, int address, int count, const QByteArray& data, int station = 1) {
    PlcVar var;
    var.accessMode = 1;
    var.areaType = areaType;
    var.address = address;
    var.count = count;
    var.station = station;
    var.data = data;
    return var;
}

inline PlcVar holdingWrite(int address, const QByteArray& data, int station = 1) {
    PlcVar var = holdingRead(address, data.size() / 2, station);
    var.accessMode = 1;
    var.data = data;
    return var;
}

// Settings of a plain single-device link: cache only, requests of up to 100 units.
inline ComInfo plainComInfo() {
    ComInfo info{};
    info.maxRequestLength = 100;
    info.defaultStation = 1;
    info.retryLimit = 0;
    return info;
}

inline void appendModbusCrc(QByteArray& frame) {
    const int crc = k7::Crc16Modbus(reinterpret_cast<const quint8*>(frame.constData()),
                                    frame.size());
    frame.append(static_cast<char>(crc & 0xFF));
    frame.append(static_cast<char>((crc >> 8) & 0xFF));
}

// A good read reply: station, function, byte count, data, CRC low byte first.
inline QByteArray readReply(int station, int function, const QByteArray& data) {
    QByteArray reply;
    reply.append(static_cast<char>(station));
    reply.append(static_cast<char>(function));
    reply.append(static_cast<char>(data.size()));
    reply.append(data);
    appendModbusCrc(reply);
    return reply;
}

// What a well-behaved device answers to `request`: for a read `data` (zeros when empty),
// for a write the echo of station, function, address and value or quantity.
inline QByteArray goodReplyTo(const SendRecord& request, QByteArray data = QByteArray()) {
    const QByteArray& frame = request.frame;
    const int function = static_cast<quint8>(frame.at(1));
    if (function >= 1 && function <= 4) {
        if (data.isEmpty()) data = QByteArray(request.replyDataLength, '\0');
        return readReply(static_cast<quint8>(frame.at(0)), function, data);
    }
    QByteArray echo = frame.left(6);
    appendModbusCrc(echo);
    return echo;
}

// The outstanding-request record a read of `dataLength` data bytes is decoded against.
inline SendRecord readRequest(int areaType, int address, int station, int dataLength) {
    SendRecord record;
    record.replyLength = dataLength + 5;
    record.replyDataOffset = 3;
    record.replyDataLength = dataLength;
    record.var.areaType = areaType;
    record.var.address = address;
    record.var.station = station;
    record.var.count = areaType <= AreaCoilsFrom128 ? dataLength : dataLength / 2;
    return record;
}

// A driver object of its own with its own settings record, bound as a host would bind it.
class DriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        info = plainComInfo();
        driver.setComInfo(&info);
    }

    k7::RegisterCache cache(bool multiStation) {
        return {driver.areaImages, driver.stationCacheList, multiStation};
    }
    QByteArray& image(int areaType) { return driver.areaImages.image[areaType]; }

    int get(int areaType, const char* address, QByteArray& values, int count, int station = 1) {
        return driver.getRegisterData(areaType, QString::fromLatin1(address), station, values,
                                      count);
    }
    int set(int areaType, const char* address, const QByteArray& values, int count,
            int station = 1) {
        return driver.setRegisterData(QStringLiteral("v"), areaType, QString::fromLatin1(address),
                                      station, values, count, 3, 9);
    }

    ComInfo info{};
    Kestrovan_K7 driver;
};

// Cells of `station` in `areaType`.
inline int cellsOf(const k7::StationCache& cells, int station, int areaType) {
    int n = 0;
    for (int i = 0; i < cells.size(); ++i) {
        n += cells.at(i).station == station && cells.at(i).areaType == areaType;
    }
    return n;
}

// Whether every cell lies inside the image of its area: no access made one outside.
inline bool cellsInsideImages(const k7::StationCache& cells) {
    for (int i = 0; i < cells.size(); ++i) {
        const k7::StationCacheEntry& e = cells.at(i);
        if (e.key < 0 || e.key >= k7::areaImageSize(e.areaType)) return false;
    }
    return true;
}

inline bool allZero(const QByteArray& data) {
    for (char c : data) {
        if (c != 0) return false;
    }
    return true;
}

}  // namespace k7cachetest
