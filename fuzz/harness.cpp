/*
 * Drives one driver object through host calls taken from a byte script and aborts at the first
 * broken rule. The queueing wrappers note a queue's length, call the driver, compare result and
 * queue with what the arguments demand, and end in checkQueues. A shadow cache runs alongside:
 * values handed over for writing are offered before the call, cache-only writes and accepted
 * replies are stored after it, and getRegisterData asks whether a value read back could have been
 * there. Requests leave and replies return through exchange. The constructor takes its settings
 * from the script first, so the order of script reads is the input format.
 */
#include "harness.h"

#include "core/host_bounds.h"
#include "protocol/checksum.h"
#include "vars/address_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace k7fuzz {
namespace {

// The callback is a plain function without an object argument, so it finds the live harness here.
// A second harness alive at the same time would take the pointer over.
Harness* current = nullptr;
constexpr int kQueueBound = 1024;

bool isArea(int areaType) { return areaType >= 0 && areaType < 6; }
bool isBits(int areaType) { return areaType >= 0 && areaType < 3; }
// Bytes per area; a bit area packs eight bits to a byte, so 512 bytes hold 4096 bits.
// fuzz/shadow_cache.cpp has the same table and the two must agree.
constexpr int kImageSize[6] = {512, 512, 512, 20400, 1280, 1280};
// Modbus function codes by area type: 2 reads discrete inputs, 1 coils, 3 holding registers and 4
// input registers.
constexpr int kReadFunction[6] = {2, 1, 1, 3, 4, 4};

bool validResultCode(int code) {
    if (code == 0 || code == 1 || code == 100) return true;
    // Each base opens a run of twelve codes, so 11 to 22 pass and 23 does not.
    for (int base : {11, 41, 71, 111, 141, 171}) {
        if (code >= base && code <= base + 11) return true;
    }
    return false;
}

// The CRC covers all but the last two of `length` bytes and is stored low byte first. `length` is
// given apart from the array, so a length beyond the array's size fails before any byte is read.
bool crcCloses(const QByteArray& bytes, int length) {
    if (length < 2 || bytes.size() < length) return false;
    const auto* at = reinterpret_cast<const quint8*>(bytes.constData());
    const int crc = k7::Crc16ModbusBitwise(at, length - 2);
    return at[length - 2] == (crc & 0xFF) && at[length - 1] == ((crc >> 8) & 0xFF);
}


void onCallback(int tag, int requesterId, int requestId, int state) {
    (void)requesterId;
    (void)requestId;
    K7_FUZZ_CHECK(current != nullptr, "callback outside a driver call");
    K7_FUZZ_CHECK(tag == current->info.callbackTag, "callback carries another tag");
    K7_FUZZ_CHECK(state == 1 || state == 2, "callback state is neither done nor failed");
}

bool sameVar(const PlcVar& a, const PlcVar& b) {
    return a.requesterId == b.requesterId && a.requestId == b.requestId &&
           a.accessMode == b.accessMode && a.relayMode == b.relayMode && a.linkId == b.linkId &&
           a.resultCode == b.resultCode && a.name == b.name && a.addressText == b.addressText &&
           a.areaType == b.areaType && a.address == b.address && a.station == b.station &&
           a.count == b.count && a.relayParam1 == b.relayParam1 &&
           a.relayParam2 == b.relayParam2 && a.data == b.data;
}

}  // namespace

// The last two bytes are overwritten and the size stays the same, so the caller must have put them
// there. In an 8-byte frame the CRC covers bytes 0 to 5 and lands in 6 and 7.
void closeWithCrc(QByteArray& bytes) {
    if (bytes.size() < 2) return;
    const int crc = k7::Crc16ModbusBitwise(reinterpret_cast<const quint8*>(bytes.constData()),
                                           bytes.size() - 2);
    bytes[bytes.size() - 2] = static_cast<char>(crc & 0xFF);
    bytes[bytes.size() - 1] = static_cast<char>((crc >> 8) & 0xFF);
}

