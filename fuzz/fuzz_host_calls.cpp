// The host's calls: list operations, cache access and address texts with fuzzed areas,
// stations, texts, counts, value arrays, modes and settings, null pointers included.
//
// Input: a byte script (fields in byte_script.h, settings header and field groups in
// harness.h). After the 6-byte settings header, operations until the input ends, each an
// opcode byte (taken % 12) and its fields:
//   0 ReCreatReadVarList: n = u8 % 9 entries, each a null flag u8 (odd: null entry) or
//     areaType u8 | station u8 | text() | length count(); the blocks are checked
//   1 AddListReadVar: null flag u8 | scriptedVar()
//   2 AddListOnceReadVar: null flag u8 | text() | scriptedVar() | mode selector u8
//   3 AddListWriteVar: null flag u8 | scriptedVar() | mode selector u8
//   4 SetRegisterData: area() | text() | station s32 | values() | count() | requesterId s8
//     | requestId u8
//   5 GetRegisterData: area() | text() | station s32 | count() | prefill u8 % 16
//   6 PLCAddressChangeIntef: area() | text()
//   7 a settings change (Harness::changeSetting)
//   8 one exchange (Harness::exchange), so queued writes go out and purges happen
//   9 every call once without settings (SetComInfo(null)), then the settings again
//  10 u8 x 5 register writes to distinct addresses (fills the write queue)
//  11 u8 x 5 one-shot reads with distinct request ids (fills the one-shot queue)
// Mode selector: u8 % 5 gives 0, 1, 2, -1, INT_MIN.
#include "harness.h"

#include "core/host_bounds.h"
#include "vars/address_text.h"

#include <QtCore/QList>
#include <QtCore/QRegularExpression>

#include <algorithm>
#include <climits>
#include <memory>
#include <utility>
#include <vector>

using k7fuzz::ByteScript;
using k7fuzz::Harness;
using k7fuzz::ScriptedDefinitions;

