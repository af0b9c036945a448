// Device address texts: "byte.bit" in bit areas, a decimal byte offset elsewhere.
#pragma once

#include <QtCore/QString>

namespace k7 {

// Bit areas (0..2): byte x 8 + bit, or -1 without a "."; any other area type: the decimal
// value. Parts that are not decimal numbers read as 0. A bit number outside the int range
// reads as -1 (unusable) rather than wrapping into some other address.
int parseAddressText(int areaType, const QString& text);

}  // namespace k7
