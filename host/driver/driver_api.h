// The driver as a panel runtime sees it: a shared library opened by path, its entry points
// found by their plain names. Nothing of the driver is linked in; only its record types are
// taken from its header.
#pragma once

#include "Kestrovan_K7.h"

#include <string>

namespace k7host {

struct DriverApi {
    void (*SetComInfo)(ComInfo*) = nullptr;
    void (*RegistCallBackFuncIntf)(void (*)(int, int, int, int), int) = nullptr;
    void (*FlashLocalRegister)(int, int, int) = nullptr;
    int (*QueryFinishFlag)() = nullptr;
    SendRecord* (*ComCommunication)() = nullptr;
    PlcVar* (*DataCom)(QByteArray*, int) = nullptr;
    int (*AddListReadVar)(PlcVar*) = nullptr;
    int (*ReCreatReadVarList)(QList<ReadVarDef*>*) = nullptr;
    int (*AddListOnceReadVar)(PlcVar*, int) = nullptr;
    int (*AddListWriteVar)(PlcVar*, int) = nullptr;
    int (*PLCAddressChangeIntef)(int, QString&) = nullptr;
    int (*GetRegisterData)(QString&, int, QString&, int, QByteArray&, int) = nullptr;
    int (*SetRegisterData)(QString&, int, QString&, int, QByteArray&, int, int, int) = nullptr;
};

class DriverLibrary {
public:
    DriverLibrary() = default;
    ~DriverLibrary();
    DriverLibrary(const DriverLibrary&) = delete;
    DriverLibrary& operator=(const DriverLibrary&) = delete;

    // Loads the library at `path` and resolves every entry point; on failure `error` names
    // what is missing and nothing stays loaded.
    bool load(const std::string& path, std::string* error);
    // Loads a private copy of the library, so that this process gets a driver object of its
    // own, in its load-time state, even when the library is loaded already (tests).
    bool loadFreshCopy(const std::string& path, std::string* error);
    void unload();

    const DriverApi& api() const { return api_; }
    bool isLoaded() const { return handle_ != nullptr; }

private:
    void* handle_ = nullptr;
    std::string copyPath_;
    DriverApi api_;
};

// The driver beside the running executable, else the one this build made.
std::string defaultDriverPath();

}  // namespace k7host
