#include "vars/once_read_queue.h"

#include "vars/queue_bound.h"
#include "core/host_bounds.h"
#include "protocol/area_table.h"
#include "vars/address_text.h"

namespace k7 {
uint qHash(const OncePieceKey& key, uint seed) {
    const quint64 request = (quint64{static_cast<quint32>(key.requesterId)} << 32) ^
                            static_cast<quint32>(key.requestId);
    const quint64 range = (quint64{static_cast<quint32>(key.station)} << 40) ^
                          (quint64{static_cast<quint32>(key.areaType)} << 56) ^
                          (quint64{static_cast<quint32>(key.address)} << 12) ^
                          static_cast<quint32>(key.count);
    return mixedHash(request * 0x9E3779B97F4A7C15ULL ^ range, seed);
}

bool prepareOnceReadPieces(PlcVar& var, int requestLimit, bool multiStation, int defaultStation,
                           QVector<OncePiece>& pieces) {
    const int a = parseAddressText(var.areaType, var.addressText);
    if (a < 0) return false;
    var.relayParam1 = 0;
    var.relayParam2 = 0;
    if (!multiStation) var.station = defaultStation;

    const qint64 p = requestLimit;
    const qint64 count = boundedCount(var.count);
    qint64 start = 0;
    qint64 units = 0;
    qint64 step = 0;
    if (isBitArea(var.areaType)) {
        start = a - a % 8;
        units = (a % 8 + count + 7) / 8;
        step = p * 8;
    } else if (isWordArea(var.areaType)) {
        start = a;
        units = count;
        step = 2 * p;
    } else {
        start = var.address;
        units = count;
        step = p;
    }
    var.address = static_cast<int>(start);
    var.count = static_cast<int>(units);

    pieces.clear();
    const qint64 n = (units + p - 1) / p;
    for (qint64 k = 0; k < n; ++k) {
        const qint64 address = start + k * step;
        if (!fitsAddress(address)) break;
        const qint64 pieceCount = k < n - 1 ? p : units - (n - 1) * p;
        pieces.append({static_cast<int>(address), static_cast<int>(pieceCount)});
    }
    return true;
}

int enqueueOnceReadPieces(OnceReadQueue& queue, PlcVar& var, const QVector<OncePiece>& pieces) {
    for (const OncePiece& piece : pieces) {
        // A full queue takes no further piece, waiting or not.
        if (queue.size() >= kMaxQueueLength) break;
        var.address = piece.address;
        var.count = piece.count;
        // The search covers the head too: a piece being served is not queued again.
        if (queue.countOf(oncePieceKeyOf(var)) == 0) queue.append(var);
    }
    if (!pieces.isEmpty()) {
        var.address = pieces.last().address;
        var.count = pieces.last().count;
    }
    return queue.size();
}

}  // namespace k7
