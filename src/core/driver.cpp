#include "core/driver.h"

Kestrovan_K7::Kestrovan_K7() = default;

void Kestrovan_K7::setComInfo(ComInfo* info) {
    comInfo.store(info, std::memory_order_release);
    if (info != nullptr) {
        info->reserved40 = 0;
        info->reserved52 = 0;
    }
}

void Kestrovan_K7::registCallBack(HostCallback callback) {
    hostCallback.store(callback, std::memory_order_release);
}

void Kestrovan_K7::notifyHost(const k7::HostNotifications& notes) const {
    const ComInfo* info = settings();
    const HostCallback callback = hostCallback.load(std::memory_order_acquire);
    if (callback == nullptr || info == nullptr) return;
    for (const k7::PendingCallback& note : notes) {
        callback(info->callbackTag, note.requesterId, note.requestId, note.state);
    }
}
