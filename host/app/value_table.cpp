#include "app/value_table.h"

#include "app/area_names.h"

#include <QtCore/QByteArray>

namespace k7host {

namespace {
constexpr int kRegistersShown = 8;
constexpr int kBitsShown = 32;
}

QVector<int> readCachedValues(const DriverApi& api, const HostVariable& var) {
    QVector<int> out;
    QString name = var.name;
    QString address = var.addressText;
    QByteArray bytes;
    if (api.GetRegisterData(name, var.areaType, address, var.station, bytes, var.length) != 1)
        return out;
    if (isBitArea(var.areaType)) {
        for (int i = 0; i < var.length && i < bytes.size(); ++i) out.append(bytes[i] ? 1 : 0);
    } else {
        for (int k = 0; k < var.length && 2 * k + 1 < bytes.size(); ++k)
            out.append(static_cast<quint8>(bytes[2 * k]) | (static_cast<quint8>(bytes[2 * k + 1]) << 8));
    }
    return out;
}

QString formatValues(const QVector<int>& values, bool bits, bool hex, int limit) {
    QString text;
    const int shown = limit > 0 && values.size() > limit ? limit : values.size();
    for (int i = 0; i < shown; ++i) {
        if (bits) {
            text += values[i] ? '1' : '0';
            if (i % 8 == 7 && i + 1 < shown) text += ' ';
        } else {
            if (i) text += ' ';
            text += hex ? QStringLiteral("0x%1").arg(values[i], 4, 16, QChar('0'))
                        : QString::number(values[i]);
        }
    }
    if (shown < values.size()) text += QStringLiteral(" ... (+%1)").arg(values.size() - shown);
    return text;
}

QString renderValueTable(const QVector<HostVariable>& vars, const QVector<QVector<int>>& values,
                         bool hex, bool multiStation, int* lines) {
    int nameWidth = 4;
    for (const HostVariable& v : vars) nameWidth = qMax(nameWidth, v.name.size());
    QString out = QStringLiteral("%1  %2  %3  %4  %5  values\n")
                      .arg(QStringLiteral("name"), -nameWidth)
                      .arg(QStringLiteral("area"), -16)
                      .arg(QStringLiteral("st"), 3)
                      .arg(QStringLiteral("address"), -8)
                      .arg(QStringLiteral("len"), 4);
    int n = 1;
    for (int i = 0; i < vars.size(); ++i) {
        const HostVariable& v = vars[i];
        out += QStringLiteral("%1  %2  %3  %4  %5  %6\n")
                   .arg(v.name, -nameWidth)
                   .arg(QLatin1String(areaTypeName(v.areaType)), -16)
                   .arg(multiStation ? QString::number(v.station) : QStringLiteral("-"), 3)
                   .arg(v.addressText, -8)
                   .arg(v.length, 4)
                   .arg(i < values.size() ? formatValues(values[i], isBitArea(v.areaType), hex,
                                                       isBitArea(v.areaType) ? kBitsShown : kRegistersShown)
                                          : QString());
        ++n;
    }
    if (lines) *lines = n;
    return out;
}

}  // namespace k7host
