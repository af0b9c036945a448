#include "vars/address_text.h"

#include <QtCore/QStringList>

#include <climits>

namespace k7 {

int parseAddressText(int areaType, const QString& text) {
    constexpr unsigned kLastBitArea = 2;
    if (static_cast<unsigned>(areaType) > kLastBitArea) return text.toInt(nullptr, 10);

    if (text.indexOf(QLatin1Char('.')) < 0) return -1;
    const QStringList parts = text.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    const qint64 byteNumber = parts.value(0).toInt(nullptr, 10);
    const qint64 bitNumber = parts.value(1).toInt(nullptr, 10);
    const qint64 address = byteNumber * 8 + bitNumber;
    if (address > INT_MAX || address < INT_MIN) return -1;
    return static_cast<int>(address);
}

}  // namespace k7