namespace {

bool isBits(int areaType) { return areaType >= 0 && areaType < 3; }

int modeFrom(ByteScript& s) {
    static const int kModes[] = {0, 1, 2, -1, INT_MIN};
    return kModes[s.u8() % 5];
}

// Whether the blocks' ranges together hold [lo, hi); ranges in bits or registers.
bool covered(std::vector<std::pair<qint64, qint64>> ranges, qint64 lo, qint64 hi) {
    std::sort(ranges.begin(), ranges.end());
    qint64 reached = lo;
    for (const auto& r : ranges) {
        if (r.first > reached) break;
        reached = std::max(reached, r.second);
        if (reached >= hi) return true;
    }
    return reached >= hi;
}

void checkBlocks(Harness& h, const QList<ReadVarDef*>& defs, int result) {
    const QList<PlcVar>& blocks = h.driver.readVarList;
    const bool multi = h.info.multiStation != 0;
    const int p = k7::requestLimit(h.info.maxRequestLength);
    K7_FUZZ_CHECK(result == (defs.isEmpty() || !multi ? 0 : blocks.size()), "ReCreatReadVarList result");
    if (defs.isEmpty()) K7_FUZZ_CHECK(blocks.isEmpty(), "empty definitions left blocks");
    int lastArea = -1;
    for (const PlcVar& b : blocks) {
        K7_FUZZ_CHECK(b.requesterId == 0 && b.requestId == -1 && b.accessMode == 0, "block identity");
        K7_FUZZ_CHECK(b.count >= 0, "negative block count");
        if (isBits(b.areaType)) {
            K7_FUZZ_CHECK(b.address >= 0 && b.address % 8 == 0, "bit block not on a byte");
            K7_FUZZ_CHECK(b.count <= p + 1, "bit block beyond the request limit");
        } else {
            K7_FUZZ_CHECK(b.count <= p, "word block beyond the request limit");
        }
        if (!multi) {
            K7_FUZZ_CHECK(b.station == h.info.defaultStation, "single-station block of another station");
            K7_FUZZ_CHECK(b.areaType >= lastArea && b.areaType < 6, "blocks out of area order");
            lastArea = b.areaType;
        }
    }
    // Blocks may cover more than the variables, never less.
    for (const ReadVarDef* def : defs) {
        if (def == nullptr || def->areaType > 5 || def->length <= 0) continue;
        const qint64 a = k7::parseAddressText(def->areaType, def->addressText);
        if (a < 0) continue;
        const qint64 length = std::min(def->length, k7::kMaxUnits);
        const bool bits = isBits(def->areaType);
        std::vector<std::pair<qint64, qint64>> ranges;
        for (const PlcVar& b : blocks) {
            if (b.areaType != def->areaType || (multi && b.station != def->station)) continue;
            if (bits) {
                ranges.emplace_back(b.address, qint64{b.address} + 8 * qint64{b.count});
            } else {
                ranges.emplace_back(b.address / 2, b.address / 2 + qint64{b.count});
            }
        }
        const qint64 lo = bits ? a : a / 2;
        if (a + (bits ? 1 : 2) * length > INT_MAX) continue;  // pieces past the int range are not made
        K7_FUZZ_CHECK(covered(ranges, lo, lo + length), "a polled variable is not covered by the blocks");
    }
}

void rebuild(Harness& h) {
    ScriptedDefinitions defs = h.scriptedDefinitions(true);
    const int result = h.driver.reCreatReadVarList(&defs.list);
    checkBlocks(h, defs.list, result);
}

void checkAddressText(ByteScript& s) {
    const int area = s.area();
    const QString text = s.text();
    const int result = k7::parseAddressText(area, text);
    if (area < 0 || area > 2) {
        K7_FUZZ_CHECK(result == text.toInt(nullptr, 10), "word-area text is not its decimal value");
        return;
    }
    if (!text.contains(QLatin1Char('.'))) {
        K7_FUZZ_CHECK(result == -1, "bit-area text without a dot accepted");
        return;
    }
    static const QRegularExpression plain(QStringLiteral("^(\\d{1,6})\\.(\\d{1,2})$"));
    const QRegularExpressionMatch m = plain.match(text);
    if (m.hasMatch()) {
        K7_FUZZ_CHECK(result == m.captured(1).toInt() * 8 + m.captured(2).toInt(), "W.B is not W x 8 + B");
    }
}

void withoutSettings(Harness& h) {
    Kestrovan_K7& d = h.driver;
    d.setComInfo(nullptr);
    PlcVar var = h.scriptedVar();
    QString name = QStringLiteral("n");
    QString text = QStringLiteral("0.0");
    QByteArray values(4, '\x01');
    QList<ReadVarDef*> defs;
    const bool idle = d.sendList.isEmpty();
    K7_FUZZ_CHECK(!idle || d.comCommunication() == nullptr, "request built without settings");
    K7_FUZZ_CHECK(d.dataCom(&values, 0) == &d.lastResult, "DataCom without settings");
    K7_FUZZ_CHECK(d.addListReadVar(&var) == 0 && d.addListWriteVar(&var, 0) == 0 &&
                      d.addListOnceReadVar(&var, 0) == 0 && d.reCreatReadVarList(&defs) == 0,
                  "list operation without settings");
    K7_FUZZ_CHECK(d.getRegisterData(1, text, 0, values, 4) == 0 &&
                      d.setRegisterData(name, 1, text, 0, values, 4, 0, 0) == 0,
                  "cache access without settings");
    d.setComInfo(&h.info);
    h.checkQueues();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteScript script(data, size);
    Harness h(script);
    Kestrovan_K7& d = h.driver;
    while (!script.done()) {
        switch (script.u8() % 12) {
        case 0: rebuild(h); break;
        case 1: {
            const bool null = (script.u8() & 1) != 0;
            const PlcVar var = h.scriptedVar();
            const int result = d.addListReadVar(null ? nullptr : &var);
            K7_FUZZ_CHECK(result == (null ? 0 : d.readVarList.size()), "AddListReadVar result");
            break;
        }
        case 2: {
            const bool null = (script.u8() & 1) != 0;
            const QString text = script.text();
            PlcVar var = h.scriptedVar();
            var.addressText = text;
            const int mode = modeFrom(script);
            if (null) {
                K7_FUZZ_CHECK(d.addListOnceReadVar(nullptr, mode) == 0, "null one-shot read");
            } else {
                h.addListOnceReadVar(var, mode);
            }
            break;
        }
        case 3: {
            const bool null = (script.u8() & 1) != 0;
            const PlcVar var = h.scriptedVar();
            const int mode = modeFrom(script);
            if (null) {
                K7_FUZZ_CHECK(d.addListWriteVar(nullptr, mode) == 0, "null write");
            } else {
                h.addListWriteVar(var, mode);
            }
            break;
        }
        case 4: h.scriptedSetRegisterData(true); break;
        case 5: h.scriptedGetRegisterData(true); break;
        case 6: checkAddressText(script); break;
        case 7: h.changeSetting(); break;
        case 8: h.exchange(); break;
        case 9: withoutSettings(h); break;
        case 10: {
            const int n = script.u8() * 5;
            PlcVar var;
            var.accessMode = 1;
            var.areaType = AreaHoldingRegs;
            var.count = 1;
            var.data = QByteArray(2, '\x11');
            for (int i = 0; i < n; ++i) {
                var.address = 2 * i;
                h.addListWriteVar(var, 0);
            }
            break;
        }
        default: {
            const int n = script.u8() * 5;
            PlcVar var;
            var.areaType = AreaInputRegs;
            var.addressText = QStringLiteral("0");
            for (int i = 0; i < n; ++i) {
                var.requestId = i;
                var.count = 1;
                h.addListOnceReadVar(var, 0);
            }
            break;
        }
        }
        h.checkQueues();
    }
    return 0;
}
