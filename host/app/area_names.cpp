/*
 * Turns an area given as a number or word into its type 0 to 5, and a type back into one fixed
 * name.
 */
#include "app/area_names.h"

namespace k7host {

namespace {

struct AreaWord {
    const char* word;
    int areaType;
};

const AreaWord kWords[] = {
    {"input-bits", 0},   {"inputs", 0},          {"discrete-inputs", 0},
    {"coils", 1},        {"coils-128", 2},       {"coils-from-128", 2},
    {"holding", 3},      {"holding-registers", 3},
    {"input-registers", 4}, {"input-regs", 4},
    {"registers-from-8", 5}, {"regs-8", 5},
};

// Indexed by area type, so the order is binding.
const char* const kNames[] = {"input-bits", "coils", "coils-128",
                              "holding", "input-registers", "registers-from-8"};

}  // namespace

int parseAreaType(const QString& text) {
    bool ok = false;
    const int n = text.toInt(&ok, 10);
    // Text that reads as a number is settled here and not tried as a word; "6" gives -1.
    if (ok) return n >= 0 && n <= 5 ? n : -1;
    const QString word = text.trimmed().toLower();
    for (const AreaWord& w : kWords)
        if (word == QLatin1String(w.word)) return w.areaType;
    return -1;
}

const char* areaTypeName(int areaType) {
    return areaType >= 0 && areaType <= 5 ? kNames[areaType] : "?";
}

}  // namespace k7host
