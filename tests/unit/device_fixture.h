// An in-process Modbus RTU responder over the driver's frames, and a loop that drives the
// driver as a host's communication thread does. Faults: no reply, a short reply, a bad CRC,
// an exception reply, and a reply to another station.
#pragma once

#include "core/driver.h"
#include "protocol/checksum.h"

#include <QtCore/QByteArray>

#include <array>
#include <functional>
#include <map>
#include <vector>

namespace k7test {

enum class Fault { None, NoReply, Truncate, BadCrc, Exception, OtherStation };

struct StationMaps {
    std::array<quint8, 65536> coils{};
    std::array<quint8, 65536> inputs{};
    std::array<quint16, 65536> holding{};
    std::array<quint16, 65536> inputRegs{};
};

class Device {
public:
    // Stations answered; any other station stays silent.
    std::map<int, StationMaps> stations;
    std::function<Fault(const QByteArray& frame)> faultFor = [](const QByteArray&) { return Fault::None; };
    int requestsSeen = 0;

    StationMaps& station(int id) { return stations[id]; }

    QByteArray respond(const QByteArray& frame) {
        ++requestsSeen;
        if (frame.size() < 8) return {};
        const auto* f = reinterpret_cast<const quint8*>(frame.constData());
        const int id = f[0];
        auto found = stations.find(id);
        if (id == 0 || found == stations.end()) return {};
        const Fault fault = faultFor(frame);
        if (fault == Fault::NoReply) return {};
        StationMaps& m = found->second;
        const int function = f[1];
        const int start = (f[2] << 8) | f[3];
        const int quantity = (f[4] << 8) | f[5];
        QByteArray reply;
        reply.append(static_cast<char>(fault == Fault::OtherStation ? id + 1 : id));
        if (fault == Fault::Exception) {
            reply.append(static_cast<char>(function | 0x80));
            reply.append(static_cast<char>(2));
            return close(reply, fault);
        }
        reply.append(static_cast<char>(function));
        switch (function) {
        case 1:
        case 2: {
            const auto& bits = function == 1 ? m.coils : m.inputs;
            const int bytes = (quantity + 7) / 8;
            reply.append(static_cast<char>(bytes));
            for (int b = 0; b < bytes; ++b) {
                int v = 0;
                for (int i = 0; i < 8 && b * 8 + i < quantity; ++i) {
                    v |= (bits[static_cast<size_t>((start + b * 8 + i) & 0xFFFF)] & 1) << i;
                }
                reply.append(static_cast<char>(v));
            }
            break;
        }
        case 3:
        case 4: {
            const auto& regs = function == 3 ? m.holding : m.inputRegs;
            reply.append(static_cast<char>(2 * quantity));
            for (int i = 0; i < quantity; ++i) {
                const quint16 v = regs[static_cast<size_t>((start + i) & 0xFFFF)];
                reply.append(static_cast<char>(v >> 8));
                reply.append(static_cast<char>(v & 0xFF));
            }
            break;
        }
        case 5:
            m.coils[static_cast<size_t>(start)] = f[4] == 0xFF ? 1 : 0;
            reply.append(frame.mid(2, 4));
            break;
        case 6:
            m.holding[static_cast<size_t>(start)] = static_cast<quint16>(quantity);
            reply.append(frame.mid(2, 4));
            break;
        case 16:
            for (int i = 0; i < quantity && 7 + 2 * i + 1 < frame.size() - 2; ++i) {
                m.holding[static_cast<size_t>((start + i) & 0xFFFF)] =
                    static_cast<quint16>((f[7 + 2 * i] << 8) | f[8 + 2 * i]);
            }
            reply.append(frame.mid(2, 4));
            break;
        default:
            return {};
        }
        return close(reply, fault);
    }

private:
    static QByteArray close(QByteArray reply, Fault fault) {
        const int crc = k7::Crc16Modbus(reinterpret_cast<const quint8*>(reply.constData()), reply.size());
        reply.append(static_cast<char>(crc & 0xFF));
        reply.append(static_cast<char>((crc >> 8) ^ (fault == Fault::BadCrc ? 0x5A : 0)));
        if (fault == Fault::Truncate) reply.chop(1);
        return reply;
    }
};

// One exchange as the host's communication thread makes it.
struct Exchange {
    bool sent = false;
    QByteArray frame;
    int resultCode = -1;
    PlcVar result;
};

struct Loop {
    Kestrovan_K7& driver;
    Device& device;

    Exchange step() {
        Exchange e;
        SendRecord* request = driver.comCommunication();
        if (request == nullptr) return e;
        e.sent = true;
        e.frame = request->frame.left(request->frameLength);
        const QByteArray reply = device.respond(e.frame);
        PlcVar* result = driver.dataCom(&reply, reply.size());
        e.result = *result;
        e.resultCode = result->resultCode;
        return e;
    }
};

inline ComInfo defaultComInfo() {
    ComInfo info{};
    info.maxRequestLength = 100;
    info.defaultStation = 1;
    info.retryLimit = 2;
    info.writeMode = 2;
    info.linkId = 0;
    return info;
}

}  // namespace k7test
