#include "driver/driver_api.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace k7host {

namespace {

template <typename F>
bool resolve(void* handle, const char* name, F* slot, std::string* missing) {
    void* symbol = dlsym(handle, name);
    if (!symbol) {
        if (!missing->empty()) *missing += ", ";
        *missing += name;
        return false;
    }
    *slot = reinterpret_cast<F>(symbol);
    return true;
}

bool copyFile(const std::string& from, const std::string& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    struct stat st{};
    bool ok = fstat(in, &st) == 0;
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0700);
    ok = ok && out >= 0;
    off_t offset = 0;
    while (ok && offset < st.st_size) {
        const ssize_t n = sendfile(out, in, &offset, static_cast<size_t>(st.st_size - offset));
        if (n <= 0) ok = false;
    }
    if (out >= 0) ::close(out);
    ::close(in);
    return ok;
}

}  // namespace

DriverLibrary::~DriverLibrary() { unload(); }

bool DriverLibrary::load(const std::string& path, std::string* error) {
    unload();
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        if (error) *error = std::string("cannot load the driver: ") + dlerror();
        return false;
    }
    std::string missing;
    bool ok = true;
    ok &= resolve(handle_, "SetComInfo", &api_.SetComInfo, &missing);
    ok &= resolve(handle_, "RegistCallBackFuncIntf", &api_.RegistCallBackFuncIntf, &missing);
    ok &= resolve(handle_, "FlashLocalRegister", &api_.FlashLocalRegister, &missing);
    ok &= resolve(handle_, "QueryFinishFlag", &api_.QueryFinishFlag, &missing);
    ok &= resolve(handle_, "ComCommunication", &api_.ComCommunication, &missing);
    ok &= resolve(handle_, "DataCom", &api_.DataCom, &missing);
    ok &= resolve(handle_, "AddListReadVar", &api_.AddListReadVar, &missing);
    ok &= resolve(handle_, "ReCreatReadVarList", &api_.ReCreatReadVarList, &missing);
    ok &= resolve(handle_, "AddListOnceReadVar", &api_.AddListOnceReadVar, &missing);
    ok &= resolve(handle_, "AddListWriteVar", &api_.AddListWriteVar, &missing);
    ok &= resolve(handle_, "PLCAddressChangeIntef", &api_.PLCAddressChangeIntef, &missing);
    ok &= resolve(handle_, "GetRegisterData", &api_.GetRegisterData, &missing);
    ok &= resolve(handle_, "SetRegisterData", &api_.SetRegisterData, &missing);
    if (!ok) {
        if (error) *error = path + ": the driver does not export " + missing;
        unload();
        return false;
    }
    return true;
}

bool DriverLibrary::loadFreshCopy(const std::string& path, std::string* error) {
    char dir[] = "/tmp/k7driver-XXXXXX";
    if (!mkdtemp(dir)) {
        if (error) *error = std::string("mkdtemp: ") + std::strerror(errno);
        return false;
    }
    const std::string copy = std::string(dir) + "/libKestrovan_K7.so";
    if (!copyFile(path, copy)) {
        if (error) *error = "cannot copy " + path;
        rmdir(dir);
        return false;
    }
    const bool ok = load(copy, error);
    // Once mapped, the copy's file is no longer needed.
    ::unlink(copy.c_str());
    rmdir(dir);
    return ok;
}

void DriverLibrary::unload() {
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
    api_ = DriverApi{};
}

std::string defaultDriverPath() {
    char self[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        std::string dir(self, static_cast<size_t>(n));
        dir = dir.substr(0, dir.rfind('/'));
        const std::string beside = dir + "/libKestrovan_K7.so";
        if (access(beside.c_str(), R_OK) == 0) return beside;
    }
#ifdef K7_BUILT_DRIVER_PATH
    return K7_BUILT_DRIVER_PATH;
#else
    return "libKestrovan_K7.so";
#endif
}

}  // namespace k7host
