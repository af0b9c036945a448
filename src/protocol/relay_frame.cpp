#include "protocol/relay_frame.h"

#include "core/host_bounds.h"
#include "protocol/area_table.h"
#include "protocol/byte_codec.h"
#include "protocol/checksum.h"
#include "protocol/modbus_read_frame.h"

namespace k7 {
namespace {

void writeRelayHeader(const PlcVar& var, int dataLength, QByteArray& frame) {
    quint8* at = frameBytes(frame, kRelayHeaderLength + dataLength + 1);
    at[0] = static_cast<quint8>(frame.size());
    at[1] = static_cast<quint8>(var.requesterId);
    at[2] = static_cast<quint8>(var.accessMode);
    at[3] = static_cast<quint8>(var.linkId);
    at[4] = static_cast<quint8>(var.station);
    putU16BE(at + 5, static_cast<quint32>(var.areaType));
    putU32BE(at + 7, static_cast<quint32>(var.address));
    putU16BE(at + 11, static_cast<quint32>(var.count));
    putU32BE(at + 13, static_cast<quint32>(var.relayParam1));
    putU32BE(at + 17, static_cast<quint32>(var.relayParam2));
}

void closeWithByteSum(QByteArray& frame) {
    quint8* at = reinterpret_cast<quint8*>(frame.data());
    const int last = frame.size() - 1;
    at[last] = static_cast<quint8>(ByteSum(at, last));
}

}  // namespace

void buildRelayRead(const PlcVar& var, SendRecord& out) {
    writeRelayHeader(var, 0, out.frame);
    closeWithByteSum(out.frame);
    out.frameLength = kRelayReadFrameLength;
    setReadReplyExpectations(out, isBitArea(var.areaType), var.station, boundedCount(var.count));
    out.var = var;
}

void buildRelayWrite(const PlcVar& var, SendRecord& out) {
    const int k = var.data.size();
    writeRelayHeader(var, k, out.frame);
    if (k > 0) memcpy(out.frame.data() + kRelayHeaderLength, var.data.constData(), static_cast<size_t>(k));
    closeWithByteSum(out.frame);
    out.frameLength = out.frame.size();
    out.replyLength = var.station != 0 ? kRelayWriteReplyLength : 0;
    out.replyDataOffset = 0;
    out.replyDataLength = 0;
    out.var = var;
}

}  // namespace k7
