#include "protocol/modbus_read_frame.h"

#include "core/host_bounds.h"
#include "protocol/area_table.h"
#include "protocol/byte_codec.h"
#include "protocol/checksum.h"

namespace k7 {

quint8* frameBytes(QByteArray& frame, int length) {
    frame.resize(length);
    return reinterpret_cast<quint8*>(frame.data());
}

void closeWithCrc(QByteArray& frame) {
    quint8* at = reinterpret_cast<quint8*>(frame.data());
    const int body = frame.size() - 2;
    const int crc = Crc16Modbus(at, body);
    at[body] = static_cast<quint8>(crc & 0xFF);
    at[body + 1] = static_cast<quint8>((crc >> 8) & 0xFF);
}

void setReadReplyExpectations(SendRecord& out, bool bits, int station, int count) {
    if (station == 0) {  // broadcast: no device answers
        out.replyLength = 0;
        out.replyDataOffset = 0;
        out.replyDataLength = 0;
        return;
    }
    const int dataLength = bits ? count : 2 * count;
    out.replyLength = dataLength + kReadReplyOverhead;
    out.replyDataOffset = kReadReplyDataOffset;
    out.replyDataLength = dataLength;
}

bool buildReadRequest(const PlcVar& var, SendRecord& out) {
    if (!isArea(var.areaType)) return false;
    const AreaInfo& area = kAreas[var.areaType];
    const int count = boundedCount(var.count);
    const qint64 start = area.bits ? area.addressBase + qint64{var.address}
                                   : area.addressBase + qint64{var.address} / 2;
    const qint64 quantity = area.bits ? 8 * qint64{count} : qint64{count};

    quint8* at = frameBytes(out.frame, kReadFrameLength);
    at[0] = static_cast<quint8>(var.station);
    at[1] = static_cast<quint8>(area.readFunction);
    putU16BE(at + 2, static_cast<quint32>(start));
    putU16BE(at + 4, static_cast<quint32>(quantity));
    closeWithCrc(out.frame);
    out.frameLength = kReadFrameLength;
    setReadReplyExpectations(out, area.bits, var.station, count);
    out.var = var;
    return true;
}

}  // namespace k7