void violated(const char* condition, const char* file, int line, const char* what) {
    std::fprintf(stderr, "INVARIANT VIOLATED: %s\n  check: %s\n  at %s:%d\n", what, condition, file,
                 line);
    std::abort();
}

Harness::Harness(ByteScript& s) : script(s) {
    current = this;
    const uint8_t flags = script.u8();
    info.multiStation = flags & 1;
    info.relayMode = (flags >> 1) & 1;
    info.writeMode = (flags & 4) != 0 ? 2 : 0;
    info.maxRequestLength = script.count();
    info.defaultStation = script.u8();
    info.retryLimit = script.s8();
    info.linkId = script.u8();
    info.callbackTag = script.u8();
    // The driver gets the address of `info`; changeSetting later edits that same object without
    // calling this again.
    driver.setComInfo(&info);
    if ((flags & 8) == 0) driver.registCallBack(&onCallback);
}

Harness::~Harness() { current = nullptr; }

void Harness::checkQueues() {
    K7_FUZZ_CHECK(driver.sendList.size() <= 1, "more than one request outstanding");
    // Mode 1 appends are let past the bound: after three of them the write queue may hold 1027
    // entries. The counter does not fall when entries leave, which loosens the limit rather than
    // tightening it.
    K7_FUZZ_CHECK(driver.writeVarList.size() <= kQueueBound + writeAppendsUnsearched,
                  "write queue beyond its bound");
    K7_FUZZ_CHECK(driver.onceReadVarList.size() <= kQueueBound + onceAppendsUnsearched,
                  "one-shot queue beyond its bound");
}

PlcVar Harness::scriptedVar() {
    PlcVar var;
    var.requesterId = script.s8();
    var.requestId = script.u8();
    var.accessMode = script.u8() % 4;
    const uint8_t link = script.u8();
    // Link 0 in the script means our own link id. exchange expects good code 1 for a matching link
    // and 100 for another.
    var.linkId = link == 0 ? info.linkId : link;
    var.relayMode = info.relayMode;
    var.areaType = script.area();
    var.address = script.s16();
    var.station = script.u8();
    var.count = script.count();
    var.data = script.values();
    var.name = QStringLiteral("fuzz");
    return var;
}

int Harness::addListWriteVar(const PlcVar& var, int mode) {
    const int before = driver.writeVarList.size();
    if (mode == 1) ++writeAppendsUnsearched;
    // Offered whether or not the driver takes the write. A value it drops merely leaves the set
    // too wide, while a value missing from the set would report a correct read as a violation.
    shadow.offerWrite(var);
    const int result = driver.addListWriteVar(&var, mode);
    const int after = driver.writeVarList.size();
    K7_FUZZ_CHECK(result == after, "AddListWriteVar returns another length than its queue's");
    if (mode == 1) {
        K7_FUZZ_CHECK(after == before + 1, "mode 1 write not appended");
    } else {
        K7_FUZZ_CHECK(after == before || after == before + 1, "write queue grew by more than one");
    }
    checkQueues();
    return result;
}

