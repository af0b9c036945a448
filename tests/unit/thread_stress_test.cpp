// Host threads use the list and cache operations while the communication thread runs the
// loop; run under ThreadSanitizer too, where any report fails.
#include "device_fixture.h"
#include "vars/address_text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

std::atomic<int> callbacks{0};
void countCallback(int, int, int, int) { callbacks.fetch_add(1); }

TEST(ThreadStress, HostThreadsAndTheLoopShareTheDriver) {
    for (int multiStation = 0; multiStation < 2; ++multiStation) {
        ComInfo info = k7test::defaultComInfo();
        info.multiStation = multiStation;
        info.maxRequestLength = 8;
        Kestrovan_K7 driver;
        driver.setComInfo(&info);
        driver.registCallBack(countCallback);
        k7test::Device device;
        device.station(1);
        device.station(2);

        std::vector<ReadVarDef> defs(6);
        for (int i = 0; i < 6; ++i) {
            defs[i] = ReadVarDef{};
            defs[i].areaType = static_cast<quint8>(i);
            defs[i].station = static_cast<quint8>(1 + i % 2);
            defs[i].addressText = i < 3 ? QString("1.2") : QString("40");
            defs[i].length = 20;
        }
        QList<ReadVarDef*> list;
        for (ReadVarDef& d : defs) list.append(&d);
        driver.reCreatReadVarList(&list);

        // Each host thread makes a fixed number of calls; the loop runs until they are done.
        constexpr int kCallsPerThread = 2000;
        std::atomic<int> running{5};
        std::thread comm([&] {
            k7test::Loop loop{driver, device};
            while (running.load() > 0) loop.step();
        });
        std::vector<std::thread> hosts;
        hosts.emplace_back([&] {
            for (int i = 0; i < kCallsPerThread; ++i) {
                QByteArray values(4, static_cast<char>(i));
                driver.setRegisterData("n", i % 2 ? AreaHoldingRegs : AreaCoils, i % 2 ? "10" : "0.1",
                                       1 + i % 2, values, 2, 1, i);
                std::this_thread::yield();
            }
            running.fetch_sub(1);
        });
        hosts.emplace_back([&] {
            QByteArray values;
            for (int i = 0; i < kCallsPerThread; ++i) {
                driver.getRegisterData(AreaHoldingRegs, "0", 1, values, 50);
                driver.getRegisterData(AreaCoils, "0.0", 2, values, 30);
            }
            running.fetch_sub(1);
        });
        hosts.emplace_back([&] {
            for (int i = 0; i < kCallsPerThread; ++i) {
                PlcVar var;
                var.requesterId = 2;
                var.requestId = i % 50;
                var.areaType = AreaInputRegs;
                var.addressText = "8";
                var.count = 12;
                var.station = 1 + i % 2;
                driver.addListOnceReadVar(&var, 0);
                std::this_thread::yield();
            }
            running.fetch_sub(1);
        });
        hosts.emplace_back([&] {
            for (int i = 0; i < kCallsPerThread; ++i) {
                driver.reCreatReadVarList(&list);
                std::this_thread::yield();
            }
            running.fetch_sub(1);
        });
        hosts.emplace_back([&] {
            for (int i = 0; i < kCallsPerThread; ++i) {
                PlcVar var;
                var.areaType = AreaHoldingRegs;
                var.station = 1 + i % 2;
                var.address = 2 * (i % 64);
                var.count = 1;
                var.accessMode = 1;
                var.data = QByteArray(2, static_cast<char>(i));
                driver.addListWriteVar(&var, i % 7 == 0 ? 1 : 0);
                var.accessMode = 0;
                var.address = 4 * (i % 16);
                if (i % 50 == 0) driver.addListReadVar(&var);
                QString address = QString::number(i) + QLatin1String(".3");
                k7::parseAddressText(AreaCoils, address);
                std::this_thread::yield();
            }
            running.fetch_sub(1);
        });
        comm.join();
        for (std::thread& t : hosts) t.join();

        EXPECT_LE(driver.writeVarList.size(), k7::kMaxQueueLength + kCallsPerThread / 7 + 1)
            << "the bound holds for searched writes; mode 1 appends beyond it";
        EXPECT_LE(driver.onceReadVarList.size(), k7::kMaxQueueLength);
        EXPECT_LE(driver.sendList.size(), 1);
        EXPECT_GT(device.requestsSeen, 0);
    }
}

}  // namespace
