#include "app/request_thread.h"

#include "app/area_names.h"

#include <algorithm>
#include <chrono>

namespace k7host {
namespace {

QByteArray valueBytes(const HostRequest& r) {
    QByteArray bytes;
    const bool bits = isBitArea(r.target.areaType);
    for (int v : r.values) {
        if (bits) {
            bytes.append(static_cast<char>(v ? 1 : 0));
        } else {
            bytes.append(static_cast<char>(v & 0xFF));  // the driver takes registers low byte first
            bytes.append(static_cast<char>((v >> 8) & 0xFF));
        }
    }
    return bytes;
}

}  // namespace

void RequestThread::run() {
    const auto origin = std::chrono::steady_clock::now();
    int readIndex = 0;
    for (const HostRequest& r : requests_) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (cv_.wait_until(lock, origin + std::chrono::milliseconds(r.afterMs), [this] { return stop_; }))
                return;
        }
        QString name = r.target.name;
        QString address = r.target.addressText;
        if (!r.values.isEmpty()) {
            QByteArray bytes = valueBytes(r);
            const int result = api_.SetRegisterData(name, r.target.areaType, address, r.target.station,
                                                    bytes, r.values.size(), kHostRequesterId, 0);
            if (result > 0) writesQueued_.fetch_add(1);
            if (log_) std::fprintf(log_, "write %s: %s\n", qPrintable(r.spec),
                                   result > 0 ? "queued" : "refused by the driver");
        } else {
            PlcVar var;
            var.requesterId = kHostRequesterId;
            var.requestId = (*outcomes_)[readIndex].requestId;
            var.accessMode = 0;
            var.areaType = r.target.areaType;
            var.station = r.target.station;
            var.addressText = address;
            var.name = name;
            var.count = r.target.length;
            const int queued = api_.AddListOnceReadVar(&var, 0);
            if (queued <= 0 && log_)
                std::fprintf(log_, "read %s: refused by the driver\n", qPrintable(r.spec));
            ++readIndex;
        }
        loop_.wake();
    }
}

}  // namespace k7host
