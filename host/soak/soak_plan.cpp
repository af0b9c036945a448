#include "soak/soak_plan.h"

namespace k7soak {

namespace {

constexpr int kSilentStation = 4;
constexpr int kExceptionFirst = 300;  // wire register numbers that answer with exception 2
constexpr int kExceptionLast = 309;

}  // namespace

bool isBitArea(int areaType) { return areaType >= 0 && areaType <= 2; }

QString addressText(int areaType, int unit) {
    if (isBitArea(areaType)) return QStringLiteral("%1.%2").arg(unit / 8).arg(unit % 8);
    return QString::number(unit * 2);
}

SoakPlan makePlan(std::uint64_t seed, int delayMs) {
    SoakPlan plan;
    // Area 5 reads input registers from 8 on, which the device mirrors from the holding
    // registers that area 3 and area 5 writes change: one write shows in three areas.
    // clang-format off
    plan.readList = {
        {3, 1, 0, 40},  {1, 1, 0, 64},  {5, 1, 0, 8},  {0, 1, 0, 32},
        {3, 2, 50, 20}, {4, 2, 0, 24},  {2, 2, 0, 32},
        {3, 3, 0, 12},  {1, 3, 16, 24}, {5, 3, 0, 4},
        {3, kSilentStation, 0, 4},
    };
    plan.writeTargets = {
        {3, 1, 0, 40, 4, 12},  {1, 1, 0, 64, 1, 8},  {5, 1, 0, 8, 2, 5},
        {3, 2, 50, 20, 4, 10}, {2, 2, 0, 32, 1, 8},  {5, 2, 0, 16, 2, 6},
        {3, 3, 0, 12, 3, 8},   {1, 3, 16, 24, 1, 6}, {5, 3, 0, 4, 1, 3},
        {3, kSilentStation, 0, 4, 2, 1},
        {3, 1, kExceptionFirst, 4, 2, 1}, {3, 3, kExceptionFirst + 4, 4, 1, 1},
    };
    plan.onceTargets = {
        {3, 1, 0, 40, 16, 10}, {0, 1, 0, 32, 32, 4}, {1, 1, 0, 64, 64, 4},
        {4, 2, 0, 24, 16, 8},  {2, 2, 0, 32, 32, 4}, {3, 2, 50, 20, 12, 6},
        {3, 3, 0, 12, 12, 6},  {5, 3, 0, 4, 4, 3},
        {3, kSilentStation, 0, 4, 4, 1},
        {3, 2, kExceptionFirst - 2, 6, 6, 1},
    };
    // clang-format on
    plan.faults.dropRate = 0.03;
    plan.faults.corruptRate = 0.03;
    plan.faults.corruptionKind = k7host::SimCorruption::Mixed;
    plan.faults.delayRate = delayMs > 0 ? 0.05 : 0.0;
    plan.faults.delayMs = delayMs;
    plan.faults.exceptionRanges = {{kExceptionFirst, kExceptionLast}};
    plan.faults.silentStations = {kSilentStation};
    plan.faults.seed = seed;
    return plan;
}

}  // namespace k7soak