int Harness::addListOnceReadVar(PlcVar& var, int mode) {
    // Copied first because the driver receives a pointer to the changeable variable; the address
    // text is parsed before the call for the same reason.
    const PlcVar original = var;
    const int before = driver.onceReadVarList.size();
    if (mode == 1) ++onceAppendsUnsearched;
    const int parsed = k7::parseAddressText(var.areaType, var.addressText);
    const int result = driver.addListOnceReadVar(&var, mode);
    const int after = driver.onceReadVarList.size();
    if (mode == 1) {
        K7_FUZZ_CHECK(result == after && after == before + 1, "mode 1 one-shot read not appended");
    } else if (parsed < 0) {
        K7_FUZZ_CHECK(result == 0 && after == before && sameVar(var, original),
                      "unreadable address text changed something");
    } else {
        K7_FUZZ_CHECK(result == after, "AddListOnceReadVar returns another length than its queue's");
        const int limit = k7::requestLimit(info.maxRequestLength);
        // New pieces are expected at the tail, from the old length on. One request may be split
        // into several, so each must carry the original's ids.
        for (int i = before; i < after; ++i) {
            const PlcVar& piece = driver.onceReadVarList.at(i);
            K7_FUZZ_CHECK(piece.count >= 1 && piece.count <= limit, "one-shot piece beyond the request limit");
            K7_FUZZ_CHECK(!isBits(piece.areaType) || piece.address % 8 == 0,
                          "bit piece does not start on a byte");
            K7_FUZZ_CHECK(piece.requesterId == original.requesterId &&
                              piece.requestId == original.requestId,
                          "one-shot piece lost its request identity");
        }
    }
    checkQueues();
    return result;
}

int Harness::setRegisterData(int areaType, const QString& text, int station,
                             const QByteArray& values, int count, int requesterId,
                             int requestId) {
    const int parsed = k7::parseAddressText(areaType, text);
    const int before = driver.writeVarList.size();
    const bool deviceWrites = info.writeMode == 2;
    // Device writes are offered with the count cut by boundedCount and missing units as zeros,
    // before the driver can act on them.
    if (parsed >= 0 && deviceWrites) shadow.offer(areaType, parsed, k7::boundedCount(count), values, true);
    const QString name = QStringLiteral("v");
    const int result = driver.setRegisterData(name, areaType, text, station, values, count,
                                              requesterId, requestId);
    const int after = driver.writeVarList.size();
    if (parsed < 0) {
        K7_FUZZ_CHECK(result == 0 && after == before, "rejected address text queued a write");
    } else if (!deviceWrites) {
        K7_FUZZ_CHECK(result == 1 && after == before, "cache-only write is not 1 or queued");
        // The shadow models the single-station cache, so nothing is recorded while station cells
        // are in use. The count goes in uncut, since store itself stops at the end of the data and
        // of the image.
        if (info.multiStation == 0) {
            PlcVar stored;
            stored.areaType = areaType;
            stored.address = parsed;
            stored.count = count;
            stored.data = values;
            shadow.store(stored, driver.writeVarList);
        }
    } else {
        // Areas 0 and 4 are inputs, which Modbus cannot write, so a device write there must give
        // 0, as must a count of zero or less.
        const bool writable = areaType == 1 || areaType == 2 || areaType == 3 || areaType == 5;
        if (writable && count > 0) {
            K7_FUZZ_CHECK(result == after, "SetRegisterData result is not the queue length");
        } else {
            K7_FUZZ_CHECK(result == 0 && after == before, "unwritable area or count queued a write");
        }
    }
    checkQueues();
    return result;
}

