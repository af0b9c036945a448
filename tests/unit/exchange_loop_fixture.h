// The driver against the in-process device, with a host's settings, callback and calls.
#pragma once

#include "device_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace k7test {

struct Notification {
    int tag, requesterId, requestId, state;
};
// Callbacks the driver made, in order; reset by each test.
inline std::vector<Notification> notifications;
inline void recordCallback(int tag, int requesterId, int requestId, int state) {
    notifications.push_back({tag, requesterId, requestId, state});
}

inline int functionOf(const Exchange& e) { return static_cast<quint8>(e.frame.at(1)); }

class ExchangeLoop : public ::testing::Test {
protected:
    void SetUp() override {
        notifications.clear();
        info = k7test::defaultComInfo();
        info.callbackTag = 77;
        driver = std::make_unique<Kestrovan_K7>();
        driver->setComInfo(&info);
        driver->registCallBack(recordCallback);
        device.station(1);
    }

    Exchange step() { return k7test::Loop{*driver, device}.step(); }

    void poll(int area, const QString& address, int length, int station = 1) {
        ReadVarDef def{};
        def.areaType = static_cast<quint8>(area);
        def.station = static_cast<quint8>(station);
        def.addressText = address;
        def.length = length;
        defs.push_back(def);
    }
    int rebuild() {
        QList<ReadVarDef*> list;
        for (ReadVarDef& d : defs) list.append(&d);
        return driver->reCreatReadVarList(&list);
    }
    int write(int area, const char* address, QByteArray values, int count, int station = 1) {
        return driver->setRegisterData(QString("w"), area, QString(address), station, values, count, 3, 9);
    }
    int onceRead(int area, const char* address, int count, int requesterId, int requestId,
                 int station = 1) {
        PlcVar var;
        var.requesterId = requesterId;
        var.requestId = requestId;
        var.areaType = area;
        var.addressText = address;
        var.count = count;
        var.station = station;
        return driver->addListOnceReadVar(&var, 0);
    }
    quint16 cachedHolding(int registerNumber, int station = 1) {
        QByteArray values;
        driver->getRegisterData(AreaHoldingRegs, QString::number(2 * registerNumber), station, values, 1);
        return static_cast<quint16>(static_cast<quint8>(values[0]) | (static_cast<quint8>(values[1]) << 8));
    }

    ComInfo info{};
    std::unique_ptr<Kestrovan_K7> driver;
    Device device;
    std::vector<ReadVarDef> defs;
};

}  // namespace k7test
