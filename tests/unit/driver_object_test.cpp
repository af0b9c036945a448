// The driver object: state after construction, binding the settings record, the neutral
// behaviour before it is bound, the callback, and the module's own instance.
#include "cache_test_support.h"

#include <gtest/gtest.h>

#include <QtCore/QList>

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using k7cachetest::bytes;
using k7cachetest::goodReplyTo;
using k7cachetest::filledComInfo;
using k7cachetest::holdingRead;
using k7cachetest::holdingWrite;
using k7cachetest::plainComInfo;
using k7cachetest::rawBytes;

constexpr int kImageSizes[6] = {512, 512, 512, 20400, 1280, 1280};

TEST(DriverObject, ConstructionGivesTheInitialValues) {
    Kestrovan_K7 driver;
    EXPECT_EQ(driver.settings(), nullptr);
    EXPECT_TRUE(driver.readVarList.isEmpty());
    EXPECT_TRUE(driver.writeVarList.isEmpty());
    EXPECT_TRUE(driver.onceReadVarList.isEmpty());
    EXPECT_TRUE(driver.sendList.isEmpty());
    EXPECT_EQ(driver.stationCacheList.size(), 0);
    EXPECT_EQ(driver.hostCallback.load(), nullptr);
    EXPECT_EQ(driver.requestKind, 100) << "100 means no request built yet";
    EXPECT_EQ(driver.writeBurst, 0);
    EXPECT_EQ(driver.onceBurst, 0);
    EXPECT_EQ(driver.cycleReplyCount, 0);
    EXPECT_FALSE(driver.commError.load());

    const PlcVar& r = driver.lastResult;
    for (int field : {r.requesterId, r.requestId, r.accessMode, r.relayMode, r.linkId,
                      r.resultCode, r.areaType, r.address, r.station, r.count, r.relayParam1,
                      r.relayParam2}) {
        EXPECT_EQ(field, 0);
    }
    EXPECT_TRUE(r.name.isEmpty());
    EXPECT_TRUE(r.addressText.isEmpty());
    EXPECT_TRUE(r.data.isEmpty());

    for (int area = 0; area < 6; ++area) {
        EXPECT_EQ(driver.areaImages.image[area].size(), kImageSizes[area]) << "area " << area;
        EXPECT_TRUE(k7cachetest::allZero(driver.areaImages.image[area])) << "area " << area;
    }
    // Both locks start unlocked.
    ASSERT_TRUE(driver.listMutex.try_lock());
    driver.listMutex.unlock();
    ASSERT_TRUE(driver.cacheMutex.try_lock());
    driver.cacheMutex.unlock();
}

TEST(DriverObject, SetComInfoZeroesOffsets40And52Only) {
    ComInfo info = filledComInfo(0x5A);
    Kestrovan_K7 driver;
    driver.setComInfo(&info);
    EXPECT_EQ(driver.settings(), &info);
    const std::vector<quint8> raw = rawBytes(info);
    for (size_t offset = 0; offset < raw.size(); ++offset) {
        const bool zeroed = (offset >= 40 && offset < 44) || (offset >= 52 && offset < 56);
        EXPECT_EQ(raw[offset], zeroed ? 0 : 0x5A) << "byte " << offset;
    }
}

TEST(DriverObject, SecondSetComInfoSwitchesToTheNewRecordAtOnce) {
    ComInfo first = plainComInfo();
    ComInfo second = plainComInfo();
    second.multiStation = 1;
    second.writeMode = 2;
    second.defaultStation = 9;
    second.reserved40 = 5;
    second.reserved52 = 6;

    Kestrovan_K7 driver;
    driver.setComInfo(&first);
    first.reserved40 = 7;  // the host may scribble on words the driver no longer owns
    first.reserved52 = 8;
    const std::vector<quint8> firstBefore = rawBytes(first);
    driver.setComInfo(&second);
    EXPECT_EQ(second.reserved40, 0);
    EXPECT_EQ(second.reserved52, 0);

    // The second record's settings rule: station cells (multiStation) and device writes.
    QByteArray values;
    EXPECT_EQ(driver.getRegisterData(AreaHoldingRegs, "0", 4, values, 1), 1);
    EXPECT_EQ(driver.stationCacheList.size(), 2) << "a read in station form creates its cells";
    EXPECT_EQ(driver.setRegisterData("w", AreaHoldingRegs, "0", 4, bytes({1, 0}), 1, 0, 0), 1);
    ASSERT_EQ(driver.writeVarList.size(), 1) << "writeMode 2 of the second record queues";
    EXPECT_EQ(driver.writeVarList.first().station, 4);
    ASSERT_NE(driver.comCommunication(), nullptr);
    EXPECT_EQ(second.repliesExpected, 1);
    EXPECT_EQ(rawBytes(first), firstBefore) << "the old record is not touched again";
}

