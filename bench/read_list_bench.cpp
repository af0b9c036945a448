// Rebuilding the cyclic read list from the host's variable definitions: it must stay
// O(n log n) so that 100 000 variables rebuild in well under a second.
#include "core/driver.h"

#include <benchmark/benchmark.h>

#include <QtCore/QList>

#include <random>
#include <vector>

namespace {

// Indexed by areaType, 0 to 5, so the order must match the area numbering; variables() keeps its
// addresses within these sizes.
constexpr int kImageBytes[6] = {512, 512, 512, 20400, 1280, 1280};

// Variables spread over all six areas, lengths 1 to 16, stations 1 to 32.
std::vector<ReadVarDef> variables(int n) {
    // The fixed seed gives both benchmarks the same definitions for a given n.
    std::mt19937 random(1234);
    std::vector<ReadVarDef> defs(static_cast<size_t>(n));
    for (ReadVarDef& def : defs) {
        def = ReadVarDef{};
        def.areaType = static_cast<quint8>(random() % 6);
        def.station = static_cast<quint8>(1 + random() % 32);
        def.length = static_cast<qint32>(1 + random() % 16);
        const unsigned bytes = static_cast<unsigned>(kImageBytes[def.areaType]);
        if (def.areaType <= AreaCoilsFrom128) {
            // The byte part is at most bytes - 3: with 512 bytes the last start is 509.7, bit
            // 4079, and 16 bits from there end at bit 4094 of 0 to 4095.
            def.addressText = QString("%1.%2").arg(random() % (bytes - 2)).arg(random() % 8);
        } else {
            // Doubling a register index keeps the byte address even. For 1280 bytes the index is
            // at most 623, address 1246, and 16 registers from there end at 638 of 0 to 639.
            def.addressText = QString::number((random() % (bytes / 2 - 16)) * 2);
        }
        def.name = QStringLiteral("v");
    }
    return defs;
}

void rebuild(benchmark::State& state, bool multiStation) {
    std::vector<ReadVarDef> defs = variables(static_cast<int>(state.range(0)));
    QList<ReadVarDef*> list;
    // The list points into defs, which must outlive it and not be resized.
    for (ReadVarDef& def : defs) list.append(&def);
    ComInfo info{};
    info.maxRequestLength = 100;
    info.defaultStation = 1;
    info.multiStation = multiStation;
    Kestrovan_K7 driver;
    driver.setComInfo(&info);
    for (auto _ : state) {
        benchmark::DoNotOptimize(driver.reCreatReadVarList(&list));
    }
    state.counters["blocks"] = driver.readVarList.size();
    state.SetItemsProcessed(state.iterations() * state.range(0));
    // Complexity() fits its n log n curve against this N.
    state.SetComplexityN(state.range(0));
}

void BM_RebuildSingleStation(benchmark::State& state) { rebuild(state, false); }
void BM_RebuildMultiStation(benchmark::State& state) { rebuild(state, true); }

BENCHMARK(BM_RebuildSingleStation)->Arg(1000)->Arg(10000)->Arg(100000)
    ->Unit(benchmark::kMillisecond)->Complexity(benchmark::oNLogN);
BENCHMARK(BM_RebuildMultiStation)->Arg(1000)->Arg(10000)->Arg(100000)
    ->Unit(benchmark::kMillisecond)->Complexity(benchmark::oNLogN);

}  // namespace
