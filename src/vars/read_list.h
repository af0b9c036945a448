// Cyclic read list: the host's variable definitions cut into request-sized pieces, sorted and
// merged into blocks, each one contiguous range of one area of one station.
#pragma once

#include "core/Kestrovan_K7.h"

#include <QtCore/QList>

namespace k7 {

struct ReadListSettings {
    int requestLimit = 1;  // P, already held to 1..kMaxUnits
    int defaultStation = 0;
    bool multiStation = false;
    int relayMode = 0;
    int linkId = 0;
};

// Cuts `var` (its address and count) into pieces of at most `limit` units, `step` apart.
// In single-station form a length up to the limit gives one piece even when it is 0;
// `emptyGivesPiece` false (multi-station form) makes a length of 0 give none.
void SplitIntoPieces(const PlcVar& var, int limit, int step, bool emptyGivesPiece,
                     QList<PlcVar>& pieces);

// Ascending by address; pieces with equal addresses keep their order.
void SortByAddress(QList<PlcVar>& pieces);

// Merge sorted pieces into `blocks`, bridging gaps while a block stays within the limit
// (registers for words, bits for bits). Return the running block count.
int MergeWordBlocks(const QList<PlcVar>& pieces, int limit, int blockCount, QList<PlcVar>& blocks);
int MergeBitBlocks(const QList<PlcVar>& pieces, int limitBits, int blockCount,
                   QList<PlcVar>& blocks);

// The whole rebuild; null entries of `defs` are skipped. `blockCount` receives the number
// of blocks made.
QList<PlcVar> buildReadBlocks(const QList<ReadVarDef*>& defs, const ReadListSettings& settings,
                              int& blockCount);

}  // namespace k7