TEST(DriverObject, SetComInfoKeepsListsCountersAndCache) {
    ComInfo first = plainComInfo();
    Kestrovan_K7 driver;
    driver.setComInfo(&first);
    driver.setRegisterData("w", AreaHoldingRegs, "2", 1, bytes({0x34, 0x12}), 1, 0, 0);
    PlcVar block = holdingRead(0, 2);
    driver.addListReadVar(&block);
    PlcVar write = holdingWrite(8, bytes({1, 0}));
    driver.addListWriteVar(&write, 1);
    driver.addListOnceReadVar(&block, 1);
    ASSERT_NE(driver.comCommunication(), nullptr);
    const int kind = driver.requestKind;
    const int burst = driver.writeBurst;

    ComInfo second = plainComInfo();
    driver.setComInfo(&second);
    EXPECT_EQ(driver.readVarList.size(), 1);
    EXPECT_EQ(driver.writeVarList.size(), 1);
    EXPECT_EQ(driver.onceReadVarList.size(), 1);
    EXPECT_EQ(driver.sendList.size(), 1);
    EXPECT_EQ(driver.requestKind, kind);
    EXPECT_EQ(driver.writeBurst, burst);
    QByteArray values;
    driver.getRegisterData(AreaHoldingRegs, "2", 1, values, 1);
    EXPECT_EQ(values, bytes({0x34, 0x12}));
}

// Every list and cache operation of a driver that has no settings record yet.
struct UnboundCase {
    const char* what;
    std::function<int(Kestrovan_K7&)> call;
};

TEST(DriverObject, OperationsBeforeSetComInfoReturnZeroAndChangeNothing) {
    static ReadVarDef def{};
    def.areaType = AreaHoldingRegs;
    def.addressText = "0";
    def.length = 4;
    const UnboundCase cases[] = {
        {"AddListReadVar appends nothing",
         [](Kestrovan_K7& d) { PlcVar v = holdingRead(0, 1); return d.addListReadVar(&v); }},
        {"ReCreatReadVarList builds nothing",
         [](Kestrovan_K7& d) {
             QList<ReadVarDef*> defs{&def};
             return d.reCreatReadVarList(&defs);
         }},
        {"AddListOnceReadVar mode 0 queues no piece",
         [](Kestrovan_K7& d) {
             PlcVar v = holdingRead(0, 300);
             v.addressText = "0";
             const PlcVar before = v;
             const int result = d.addListOnceReadVar(&v, 0);
             // The host's record is not written either.
             EXPECT_EQ(v.count, before.count);
             EXPECT_EQ(v.address, before.address);
             EXPECT_EQ(v.station, before.station);
             return result;
         }},
        {"AddListOnceReadVar mode 1 appends nothing",
         [](Kestrovan_K7& d) { PlcVar v = holdingRead(0, 1); return d.addListOnceReadVar(&v, 1); }},
        {"AddListWriteVar mode 0 queues nothing",
         [](Kestrovan_K7& d) { PlcVar v = holdingWrite(0, bytes({1, 0})); return d.addListWriteVar(&v, 0); }},
        {"AddListWriteVar mode 1 appends nothing",
         [](Kestrovan_K7& d) { PlcVar v = holdingWrite(0, bytes({1, 0})); return d.addListWriteVar(&v, 1); }},
        {"GetRegisterData leaves the host's array alone",
         [](Kestrovan_K7& d) {
             QByteArray values = bytes({7, 7});
             const int result = d.getRegisterData(AreaHoldingRegs, "0", 1, values, 4);
             EXPECT_EQ(values, bytes({7, 7}));
             return result;
         }},
        {"SetRegisterData stores and queues nothing",
         [](Kestrovan_K7& d) {
             return d.setRegisterData("w", AreaHoldingRegs, "0", 1, bytes({1, 2, 3, 4}), 2, 0, 0);
         }},
        {"SetRegisterData of coils stores and queues nothing",
         [](Kestrovan_K7& d) { return d.setRegisterData("w", AreaCoils, "0.0", 1, bytes({1}), 1, 0, 0); }},
    };
    for (const UnboundCase& c : cases) {
        Kestrovan_K7 driver;
        EXPECT_EQ(c.call(driver), 0) << c.what;
        EXPECT_TRUE(driver.readVarList.isEmpty()) << c.what;
        EXPECT_TRUE(driver.writeVarList.isEmpty()) << c.what;
        EXPECT_TRUE(driver.onceReadVarList.isEmpty()) << c.what;
        EXPECT_TRUE(driver.sendList.isEmpty()) << c.what;
        EXPECT_EQ(driver.stationCacheList.size(), 0) << c.what;
        for (int area = 0; area < 6; ++area) {
            EXPECT_TRUE(k7cachetest::allZero(driver.areaImages.image[area])) << c.what;
        }
    }
}

