// Replies from the device: the exchange loop fed with fuzzed answers, some of them well
// formed enough to pass every check and reach the cache.
//
// Input: a byte script (fields in byte_script.h, settings header and field groups in
// harness.h). After the 6-byte settings header, operations until the input ends, each an
// opcode byte (taken % 10) and its fields:
//   0 rebuild the read list: n = u8 % 9 definitions, each areaType u8 (below 0xF0: % 8)
//     | station u8 | text() | length count()
//   1 AddListReadVar with scriptedVar()
//   2 SetRegisterData: area() | text() | station u8 | values() | count() | requesterId s8
//     | requestId u8
//   3 AddListOnceReadVar: text() | scriptedVar() | mode u8 % 3
//   4 AddListWriteVar: scriptedVar() | mode u8 % 3
//   5 one exchange: reply mode u8 % 8 | seed u16 | the mode's fields (harness.cpp)
//   6 a run of 1 + u8 % 32 exchanges with proper answers, seeds from the next u16
//   7 GetRegisterData, checked against what replies and writes put there: area() | text()
//     | station u8 | count() | prefill u8 % 16
//   8 a settings change (Harness::changeSetting)
//   9 DataCom with a null array: length u8 % 8 (no request outstanding: code 1, nothing moves)
#include "harness.h"

#include <QtCore/QList>

#include <memory>
#include <vector>

using k7fuzz::ByteScript;
using k7fuzz::Harness;
using k7fuzz::ScriptedDefinitions;

namespace {

void rebuild(Harness& h) {
    ScriptedDefinitions defs = h.scriptedDefinitions(false);
    const int result = h.driver.reCreatReadVarList(&defs.list);
    const int expected = defs.list.isEmpty() || h.info.multiStation == 0 ? 0 : h.driver.readVarList.size();
    K7_FUZZ_CHECK(result == expected, "ReCreatReadVarList result");
}

void dataComWithoutArray(Harness& h) {
    const int length = h.script.u8() % 8;
    const bool idle = h.driver.sendList.isEmpty();
    const int writes = h.driver.writeVarList.size();
    const int onceReads = h.driver.onceReadVarList.size();
    const int blocks = h.driver.readVarList.size();
    const PlcVar* result = h.driver.dataCom(nullptr, length);
    K7_FUZZ_CHECK(result == &h.driver.lastResult, "DataCom returns another record");
    if (idle) {
        K7_FUZZ_CHECK(result->resultCode == 1 && h.driver.writeVarList.size() == writes &&
                          h.driver.onceReadVarList.size() == onceReads &&
                          h.driver.readVarList.size() == blocks,
                      "DataCom with nothing outstanding changed something");
    } else if (length > 0) {
        K7_FUZZ_CHECK(result->resultCode != 1 && result->resultCode != 100, "missing reply accepted");
    }
    h.checkQueues();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteScript script(data, size);
    Harness h(script);
    while (!script.done()) {
        switch (script.u8() % 10) {
        case 0: rebuild(h); break;
        case 1: {
            const PlcVar var = h.scriptedVar();
            h.driver.addListReadVar(&var);
            break;
        }
        case 2: h.scriptedSetRegisterData(false); break;
        case 3: {
            const QString text = script.text();
            PlcVar var = h.scriptedVar();
            var.addressText = text;
            h.addListOnceReadVar(var, script.u8() % 3);
            break;
        }
        case 4: {
            const PlcVar var = h.scriptedVar();
            h.addListWriteVar(var, script.u8() % 3);
            break;
        }
        case 5: h.exchange(); break;
        case 6: {
            const int n = 1 + script.u8() % 32;
            const uint32_t seed = script.u16();
            for (int i = 0; i < n; ++i) h.exchange(i % 8 == 7 ? 7 : 3, seed + static_cast<uint32_t>(i));
            break;
        }
        case 7: h.scriptedGetRegisterData(false); break;
        case 8: h.changeSetting(); break;
        default: dataComWithoutArray(h); break;
        }
        h.checkQueues();
    }
    return 0;
}
