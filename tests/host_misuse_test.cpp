// Every exported entry point called the wrong way, through the module itself as a host
// calls it. Each row gives the defined result.
#include "core/Kestrovan_K7.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <functional>
#include <thread>

namespace {

struct Row {
    const char* why;
    std::function<int()> call;
    int expected;
};

void runRows(const std::vector<Row>& rows) {
    for (const Row& row : rows) EXPECT_EQ(row.call(), row.expected) << row.why;
}

QString text(const char* s) { return QString::fromLatin1(s); }

int getCount(int area, const char* address, int station, int count, QByteArray& values) {
    QString name;
    QString addressText = text(address);
    return GetRegisterData(name, area, addressText, station, values, count);
}

int setCount(int area, const char* address, int station, QByteArray values, int count) {
    QString name = text("n");
    QString addressText = text(address);
    return SetRegisterData(name, area, addressText, station, values, count, 1, 1);
}

PlcVar var(int area, const char* address, int count, int station = 1) {
    PlcVar v;
    v.areaType = area;
    v.addressText = text(address);
    v.count = count;
    v.station = station;
    v.accessMode = 1;
    return v;
}

// One process, one driver: the cases run in this order.
TEST(HostMisuse, EveryEntryPointHasADefinedResult) {
    QByteArray values("keep", 4);
    PlcVar v = var(AreaHoldingRegs, "0", 1);
    QList<ReadVarDef*> noDefs;

    // Before any settings record: neutral results, nothing changes.
    runRows({
        {"QueryFinishFlag answers at any time", [] { return QueryFinishFlag(); }, 1},
        {"no request before SetComInfo", [] { return ComCommunication() == nullptr ? 0 : 1; }, 0},
        {"DataCom before SetComInfo: code 1", [] { return DataCom(nullptr, 5)->resultCode; }, 1},
        {"AddListReadVar before SetComInfo", [&] { return AddListReadVar(&v); }, 0},
        {"ReCreatReadVarList before SetComInfo", [&] { return ReCreatReadVarList(&noDefs); }, 0},
        {"AddListOnceReadVar before SetComInfo", [&] { return AddListOnceReadVar(&v, 0); }, 0},
        {"AddListWriteVar before SetComInfo", [&] { return AddListWriteVar(&v, 0); }, 0},
        {"GetRegisterData before SetComInfo", [&] { return getCount(AreaHoldingRegs, "0", 1, 2, values); }, 0},
        {"SetRegisterData before SetComInfo", [&] { return setCount(AreaHoldingRegs, "0", 1, values, 2); }, 0},
    });
    EXPECT_EQ(values, QByteArray("keep", 4));

    ComInfo info{};
    info.maxRequestLength = 0;  // below 1 counts as 1
    info.defaultStation = 1;
    info.writeMode = 2;
    info.reserved40 = 99;
    info.reserved52 = 99;
    SetComInfo(&info);
    EXPECT_EQ(info.reserved40, 0);
    EXPECT_EQ(info.reserved52, 0);
    RegistCallBackFuncIntf(nullptr, 12345);
    FlashLocalRegister(-1, INT_MAX, INT_MIN);

    QString badText = text("12");
    QList<ReadVarDef*> nullDefs{nullptr, nullptr};
    runRows({
        {"null record to AddListReadVar", [] { return AddListReadVar(nullptr); }, 0},
        {"null list to ReCreatReadVarList", [] { return ReCreatReadVarList(nullptr); }, 0},
        {"null entries of the host list are skipped", [&] { return ReCreatReadVarList(&nullDefs); }, 0},
        {"null record to AddListOnceReadVar", [] { return AddListOnceReadVar(nullptr, 0); }, 0},
        {"null record to AddListOnceReadVar, mode 1", [] { return AddListOnceReadVar(nullptr, 1); }, 0},
        {"null record to AddListWriteVar", [] { return AddListWriteVar(nullptr, 0); }, 0},
        {"bit area text without a dot", [&] { return PLCAddressChangeIntef(AreaCoils, badText); }, -1},
        {"negative area type takes the decimal rule", [&] { return PLCAddressChangeIntef(-1, badText); }, 12},
        {"DataCom with nothing outstanding", [] { return DataCom(nullptr, -7)->resultCode; }, 1},
    });

    // Texts: rejected ones give 0 and leave the array alone; others read what they say.
    struct TextRow {
        int area;
        const char* address;
        int expected;
        const char* why;
    };
    const TextRow texts[] = {
        {AreaCoils, "", 0, "empty bit text: no dot"},
        {AreaCoils, "-1.2", 0, "negative bit number"},
        {AreaCoils, "268435455.8", 0, "bit number past the int range"},
        {AreaCoils, ".", 1, "empty parts read as 0: bit 0"},
        {AreaCoils, "a.b", 1, "non-numeric parts read as 0"},
        {AreaHoldingRegs, "-4", 0, "negative word address"},
        {AreaHoldingRegs, "zz", 1, "non-numeric word text reads as 0"},
        {AreaHoldingRegs, "99999999999", 1, "out-of-range number reads as 0"},
    };
    for (const TextRow& row : texts) {
        QByteArray keep("keep", 4);
        EXPECT_EQ(getCount(row.area, row.address, 1, 1, keep), row.expected) << row.why;
        if (row.expected == 0) EXPECT_EQ(keep, QByteArray("keep", 4)) << row.why;
    }

    // Counts and areas: reads stop at the area's end, the host's array stays bounded.
    struct CountRow {
        int area;
        const char* address;
        int count;
        int result;
        int maxSize;
        const char* why;
    };
    const CountRow counts[] = {
        {AreaHoldingRegs, "0", -5, 1, 4, "negative count: untouched"},
        {AreaHoldingRegs, "0", 0, 1, 4, "zero count: untouched"},
        {AreaHoldingRegs, "0", INT_MAX, 1, 20400, "huge count cut at the image end"},
        {AreaHoldingRegs, "20398", 100, 1, 20400, "last register only"},
        {AreaHoldingRegs, "30000", 10, 1, 4, "wholly outside: untouched"},
        {AreaCoils, "0.0", INT_MAX, 1, 4096, "bits cut at the 512-byte image"},
        {AreaInputRegs, "1278", 5, 1, 4, "one register, within the array"},
        {9, "0", 10, 1, 4, "unknown area reads nothing"},
        {INT_MIN, "0", 10, 1, 4, "absurd area reads nothing"},
    };
    for (const CountRow& row : counts) {
        QByteArray out("keep", 4);
        EXPECT_EQ(getCount(row.area, row.address, INT_MAX, row.count, out), row.result) << row.why;
        EXPECT_LE(out.size(), row.maxSize) << row.why;
    }

    // Writes: huge counts end quickly with a bounded queue.
    QByteArray one("\x01", 1);
    EXPECT_LE(setCount(AreaCoils, "0.0", 1, one, INT_MAX), 1024) << "one write per coil, queue bound";
    EXPECT_LE(setCount(AreaHoldingRegs, "0", 1, one, INT_MAX), 1024) << "register pieces, queue bound";
    EXPECT_EQ(setCount(AreaHoldingRegs, "0", 1, one, -1), 0) << "negative count queues nothing";
    EXPECT_EQ(setCount(AreaInputRegs, "0", 1, one, 1), 0) << "read-only area in device mode";
    EXPECT_EQ(setCount(77, "0", 1, one, 1), 0) << "unknown area in device mode";
    PlcVar huge = var(AreaHoldingRegs, "0", INT_MAX);
    EXPECT_LE(AddListOnceReadVar(&huge, 0), 1024) << "one-shot pieces stop at the queue bound";
    huge = var(AreaCoils, "2147483647", INT_MAX);
    EXPECT_EQ(AddListOnceReadVar(&huge, 0), 0) << "bit text without a dot";

    // A rebuild with absurd definitions stays bounded.
    ReadVarDef defs[3] = {};
    defs[0].areaType = AreaHoldingRegs;
    defs[0].addressText = text("2147483647");
    defs[0].length = INT_MAX;
    defs[1].areaType = AreaCoils;
    defs[1].addressText = text("268435455.7");
    defs[1].length = -9;
    defs[2].areaType = 200;
    defs[2].addressText = text("5");
    defs[2].length = 3;
    QList<ReadVarDef*> hostile{&defs[0], &defs[1], &defs[2]};
    EXPECT_EQ(ReCreatReadVarList(&hostile), 0);

    // The loop keeps running: every request gets a defined verdict, also for garbage replies.
    info.retryLimit = 1;
    QByteArray garbage(300, '\x55');
    for (int i = 0; i < 3000; ++i) {
        SendRecord* request = ComCommunication();
        if (request == nullptr) continue;
        ASSERT_EQ(request->frameLength, request->frame.size());
        const int code = DataCom(&garbage, i % 4 == 0 ? 0 : (i % 4 == 1 ? request->replyLength : 300))->resultCode;
        ASSERT_TRUE(code == 0 || (code >= 11 && code <= 82)) << code;
    }

    // Rebuilding the read list while the loop runs on another thread.
    ReadVarDef poll{};
    poll.areaType = AreaHoldingRegs;
    poll.addressText = text("0");
    poll.length = 10;
    QList<ReadVarDef*> polls{&poll};
    std::atomic<bool> done{false};
    std::thread comm([&] {
        QByteArray none;
        while (!done.load()) {
            if (ComCommunication() != nullptr) DataCom(&none, 0);
        }
    });
    for (int i = 0; i < 500; ++i) ReCreatReadVarList(&polls);
    done.store(true);
    comm.join();

    SetComInfo(nullptr);
    EXPECT_EQ(DataCom(nullptr, 0)->resultCode, 1) << "without a record DataCom changes nothing";
    EXPECT_EQ(AddListWriteVar(&v, 0), 0) << "without a record the lists stay as they are";
}

}  // namespace