TEST(DriverObject, ExchangeBeforeSetComInfoIsNeutral) {
    Kestrovan_K7 driver;
    EXPECT_EQ(driver.comCommunication(), nullptr);
    const QByteArray reply = bytes({1, 3, 2, 0, 0});
    PlcVar* result = driver.dataCom(&reply, reply.size());
    ASSERT_EQ(result, &driver.lastResult);
    EXPECT_EQ(result->resultCode, 1);
    EXPECT_EQ(driver.requestKind, 100);
    EXPECT_FALSE(driver.commError.load());
    EXPECT_EQ(driver.dataCom(nullptr, 0), &driver.lastResult);
}

TEST(DriverObject, DataComBeforeAnyRequestChangesNoList) {
    ComInfo info = plainComInfo();
    info.retryCount = 3;
    Kestrovan_K7 driver;
    driver.setComInfo(&info);
    PlcVar block = holdingRead(0, 2);
    driver.addListReadVar(&block);
    driver.addListOnceReadVar(&block, 1);
    PlcVar write = holdingWrite(0, bytes({1, 0}));
    driver.addListWriteVar(&write, 1);
    const std::vector<quint8> before = rawBytes(info);

    const QByteArray garbage = bytes({0xFF, 0x00, 0x12});
    for (int length : {0, 3}) {
        PlcVar* result = driver.dataCom(&garbage, length);
        EXPECT_EQ(result->resultCode, 1) << "no request outstanding, length " << length;
        EXPECT_EQ(driver.readVarList.size(), 1);
        EXPECT_EQ(driver.onceReadVarList.size(), 1);
        EXPECT_EQ(driver.writeVarList.size(), 1);
        EXPECT_EQ(rawBytes(info), before) << "not even retryCount moves";
    }
}

// Callbacks land here; the tests run one at a time.
struct Notification {
    int tag, requesterId, requestId, state;
};
std::vector<Notification> firstCalls;
std::vector<Notification> secondCalls;
void firstCallback(int t, int a, int b, int s) { firstCalls.push_back({t, a, b, s}); }
void secondCallback(int t, int a, int b, int s) { secondCalls.push_back({t, a, b, s}); }

TEST(DriverObject, NewCallbackIsNotifiedOfTheNextOneShotRead) {
    firstCalls.clear();
    secondCalls.clear();
    ComInfo info = plainComInfo();
    info.callbackTag = 77;
    Kestrovan_K7 driver;
    driver.setComInfo(&info);
    driver.registCallBack(firstCallback);
    PlcVar once = holdingRead(0, 2);
    once.requesterId = 4;
    once.requestId = 42;
    driver.addListOnceReadVar(&once, 1);

    SendRecord* request = driver.comCommunication();
    ASSERT_NE(request, nullptr);
    driver.registCallBack(secondCallback);  // while the read is on the line
    const QByteArray reply = goodReplyTo(*request);
    EXPECT_EQ(driver.dataCom(&reply, reply.size())->resultCode, 1);
    EXPECT_TRUE(firstCalls.empty());
    ASSERT_EQ(secondCalls.size(), 1u);
    EXPECT_EQ(secondCalls[0].tag, 77) << "callbackTag of the record, not the registered integer";
    EXPECT_EQ(secondCalls[0].requesterId, 4);
    EXPECT_EQ(secondCalls[0].requestId, 42);
    EXPECT_EQ(secondCalls[0].state, 1);
}

TEST(DriverObject, NullCallbackIsNotCalled) {
    ComInfo info = plainComInfo();
    Kestrovan_K7 driver;
    driver.setComInfo(&info);
    driver.registCallBack(nullptr);
    PlcVar once = holdingRead(0, 1);
    driver.addListOnceReadVar(&once, 1);
    SendRecord* request = driver.comCommunication();
    ASSERT_NE(request, nullptr);
    const QByteArray reply = goodReplyTo(*request);
    EXPECT_EQ(driver.dataCom(&reply, reply.size())->resultCode, 1);
    EXPECT_TRUE(driver.onceReadVarList.isEmpty());
}

