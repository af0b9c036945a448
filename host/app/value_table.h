// The polled variables' current values, read from the driver's cache, as a table.
#pragma once

#include "app/host_config.h"
#include "driver/driver_api.h"

#include <QtCore/QString>
#include <QtCore/QVector>

namespace k7host {

// Values of `var` from the cache: bits as 0/1, registers as 0..65535. Empty when the driver
// refuses the address text.
QVector<int> readCachedValues(const DriverApi& api, const HostVariable& var);

// One line per variable; `lines` receives the number of lines (for redrawing in place).
QString renderValueTable(const QVector<HostVariable>& vars, const QVector<QVector<int>>& values,
                         bool hex, bool multiStation, int* lines);

QString formatValues(const QVector<int>& values, bool bits, bool hex, int limit);

}  // namespace k7host
