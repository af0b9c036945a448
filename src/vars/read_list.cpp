#include "vars/read_list.h"

#include "core/host_bounds.h"
#include "protocol/area_table.h"
#include "vars/address_text.h"

#include <QtCore/QHash>
#include <QtCore/QVector>

#include <algorithm>

namespace k7 {
namespace {

constexpr int kBitsPerByte = 8;

qint64 bytesFor(qint64 bits) { return (bits + kBitsPerByte - 1) / kBitsPerByte; }

void appendPiece(const PlcVar& var, qint64 address, int count, QList<PlcVar>& pieces) {
    if (!fitsAddress(address)) return;
    PlcVar piece = var;
    piece.address = static_cast<int>(address);
    piece.count = count;
    pieces.append(piece);
}

PlcVar blockTemplate(const ReadListSettings& settings) {
    PlcVar block;
    block.requesterId = 0;
    block.requestId = -1;
    block.accessMode = 0;
    block.relayMode = settings.relayMode;
    block.linkId = settings.linkId;
    return block;
}

void fillFromDefinition(PlcVar& var, const ReadVarDef& def, int station, int address) {
    var.station = station;
    var.name = def.name;
    var.addressText = def.addressText;
    var.areaType = def.areaType;
    var.address = address;
    var.count = boundedCount(def.length);
}

}  // namespace

void SplitIntoPieces(const PlcVar& var, int limit, int step, bool emptyGivesPiece,
                     QList<PlcVar>& pieces) {
    const qint64 length = var.count;
    if (length <= limit) {
        if (length > 0 || emptyGivesPiece) appendPiece(var, var.address, var.count, pieces);
        return;
    }
    const qint64 n = (length + limit - 1) / limit;
    for (qint64 k = 0; k < n; ++k) {
        const int count = k < n - 1 ? limit : static_cast<int>(length - (n - 1) * limit);
        appendPiece(var, var.address + k * step, count, pieces);
    }
}

void SortByAddress(QList<PlcVar>& pieces) {
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const PlcVar& a, const PlcVar& b) { return a.address < b.address; });
}

int MergeWordBlocks(const QList<PlcVar>& pieces, int limit, int blockCount, QList<PlcVar>& blocks) {
    qint64 start = 0;
    qint64 count = 0;
    bool open = false;
    for (const PlcVar& piece : pieces) {
        const qint64 a = piece.address;
        const qint64 l = piece.count;
        if (open) {
            const qint64 end = start + count;
            if (a < end && a + l <= end) continue;  // covered by the open block
            const qint64 total = a + l - start;
            if (total <= limit) {
                count = total;
                blocks.last().count = static_cast<int>(total);
                continue;
            }
        }
        blocks.append(piece);
        start = a;
        count = l;
        open = true;
        ++blockCount;
    }
    return blockCount;
}

int MergeBitBlocks(const QList<PlcVar>& pieces, int limitBits, int blockCount,
                   QList<PlcVar>& blocks) {
    qint64 start = 0;
    qint64 byteCount = 0;
    bool open = false;
    for (const PlcVar& piece : pieces) {
        const qint64 a = piece.address;
        const qint64 l = piece.count;
        if (open) {
            const qint64 end = start + kBitsPerByte * byteCount;
            if (a < end && a + l <= end) continue;
            const qint64 total = a + l - start;
            if (total <= limitBits) {
                byteCount = bytesFor(total);
                blocks.last().count = static_cast<int>(byteCount);
                continue;
            }
        }
        // Bit blocks start on a byte boundary and cover whole bytes.
        start = a - (a % kBitsPerByte);
        byteCount = bytesFor(a % kBitsPerByte + l);
        PlcVar block = piece;
        block.address = static_cast<int>(start);
        block.count = static_cast<int>(byteCount);
        blocks.append(block);
        open = true;
        ++blockCount;
    }
    return blockCount;
}

QList<PlcVar> buildReadBlocks(const QList<ReadVarDef*>& defs, const ReadListSettings& settings,
                              int& blockCount) {
    const int p = settings.requestLimit;
    const int bitLimit = p * kBitsPerByte;
    QList<PlcVar> blocks;
    blockCount = 0;
    PlcVar var = blockTemplate(settings);

    if (!settings.multiStation) {
        QList<PlcVar> areaPieces[kAreaCount];
        for (const ReadVarDef* def : defs) {
            if (def == nullptr || !isArea(def->areaType)) continue;
            const int address = parseAddressText(def->areaType, def->addressText);
            if (address < 0) continue;
            fillFromDefinition(var, *def, settings.defaultStation, address);
            if (isBitArea(def->areaType)) {
                SplitIntoPieces(var, bitLimit, bitLimit, true, areaPieces[def->areaType]);
            } else {
                SplitIntoPieces(var, p, 2 * p, true, areaPieces[def->areaType]);
            }
        }
        for (int area = 0; area < kAreaCount; ++area) {
            SortByAddress(areaPieces[area]);
            blockCount = isBitArea(area) ? MergeBitBlocks(areaPieces[area], bitLimit, blockCount, blocks)
                                         : MergeWordBlocks(areaPieces[area], p, blockCount, blocks);
        }
        return blocks;
    }

    // Groups keyed by the exact (area type, station) pair, in order of first appearance.
    QHash<int, int> groupOfKey;
    QVector<QList<PlcVar>> groups;
    QVector<int> groupArea;
    for (const ReadVarDef* def : defs) {
        if (def == nullptr) continue;
        const int address = parseAddressText(def->areaType, def->addressText);
        if (address < 0) continue;
        fillFromDefinition(var, *def, def->station, address);
        const int key = def->areaType * 256 + def->station;
        auto found = groupOfKey.constFind(key);
        int group = 0;
        if (found == groupOfKey.constEnd()) {
            group = groups.size();
            groupOfKey.insert(key, group);
            groups.append(QList<PlcVar>());
            groupArea.append(def->areaType);
        } else {
            group = found.value();
        }
        if (isBitArea(def->areaType)) {
            SplitIntoPieces(var, bitLimit, bitLimit, false, groups[group]);
        } else if (isWordArea(def->areaType)) {
            SplitIntoPieces(var, p, 2 * p, false, groups[group]);
        } else {
            SplitIntoPieces(var, p, p, false, groups[group]);
        }
    }
    for (int group = 0; group < groups.size(); ++group) {
        // A group yields its pieces newest first, so among equal addresses the newest opens.
        QList<PlcVar>& pieces = groups[group];
        std::reverse(pieces.begin(), pieces.end());
        SortByAddress(pieces);
        blockCount = isBitArea(groupArea[group]) ? MergeBitBlocks(pieces, bitLimit, blockCount, blocks)
                                                 : MergeWordBlocks(pieces, p, blockCount, blocks);
    }
    return blocks;
}

}  // namespace k7
