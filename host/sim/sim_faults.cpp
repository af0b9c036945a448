/*
 * Turns option texts into fault settings. parseWhole reads bounded whole numbers and parseRate
 * shares from 0 to 1; the other parsers cut their text at the first colon or dash and pass the
 * pieces to these two. A piece with characters left over after its number is refused.
 */
#include "sim/sim_faults.h"

#include <cerrno>
#include <cstdlib>

namespace k7host {

namespace {

bool parseWhole(const std::string& text, long lo, long hi, long* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    // end stops at the first character strtol could not use, so "12x" and "abc" both fail here;
    // errno catches a number too large for long.
    if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
    *value = v;
    return true;
}

}  // namespace

bool parseRate(const std::string& text, double* rate) {
    if (text.empty()) return false;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // The negated range also refuses "nan", which strtod accepts, because comparisons with it are
    // false.
    if (*end != '\0' || !(v >= 0.0 && v <= 1.0)) return false;
    *rate = v;
    return true;
}

bool parseCorruption(const std::string& text, double* rate, SimCorruption* kind) {
    const auto colon = text.find(':');
    if (!parseRate(text.substr(0, colon), rate)) return false;
    if (colon == std::string::npos) {
        *kind = SimCorruption::Mixed;
        return true;
    }
    const std::string name = text.substr(colon + 1);
    if (name == "mix") *kind = SimCorruption::Mixed;
    else if (name == "flip") *kind = SimCorruption::FlipByte;
    else if (name == "cut") *kind = SimCorruption::CutShort;
    else if (name == "long") *kind = SimCorruption::Overlong;
    else return false;
    return true;
}

bool parseDelay(const std::string& text, int* delayMs, double* rate) {
    const auto colon = text.find(':');
    long ms = 0;
    if (!parseWhole(text.substr(0, colon), 0, 60000, &ms)) return false;
    // A delay without a rate applies to every reply: "250" gives 250 ms at rate 1.0.
    double r = 1.0;
    if (colon != std::string::npos && !parseRate(text.substr(colon + 1), &r)) return false;
    *delayMs = static_cast<int>(ms);
    *rate = r;
    return true;
}

bool parseAddressRange(const std::string& text, SimAddressRange* range) {
    const auto dash = text.find('-');
    long first = 0;
    long last = 0;
    if (!parseWhole(text.substr(0, dash), 0, 65535, &first)) return false;
    last = first;
    // The lower bound is first, so "8-5" is refused, while "8" alone gives the range 8 to 8.
    if (dash != std::string::npos && !parseWhole(text.substr(dash + 1), first, 65535, &last))
        return false;
    range->first = static_cast<int>(first);
    range->last = static_cast<int>(last);
    return true;
}

bool parseStation(const std::string& text, int* station) {
    long v = 0;
    if (!parseWhole(text, 0, 247, &v)) return false;
    *station = static_cast<int>(v);
    return true;
}

}  // namespace k7host
