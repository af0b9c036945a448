#include "protocol/modbus_write_frame.h"

#include "core/host_bounds.h"
#include "protocol/area_table.h"
#include "protocol/byte_codec.h"
#include "protocol/modbus_read_frame.h"

namespace k7 {
namespace {

constexpr int kSingleWriteBodyLength = 6;
constexpr int kMultipleWriteHeaderLength = 7;

quint8 dataByte(const QByteArray& data, qint64 index) {
    return index < data.size() ? static_cast<quint8>(data[static_cast<int>(index)]) : 0;
}

}  // namespace

bool buildWriteRequest(const PlcVar& var, SendRecord& out) {
    if (!isArea(var.areaType) || kAreas[var.areaType].writeFunction == 0) return false;
    const AreaInfo& area = kAreas[var.areaType];
    QByteArray& frame = out.frame;

    if (area.bits) {
        quint8* at = frameBytes(frame, kSingleWriteBodyLength + 2);
        at[0] = static_cast<quint8>(var.station);
        at[1] = kFunctionWriteCoil;
        putU16BE(at + 2, static_cast<quint32>(area.addressBase + qint64{var.address}));
        putU16BE(at + 4, dataByte(var.data, 0) == 1 ? kCoilOn : 0);
    } else {
        const quint32 start = static_cast<quint32>(area.addressBase + qint64{var.address} / 2);
        if (var.count == 1) {
            quint8* at = frameBytes(frame, kSingleWriteBodyLength + 2);
            at[0] = static_cast<quint8>(var.station);
            at[1] = kFunctionWriteRegister;
            putU16BE(at + 2, start);
            at[4] = dataByte(var.data, 1);
            at[5] = dataByte(var.data, 0);
        } else {
            const int n = boundedCount(var.count);
            quint8* at = frameBytes(frame, kMultipleWriteHeaderLength + 2 * n + 2);
            at[0] = static_cast<quint8>(var.station);
            at[1] = kFunctionWriteRegisters;
            putU16BE(at + 2, start);
            putU16BE(at + 4, static_cast<quint32>(n));
            at[6] = static_cast<quint8>(2 * n);
            for (int i = 0; i < n; ++i) {
                at[kMultipleWriteHeaderLength + 2 * i] = dataByte(var.data, 2 * qint64{i} + 1);
                at[kMultipleWriteHeaderLength + 2 * i + 1] = dataByte(var.data, 2 * qint64{i});
            }
        }
    }
    closeWithCrc(frame);
    out.frameLength = frame.size();
    out.replyLength = var.station != 0 ? kWriteReplyLength : 0;
    out.replyDataOffset = 0;
    out.replyDataLength = 0;
    out.var = var;
    return true;
}

}  // namespace k7
