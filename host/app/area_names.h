// Area types by number or by word, as configurations and options name them.
#pragma once

#include <QtCore/QString>

namespace k7host {

// 0..5 for a known number or word, -1 otherwise.
int parseAreaType(const QString& text);
const char* areaTypeName(int areaType);
inline bool isBitArea(int areaType) { return areaType >= 0 && areaType <= 2; }

}  // namespace k7host