// The module's own instance, through its exported names: it is constructed at load and has
// seen no SetComInfo, so this is the one place where the entry points meet an unbound driver.
class LoadedModule : public ::testing::Test {
protected:
    void SetUp() override {
        char self[4096] = {};
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        std::string path = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string();
        path = path.substr(0, path.rfind('/')) + "/../libKestrovan_K7.so";
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) GTEST_SKIP() << "module not found beside the tests: " << path;
    }
    template <typename F>
    F entry(const char* name) {
        void* symbol = dlsym(handle, name);
        EXPECT_NE(symbol, nullptr) << name;
        return reinterpret_cast<F>(symbol);
    }
    void* handle = nullptr;  // kept loaded: the module's instance may still point at our record
};

TEST_F(LoadedModule, EntryPointsBeforeAndAfterSetComInfo) {
    auto setComInfo = entry<void (*)(ComInfo*)>("SetComInfo");
    auto queryFinishFlag = entry<int (*)()>("QueryFinishFlag");
    auto flashLocalRegister = entry<void (*)(int, int, int)>("FlashLocalRegister");
    auto comCommunication = entry<SendRecord* (*)()>("ComCommunication");
    auto dataCom = entry<PlcVar* (*)(QByteArray*, int)>("DataCom");
    auto addListReadVar = entry<int (*)(PlcVar*)>("AddListReadVar");
    auto reCreat = entry<int (*)(QList<ReadVarDef*>*)>("ReCreatReadVarList");
    auto addOnce = entry<int (*)(PlcVar*, int)>("AddListOnceReadVar");
    auto addWrite = entry<int (*)(PlcVar*, int)>("AddListWriteVar");
    auto getData = entry<int (*)(QString&, int, QString&, int, QByteArray&, int)>("GetRegisterData");
    auto setData = entry<int (*)(QString&, int, QString&, int, QByteArray&, int, int, int)>(
        "SetRegisterData");
    ASSERT_FALSE(HasFailure());

    EXPECT_EQ(queryFinishFlag(), 1) << "also before SetComInfo";
    EXPECT_EQ(comCommunication(), nullptr);
    QByteArray reply = bytes({1, 3, 0, 0, 0});
    PlcVar* result = dataCom(&reply, reply.size());
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->resultCode, 1);
    PlcVar var = holdingRead(0, 2);
    var.addressText = "0";
    EXPECT_EQ(addListReadVar(&var), 0);
    ReadVarDef def{};
    def.areaType = AreaHoldingRegs;
    def.addressText = "0";
    def.length = 2;
    QList<ReadVarDef*> defs{&def};
    EXPECT_EQ(reCreat(&defs), 0);
    EXPECT_EQ(addOnce(&var, 0), 0);
    EXPECT_EQ(addOnce(&var, 1), 0);
    EXPECT_EQ(addWrite(&var, 0), 0);
    QString name = "v";
    QString address = "0";
    QByteArray values = bytes({9, 9, 9, 9});
    EXPECT_EQ(getData(name, AreaHoldingRegs, address, 1, values, 2), 0);
    EXPECT_EQ(values, bytes({9, 9, 9, 9}));
    EXPECT_EQ(setData(name, AreaHoldingRegs, address, 1, values, 2, 0, 0), 0);

    static ComInfo info = plainComInfo();  // outlives the test: the module keeps the pointer
    setComInfo(&info);
    flashLocalRegister(1, 2, 3);
    flashLocalRegister(INT_MIN, -1, INT_MAX);
    EXPECT_EQ(queryFinishFlag(), 1);
    // None of the calls before binding left anything to send or anything in the cache.
    EXPECT_EQ(comCommunication(), nullptr);
    EXPECT_EQ(getData(name, AreaHoldingRegs, address, 1, values, 2), 1);
    EXPECT_EQ(values, bytes({0, 0, 0, 0}));
    // FlashLocalRegister changed nothing that the cache operations see.
    QByteArray written = bytes({0x34, 0x12});
    EXPECT_EQ(setData(name, AreaHoldingRegs, address, 1, written, 1, 0, 0), 1);
    flashLocalRegister(0, 0, 0);
    EXPECT_EQ(getData(name, AreaHoldingRegs, address, 1, values, 1), 1);
    EXPECT_EQ(values.left(2), bytes({0x34, 0x12}));
    EXPECT_EQ(queryFinishFlag(), 1);
}

}  // namespace
