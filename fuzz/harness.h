// One fresh driver object per input, driven the way the host drives it, with the invariants
// checked after every call. A broken invariant prints what broke and aborts, which libFuzzer
// records as a crash with the input that caused it.
#pragma once

#include "byte_script.h"
#include "core/driver.h"
#include "shadow_cache.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <cstdint>
#include <memory>
#include <vector>

#define K7_FUZZ_CHECK(condition, ...)                                                  \
    do {                                                                               \
        if (!(condition)) k7fuzz::violated(#condition, __FILE__, __LINE__, __VA_ARGS__); \
    } while (0)

namespace k7fuzz {

[[noreturn]] void violated(const char* condition, const char* file, int line, const char* what);

// Appends the Modbus CRC of the bytes so far, low byte first.
void closeWithCrc(QByteArray& bytes);

// Settings header shared by the targets (6 bytes):
//   flags: bit0 multiStation, bit1 relayMode, bit2 writeMode 2 (device writes, else
//          cache-only), bit3 no callback registered
//   maxRequestLength: ByteScript::count() | defaultStation u8 | retryLimit s8 | linkId u8
//   callbackTag u8
// Read definitions from the script, kept alive with the host list that points at them.
struct ScriptedDefinitions {
    std::vector<std::unique_ptr<ReadVarDef>> owned;
    QList<ReadVarDef*> list;
};

class Harness {
public:
    explicit Harness(ByteScript& script);
    ~Harness();

    Kestrovan_K7 driver;
    ComInfo info{};
    ShadowCache shadow;
    ByteScript& script;
    long writeAppendsUnsearched = 0;  // mode-1 appends, which the queue bounds do not hold
    long onceAppendsUnsearched = 0;
    long exchanges = 0;

    // Bounds that hold after every call.
    void checkQueues();

    // A host PlcVar from the script: requesterId s8 | requestId u8 | accessMode u8 % 4 |
    // linkId: u8, 0 = ours, else that value | area() | address s16 | station u8 | count() |
    // values().
    PlcVar scriptedVar();

    // Up to 8 definitions: [null flag u8 & 1 when `withNulls`] | area u8 (below 0xF0: % 8) |
    // station u8 | text() | length count().
    ScriptedDefinitions scriptedDefinitions(bool withNulls);

    // The host calls, each checked against what it must do.
    int addListWriteVar(const PlcVar& var, int mode);
    int addListOnceReadVar(PlcVar& var, int mode);
    int setRegisterData(int areaType, const QString& text, int station, const QByteArray& values,
                        int count, int requesterId, int requestId);
    void getRegisterData(int areaType, const QString& text, int station, int count,
                         int prefill);
    // The same two with their arguments from the script: area() | text() | station (s32 when
    // `anyStation`, else u8) | values() (writes) | count() | requesterId s8 | requestId u8
    // (writes) or prefill u8 % 16 (reads).
    void scriptedSetRegisterData(bool anyStation);
    void scriptedGetRegisterData(bool anyStation);

    // One ComCommunication and, when it hands out a request, one DataCom with a reply of the
    // given mode (table in harness.cpp); the first form reads mode u8 and seed u16.
    void exchange();
    void exchange(int replyMode, uint32_t seed);

    // Applies a settings change: selector u8 % 8 and its value from the script.
    void changeSetting();

private:
    QByteArray buildReply(const SendRecord& request, int mode, uint32_t seed, int& length);
};

}  // namespace k7fuzz
