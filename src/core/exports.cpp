// The module's entry points: plain C names over the one driver object. Nothing may throw
// across this boundary, so an allocation failure ends in the call's neutral result.
#include "core/driver.h"
#include "vars/address_text.h"

#include <new>

namespace {

// Constructed at load, destroyed at unload with everything still queued.
Kestrovan_K7 driver;

template <typename Result, typename Call>
Result guarded(Result neutral, Call call) noexcept {
    try {
        return call();
    } catch (...) {
        return neutral;
    }
}

}  // namespace

Kestrovan_K7& theDriver() { return driver; }

extern "C" {

void SetComInfo(ComInfo* info) { driver.setComInfo(info); }

void RegistCallBackFuncIntf(void (*callback)(int, int, int, int), int) {
    driver.registCallBack(callback);
}

void FlashLocalRegister(int, int, int) {}

int QueryFinishFlag() { return 1; }

SendRecord* ComCommunication() {
    return guarded<SendRecord*>(nullptr, [] { return driver.comCommunication(); });
}

PlcVar* DataCom(QByteArray* reply, int length) {
    return guarded<PlcVar*>(&driver.lastResult, [&] { return driver.dataCom(reply, length); });
}

int AddListReadVar(PlcVar* var) {
    return guarded(0, [&] { return driver.addListReadVar(var); });
}

int ReCreatReadVarList(QList<ReadVarDef*>* defs) {
    return guarded(0, [&] { return driver.reCreatReadVarList(defs); });
}

int AddListOnceReadVar(PlcVar* var, int mode) {
    return guarded(0, [&] { return driver.addListOnceReadVar(var, mode); });
}

int AddListWriteVar(PlcVar* var, int mode) {
    return guarded(0, [&] { return driver.addListWriteVar(var, mode); });
}

int PLCAddressChangeIntef(int areaType, QString& text) {
    return guarded(-1, [&] { return k7::parseAddressText(areaType, text); });
}

int GetRegisterData(QString&, int areaType, QString& addressText, int station, QByteArray& values,
                    int count) {
    return guarded(0, [&] {
        return driver.getRegisterData(areaType, addressText, station, values, count);
    });
}

int SetRegisterData(QString& name, int areaType, QString& addressText, int station,
                    QByteArray& values, int count, int requesterId, int requestId) {
    return guarded(0, [&] {
        return driver.setRegisterData(name, areaType, addressText, station, values, count,
                                      requesterId, requestId);
    });
}

}  // extern "C"
