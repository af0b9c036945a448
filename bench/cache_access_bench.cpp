// Host reads from the station cells: the index keeps them from costing a linear search per
// byte as stations fill up. Also the cost of cutting a very long coil write into requests.
#include "cache/cache_access.h"
#include "core/driver.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kRegistersPerStation = 200;

// Each of `stations` stations holds 200 holding registers and 64 bytes of coils.
void fillStations(Kestrovan_K7& driver, int stations) {
    k7::RegisterCache cache{driver.areaImages, driver.stationCacheList, true};
    for (int station = 1; station <= stations; ++station) {
        PlcVar registers;
        registers.areaType = AreaHoldingRegs;
        registers.station = station;
        registers.count = kRegistersPerStation;
        registers.data = QByteArray(2 * kRegistersPerStation, static_cast<char>(station));
        k7::writeThroughLocked(cache, registers);
        PlcVar coils;
        coils.areaType = AreaCoils;
        coils.station = station;
        coils.count = 512;
        coils.data = QByteArray(512, '\1');
        k7::writeThroughLocked(cache, coils);
    }
}

void BM_GetRegisterData100Registers(benchmark::State& state) {
    const int stations = static_cast<int>(state.range(0));
    ComInfo info{};
    info.maxRequestLength = 100;
    info.multiStation = 1;
    Kestrovan_K7 driver;
    driver.setComInfo(&info);
    fillStations(driver, stations);
    const QString address = QStringLiteral("0");
    QByteArray values;
    int station = 0;
    for (auto _ : state) {
        station = station % stations + 1;
        benchmark::DoNotOptimize(driver.getRegisterData(AreaHoldingRegs, address, station, values, 100));
        benchmark::DoNotOptimize(values.constData());
    }
    state.counters["cells"] = driver.stationCacheList.size();
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_GetRegisterData100Registers)->Arg(1)->Arg(32)->Arg(247)->Unit(benchmark::kMicrosecond);

// One SetRegisterData of as many coils as the address space holds: one request per coil,
// each searched against the waiting writes of a queue held at 1024 entries.
void BM_SetRegisterDataAllCoils(benchmark::State& state) {
    ComInfo info{};
    info.maxRequestLength = 100;
    info.defaultStation = 1;
    info.writeMode = 2;
    Kestrovan_K7 driver;
    driver.setComInfo(&info);
    const QByteArray values(65536, '\1');
    for (auto _ : state) {
        driver.writeVarList.clear();
        benchmark::DoNotOptimize(driver.setRegisterData("c", AreaCoils, "0.0", 1, values, 65536, 0, 0));
    }
}
BENCHMARK(BM_SetRegisterDataAllCoils)->Unit(benchmark::kMillisecond);

}  // namespace