void Harness::getRegisterData(int areaType, const QString& text, int station, int count,
                              int prefill) {
    // The filler is neither 0 nor 1, so a byte the driver should have set to a bit value but left
    // alone fails the bit check.
    QByteArray values(prefill, '\x5A');
    const QByteArray before = values;
    const int parsed = k7::parseAddressText(areaType, text);
    const int result = driver.getRegisterData(areaType, text, station, values, count);
    if (parsed < 0) {
        K7_FUZZ_CHECK(result == 0 && values == before, "rejected address text gave values");
        return;
    }
    K7_FUZZ_CHECK(result == 1, "GetRegisterData of a readable text is not 1");
    K7_FUZZ_CHECK(values.size() >= before.size(), "GetRegisterData shortened the host's array");
    if (!isArea(areaType) || count <= 0) {
        K7_FUZZ_CHECK(values == before, "GetRegisterData changed values it did not read");
        return;
    }
    const auto* out = reinterpret_cast<const quint8*>(values.constData());
    const qint64 size = kImageSize[areaType];
    qint64 served = 0;  // bytes of `values` that hold read values
    if (isBits(areaType)) {
        // Stops at the image end: address 4090 with count 10 checks six bits, since 4096 exist.
        for (qint64 i = 0; i < count && parsed + i < 8 * size; ++i) {
            K7_FUZZ_CHECK(i < values.size(), "in-range bit not returned");
            K7_FUZZ_CHECK(out[i] <= 1, "bit value other than 0 or 1");
            if (info.multiStation == 0) {
                K7_FUZZ_CHECK(shadow.allowsBit(areaType, parsed + i, out[i]),
                              "cached bit that no good reply and no host write carried");
            }
            served = i + 1;
        }
    } else if (info.multiStation == 0) {
        // An odd address is rounded down, so 7 gives base 6 and register 3. In the holding area,
        // 20398 with count 5 serves one register, as the next would pass byte 20400.
        const qint64 base = parsed & ~1;
        for (qint64 k = 0; k < count && base + 2 * k + 1 < size; ++k) {
            K7_FUZZ_CHECK(2 * k + 1 < values.size(), "in-range register not returned");
            const quint16 value = static_cast<quint16>(out[2 * k] | (out[2 * k + 1] << 8));
            K7_FUZZ_CHECK(shadow.allowsRegister(areaType, base / 2 + k, value),
                          "cached register that no good reply and no host write carried");
            served = 2 * k + 2;
        }
    } else {
        return;  // station cells do not round odd addresses; only the length rules apply
    }
    // With a 6-byte prefill and 2 bytes served, bytes 2 to 5 must still hold the filler.
    for (qint64 i = served; i < before.size(); ++i) {
        K7_FUZZ_CHECK(values.at(static_cast<int>(i)) == before.at(static_cast<int>(i)),
                      "GetRegisterData changed bytes past the values read");
    }
}

void Harness::exchange() {
    // Read in a statement of its own: C++ leaves the evaluation order of call arguments open, and
    // mode must come before seed.
    const int mode = script.u8() % 8;
    exchange(mode, script.u16());
}

void Harness::exchange(int replyMode, uint32_t seed) {
    const bool relayFramed = info.relayMode != 0;
    SendRecord* handed = driver.comCommunication();
    checkQueues();
    if (handed == nullptr) {
        K7_FUZZ_CHECK(driver.sendList.isEmpty(), "null from ComCommunication with a request outstanding");
        return;
    }
    ++exchanges;
    K7_FUZZ_CHECK(handed == &driver.sendList.first().record, "handed request is not the head");
    const SendRecord request = *handed;  // DataCom destroys the record
    const bool read = driver.requestKind != 1;
    K7_FUZZ_CHECK(request.frameLength == request.frame.size(), "frameLength differs from the frame");
    const int station = request.var.station;
    const int count = request.var.count;
    if (!relayFramed && !request.frame.isEmpty()) {
        K7_FUZZ_CHECK(crcCloses(request.frame, request.frame.size()), "request frame with a bad CRC");
        K7_FUZZ_CHECK(static_cast<quint8>(request.frame[0]) == (station & 0xFF), "frame station");
    }
    // The five extra bytes are station, function and byte count in front and the CRC behind. Ten
    // registers give 20 data bytes from offset 3 and a reply of 25.
    if (read && station != 0 && count >= 0 && count <= k7::kMaxUnits) {
        const int area = request.var.areaType;
        const int data = isBits(area) ? count : 2 * count;
        K7_FUZZ_CHECK(request.replyDataOffset == 3 && request.replyDataLength == data &&
                          request.replyLength == data + 5,
                      "read reply expectations do not fit the block");
        if (!relayFramed && isArea(area)) {
            K7_FUZZ_CHECK(request.frame.size() == 8 &&
                              static_cast<quint8>(request.frame[1]) == kReadFunction[area],
                          "read frame of the wrong form");
        }
    }

    int length = 0;
    const QByteArray reply = buildReply(request, replyMode, seed, length);
    const PlcVar* result = driver.dataCom(&reply, length);
    K7_FUZZ_CHECK(result == &driver.lastResult, "DataCom returns another record than lastResult");
    const int code = result->resultCode;
    K7_FUZZ_CHECK(validResultCode(code), "result code outside the defined set");
    const bool direct = request.var.linkId == info.linkId;
    if (code == 0) {
        K7_FUZZ_CHECK(driver.sendList.size() == 1 && driver.sendList.first().record.frame == request.frame,
                      "retried request is not kept for a resend");
    }
    if (code == 1 || code == 100) {
        K7_FUZZ_CHECK(code == 1 ? direct : !direct, "good code of the other path");
        // Station 0 is the Modbus broadcast address, which no device answers, so an empty reply
        // may count as success there. Otherwise the length must match, unless the request expects
        // -1, and the CRC must close.
        if (!(length == 0 && station == 0)) {
            K7_FUZZ_CHECK(length == request.replyLength || request.replyLength == -1,
                          "reply of another length accepted");
            K7_FUZZ_CHECK(crcCloses(reply, length), "reply with a bad CRC accepted");
        }
        // Stored only once the driver has accepted the reply, and with the write queue as it
        // stands after the call, because those writes may still reach the cache.
        if (code == 1 && request.var.accessMode == 0 && length > 0 && info.multiStation == 0) {
            shadow.storeReply(request, reply, driver.writeVarList);
        }
    }
    checkQueues();
}

