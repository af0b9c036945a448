// Records shared with the host runtime and the exported entry points.
// The byte offsets of these records are part of the host interface: on 32-bit targets every
// int is 4 bytes and every QString/QByteArray one pointer, and the static_asserts below hold.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QtGlobal>

#define K7_EXPORT __attribute__((visibility("default")))

// The host's settings record; the driver keeps only a pointer to it.
struct ComInfo {
    qint32 reserved0[4];
    qint32 maxRequestLength;  // registers (word areas) or bytes (bit areas) per request
    qint32 reserved20;
    qint32 defaultStation;
    qint32 retryLimit;
    qint32 retryCount;
    qint32 multiStation;
    qint32 reserved40;  // zeroed by SetComInfo
    qint32 repliesExpected;
    qint32 repliesReceived;
    qint32 reserved52;  // zeroed by SetComInfo
    qint32 relayMode;
    qint32 linkId;
    qint32 writeMode;
    qint32 cycleComplete;
    qint32 callbackTag;
};

// One variable, request block or write.
struct PlcVar {
    qint32 requesterId = 0;
    qint32 requestId = 0;
    qint32 accessMode = 0;  // 0 read, 1 write
    qint32 relayMode = 0;
    qint32 linkId = 0;
    qint32 resultCode = 0;
    QString name;
    QString addressText;
    qint32 areaType = 0;
    qint32 address = 0;  // bit number (bit areas) or byte offset (word areas)
    qint32 station = 0;
    qint32 count = 0;
    qint32 relayParam1 = 0;
    qint32 relayParam2 = 0;
    QByteArray data;  // one byte per bit, or two per register low byte first
};

// One built request and the reply it expects.
struct SendRecord {
    QByteArray frame;
    qint32 frameLength = 0;
    qint32 replyLength = 0;  // 0: no reply expected (station 0)
    qint32 replyDataOffset = 0;
    qint32 replyDataLength = 0;
    PlcVar var;
};

// The host's definition of one cyclically polled variable.
struct ReadVarDef {
    quint8 reserved0;
    quint8 areaType;
    quint8 station;
    quint8 reserved3;
    qint32 reserved4;
    QString addressText;
    QString name;
    qint32 length;  // bits (bit areas) or registers (word areas)
};

enum AreaType : qint32 {
    AreaInputBits = 0,
    AreaCoils = 1,
    AreaCoilsFrom128 = 2,
    AreaHoldingRegs = 3,
    AreaInputRegs = 4,
    AreaRegsFrom8 = 5,
};

static_assert(sizeof(ComInfo) == 76, "ComInfo is 76 bytes on every target");
static_assert(offsetof(ComInfo, maxRequestLength) == 16 && offsetof(ComInfo, defaultStation) == 24 &&
                  offsetof(ComInfo, retryLimit) == 28 && offsetof(ComInfo, retryCount) == 32 &&
                  offsetof(ComInfo, multiStation) == 36 && offsetof(ComInfo, reserved40) == 40 &&
                  offsetof(ComInfo, repliesExpected) == 44 &&
                  offsetof(ComInfo, repliesReceived) == 48 &&
                  offsetof(ComInfo, reserved52) == 52 && offsetof(ComInfo, relayMode) == 56 &&
                  offsetof(ComInfo, linkId) == 60 && offsetof(ComInfo, writeMode) == 64 &&
                  offsetof(ComInfo, cycleComplete) == 68 && offsetof(ComInfo, callbackTag) == 72,
              "ComInfo offsets");

#if defined(__SIZEOF_POINTER__) && __SIZEOF_POINTER__ == 4
static_assert(sizeof(QString) == 4 && sizeof(QByteArray) == 4, "Qt handles are one word");
static_assert(sizeof(PlcVar) == 60, "PlcVar is 60 bytes");
static_assert(offsetof(PlcVar, requestId) == 4 && offsetof(PlcVar, accessMode) == 8 &&
                  offsetof(PlcVar, relayMode) == 12 && offsetof(PlcVar, linkId) == 16 &&
                  offsetof(PlcVar, resultCode) == 20 && offsetof(PlcVar, name) == 24 &&
                  offsetof(PlcVar, addressText) == 28 && offsetof(PlcVar, areaType) == 32 &&
                  offsetof(PlcVar, address) == 36 && offsetof(PlcVar, station) == 40 &&
                  offsetof(PlcVar, count) == 44 && offsetof(PlcVar, relayParam1) == 48 &&
                  offsetof(PlcVar, relayParam2) == 52 && offsetof(PlcVar, data) == 56,
              "PlcVar offsets");
static_assert(sizeof(SendRecord) == 80, "SendRecord is 80 bytes");
static_assert(offsetof(SendRecord, frameLength) == 4 && offsetof(SendRecord, replyLength) == 8 &&
                  offsetof(SendRecord, replyDataOffset) == 12 &&
                  offsetof(SendRecord, replyDataLength) == 16 && offsetof(SendRecord, var) == 20,
              "SendRecord offsets");
static_assert(sizeof(ReadVarDef) == 20, "ReadVarDef is 20 bytes");
static_assert(offsetof(ReadVarDef, areaType) == 1 && offsetof(ReadVarDef, station) == 2 &&
                  offsetof(ReadVarDef, reserved4) == 4 && offsetof(ReadVarDef, addressText) == 8 &&
                  offsetof(ReadVarDef, name) == 12 && offsetof(ReadVarDef, length) == 16,
              "ReadVarDef offsets");
#endif

using HostCallback = void (*)(int callbackTag, int requesterId, int requestId, int state);

extern "C" {
K7_EXPORT void SetComInfo(ComInfo* info);
K7_EXPORT void RegistCallBackFuncIntf(void (*callback)(int, int, int, int), int unused);
K7_EXPORT void FlashLocalRegister(int, int, int);
K7_EXPORT int QueryFinishFlag();
K7_EXPORT SendRecord* ComCommunication();
K7_EXPORT PlcVar* DataCom(QByteArray* reply, int length);
K7_EXPORT int AddListReadVar(PlcVar* var);
K7_EXPORT int ReCreatReadVarList(QList<ReadVarDef*>* defs);
K7_EXPORT int AddListOnceReadVar(PlcVar* var, int mode);
K7_EXPORT int AddListWriteVar(PlcVar* var, int mode);
K7_EXPORT int PLCAddressChangeIntef(int areaType, QString& text);
K7_EXPORT int GetRegisterData(QString& name, int areaType, QString& addressText, int station,
                              QByteArray& values, int count);
K7_EXPORT int SetRegisterData(QString& name, int areaType, QString& addressText, int station,
                              QByteArray& values, int count, int requesterId, int requestId);
}