// A switch of multiStation does not reset the shadow; its sets keep what they gathered before.
void Harness::changeSetting() {
    switch (script.u8() % 9) {
    case 0: info.multiStation = info.multiStation != 0 ? 0 : 1; break;
    case 1: info.relayMode = info.relayMode != 0 ? 0 : 1; break;
    case 2: info.maxRequestLength = script.count(); break;
    case 3: info.retryLimit = script.s8(); break;
    case 4: info.linkId = script.u8(); break;
    case 5: info.writeMode = info.writeMode == 2 ? 0 : 2; break;
    case 6: info.defaultStation = script.u8(); break;
    case 7: info.callbackTag = script.s32(); break;
    default: info.retryCount = script.s32(); break;
    }
}

void Harness::scriptedSetRegisterData(bool anyStation) {
    const int area = script.area();
    const QString text = script.text();
    const int station = anyStation ? script.s32() : script.u8();
    const QByteArray values = script.values();
    const int count = script.count();
    const int requesterId = script.s8();
    setRegisterData(area, text, station, values, count, requesterId, script.u8());
}

void Harness::scriptedGetRegisterData(bool anyStation) {
    const int area = script.area();
    const QString text = script.text();
    const int station = anyStation ? script.s32() : script.u8();
    const int count = script.count();
    getRegisterData(area, text, station, count, script.u8() % 16);
}

ScriptedDefinitions Harness::scriptedDefinitions(bool withNulls) {
    ScriptedDefinitions defs;
    const int n = script.u8() % 9;
    for (int i = 0; i < n; ++i) {
        // A null takes its flag byte and nothing more, and has no partner in `owned`, so the two
        // containers cannot be matched by index.
        if (withNulls && (script.u8() & 1) != 0) {
            defs.list.append(nullptr);
            continue;
        }
        auto def = std::make_unique<ReadVarDef>();
        const uint8_t area = script.u8();
        // Below 0xF0 the result is 0 to 7, so 43 gives 3, and 6 and 7 lie outside the six areas.
        // From 0xF0 on the byte is kept as it is.
        def->areaType = area < 0xF0 ? area % 8 : area;
        def->station = script.u8();
        def->addressText = script.text();
        def->name = QStringLiteral("d");
        def->length = script.count();
        // The list points at heap objects, which stay put when `owned` grows or the struct is
        // returned.
        defs.list.append(def.get());
        defs.owned.push_back(std::move(def));
    }
    return defs;
}

}  // namespace k7fuzz
