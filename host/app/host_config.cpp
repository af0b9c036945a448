/*
 * Reads the host's JSON configuration and the command-line read and write specs into the same
 * request and variable records. loadHostConfig takes the sections in a needed order: comInfo comes
 * before the variables because defaultStation is their preset, and the variables come before
 * writes and reads because those look them up by name. Helpers that take `error` stop at the first
 * fault and leave a message there. Optional keys that are absent keep the value already in the
 * record, so defaults must be set beforehand. A failed load can leave `config` partly filled.
 */
#include "app/host_config.h"

#include "app/area_names.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QSet>
#include <QtCore/QStringList>

#include <climits>

namespace k7host {

namespace {

bool checkKeys(const QJsonObject& object, const QStringList& known, const QString& where,
               QString* error) {
    // Refusing unknown keys turns a misspelt name into an error instead of a default used
    // silently.
    for (auto it = object.begin(); it != object.end(); ++it)
        if (!known.contains(it.key())) {
            *error = QStringLiteral("%1: unknown key \"%2\"").arg(where, it.key());
            return false;
        }
    return true;
}

bool readInt(const QJsonObject& object, const QString& key, int lo, int hi, const QString& where,
             int* value, QString* error) {
    // An absent key is a success that leaves *value as it was; the caller must have put the
    // default there.
    if (!object.contains(key)) return true;
    const QJsonValue v = object.value(key);
    const double d = v.toDouble(-1e300);
    // The cast drops a fraction, so 2.5 is compared with 2 and refused. A number written as text,
    // such as "5", fails isDouble.
    if (!v.isDouble() || d != static_cast<double>(static_cast<long long>(d)) || d < lo || d > hi) {
        *error = QStringLiteral("%1: \"%2\" must be a whole number from %3 to %4")
                     .arg(where, key).arg(lo).arg(hi);
        return false;
    }
    *value = static_cast<int>(d);
    return true;
}

bool readVariable(const QJsonObject& o, const QString& where, HostVariable* var, QString* error) {
    if (!checkKeys(o, {"name", "area", "station", "address", "register", "bit", "length"}, where,
                   error))
        return false;
    var->name = o.value("name").toString();
    const QJsonValue area = o.value("area");
    // A number goes through text so that one parser serves both forms; 2.5 becomes "2.5", which is
    // neither a whole number nor a known word, and ends as -1.
    var->areaType = area.isDouble() ? parseAreaType(QString::number(area.toDouble()))
                                    : parseAreaType(area.toString());
    if (var->areaType < 0) {
        *error = where + ": \"area\" must be 0..5 or one of input-bits, coils, coils-128, "
                         "holding, input-registers, registers-from-8";
        return false;
    }
    if (!readInt(o, "station", 0, 255, where, &var->station, error)) return false;
    if (!readInt(o, "length", 1, 65535, where, &var->length, error)) return false;
    // Counts the address forms given, so none and two at once fail the same test.
    const int given = int(o.contains("address")) + int(o.contains("register")) + int(o.contains("bit"));
    if (given != 1) {
        *error = where + ": give exactly one of \"address\" (the driver's address text), "
                         "\"register\" or \"bit\"";
        return false;
    }
    if (o.contains("address")) {
        const QJsonValue a = o.value("address");
        // Going through long long writes the digits in full; QString::number on a double would
        // turn 1234567 into "1.23457e+06".
        var->addressText = a.isDouble() ? QString::number(static_cast<long long>(a.toDouble()))
                                        : a.toString();
        if (var->addressText.isEmpty()) {
            *error = where + ": \"address\" is empty";
            return false;
        }
    } else if (o.contains("register")) {
        int reg = 0;
        if (!readInt(o, "register", 0, 65535, where, &reg, error)) return false;
        // The unit must fit the area, since register 5 and bit 5 give different address texts,
        // "10" and "0.5".
        if (isBitArea(var->areaType)) {
            *error = where + ": a bit area takes \"bit\", not \"register\"";
            return false;
        }
        var->addressText = registerAddressText(reg);
    } else {
        int bit = 0;
        if (!readInt(o, "bit", 0, 65535, where, &bit, error)) return false;
        if (!isBitArea(var->areaType)) {
            *error = where + ": a register area takes \"register\", not \"bit\"";
            return false;
        }
        var->addressText = bitAddressText(bit);
    }
    // The made-up name, such as holding@10, leaves out the station. loadHostConfig refuses equal
    // names, so two entries that differ only in station need names of their own.
    if (var->name.isEmpty()) var->name = QStringLiteral("%1@%2").arg(areaTypeName(var->areaType), var->addressText);
    return true;
}

bool readValues(const QJsonValue& v, const QString& where, QVector<int>* values, QString* error) {
    // A single value is treated as a list of one. A missing key takes the same way and then fails
    // the isDouble test below.
    const QJsonArray array = v.isArray() ? v.toArray() : QJsonArray{v};
    for (const QJsonValue& item : array) {
        const double d = item.toDouble(-1);
        // The range is tested before the cast, which is undefined for a double that int cannot
        // hold.
        if (!item.isDouble() || d < 0 || d > 65535 || d != static_cast<double>(static_cast<int>(d))) {
            *error = where + ": \"values\" must be whole numbers from 0 to 65535";
            return false;
        }
        values->append(static_cast<int>(d));
    }
    if (values->isEmpty()) {
        *error = where + ": \"values\" is empty";
        return false;
    }
    return true;
}

// Returns a pointer into the configuration's own list, or null; both callers copy the variable at
// once instead of keeping the pointer.
const HostVariable* findVariable(const HostConfig& config, const QString& name) {
    for (const HostVariable& v : config.variables)
        if (v.name == name) return &v;
    return nullptr;
}

bool readRequest(const QJsonObject& o, const QString& where, bool write, const HostConfig& config,
                 HostRequest* request, QString* error) {
    QStringList known{"variable", "area", "station", "address", "register", "bit", "length",
                      "afterMs"};
    // Adding the key only for writes makes "values" in a read an error.
    if (write) known << "values";
    if (!checkKeys(o, known, where, error)) return false;
    if (o.contains("variable")) {
        const HostVariable* v = findVariable(config, o.value("variable").toString());
        if (!v) {
            *error = where + ": no variable named \"" + o.value("variable").toString() + "\"";
            return false;
        }
        // The whole variable is copied, so its station and length replace the presets.
        request->target = *v;
    } else {
        // readVariable accepts no keys but its own, so the request's extra ones must be taken out
        // first.
        QJsonObject plain = o;
        plain.remove("afterMs");
        plain.remove("values");
        if (!readVariable(plain, where, &request->target, error)) return false;
    }
    if (!readInt(o, "afterMs", 0, 86400000, where, &request->afterMs, error)) return false;
    if (write) {
        if (!readValues(o.value("values"), where, &request->values, error)) return false;
        // The number of values replaces any length given in the entry or copied from the variable.
        request->target.length = request->values.size();
    }
    request->spec = where;
    return true;
}

bool parseNumber(const QString& text, int lo, int hi, int* value) {
    bool ok = false;
    const QString t = text.trimmed();
    // The 0x prefix picks base 16, so "0x1F" gives 31. On failure *value stays untouched.
    const int v = t.startsWith("0x", Qt::CaseInsensitive) ? t.mid(2).toInt(&ok, 16) : t.toInt(&ok, 10);
    if (!ok || v < lo || v > hi) return false;
    *value = v;
    return true;
}

// Splits "TEXT@MS" into TEXT and MS.
bool splitAfter(const QString& spec, QString* body, int* afterMs) {
    // The last @ separates the delay: "holding:1:10=7@500" gives 500 ms. A variable name that
    // itself holds an @ needs a delay behind it, as in "holding@10@0".
    const int at = spec.lastIndexOf('@');
    *body = at < 0 ? spec : spec.left(at);
    *afterMs = 0;
    return at < 0 || parseNumber(spec.mid(at + 1), 0, 86400000, afterMs);
}

bool parseTarget(const QString& text, bool withLength, const HostConfig& config,
                 HostVariable* target, QString* error) {
    const QStringList parts = text.split(':');
    // Text without a colon is looked up as a variable name; anything else is split into fields, so
    // a name containing a colon is not found this way.
    if (parts.size() == 1) {
        const HostVariable* v = findVariable(config, text);
        if (!v) {
            *error = QStringLiteral("no variable named \"%1\" in the configuration").arg(text);
            return false;
        }
        *target = *v;
        return true;
    }
    // A read such as "holding:1:10:4" has four fields. A write has three, as its length comes from
    // the values.
    if (parts.size() != (withLength ? 4 : 3)) {
        *error = withLength ? QStringLiteral("expected AREA:STATION:ADDRESS:LENGTH")
                            : QStringLiteral("expected AREA:STATION:ADDRESS=VALUES");
        return false;
    }
    target->areaType = parseAreaType(parts[0]);
    if (target->areaType < 0) {
        *error = QStringLiteral("unknown area \"%1\"").arg(parts[0]);
        return false;
    }
    if (!parseNumber(parts[1], 0, 255, &target->station)) {
        *error = QStringLiteral("station must be 0..255");
        return false;
    }
    target->addressText = parts[2];
    if (target->addressText.isEmpty()) {
        *error = QStringLiteral("empty address");
        return false;
    }
    if (withLength && !parseNumber(parts[3], 1, 65535, &target->length)) {
        *error = QStringLiteral("length must be 1..65535");
        return false;
    }
    target->name = text;
    return true;
}

}  // namespace

// A register takes two bytes and the address text counts bytes, so register 5 becomes "10".
QString registerAddressText(int reg) { return QString::number(reg * 2); }
// Byte number and bit within it: bit 13 becomes "1.5".
QString bitAddressText(int bit) { return QStringLiteral("%1.%2").arg(bit / 8).arg(bit % 8); }

bool parseParity(const QString& text, char* parity) {
    const QString t = text.trimmed().toLower();
    if (t == "none" || t == "n") *parity = 'N';
    else if (t == "even" || t == "e") *parity = 'E';
    else if (t == "odd" || t == "o") *parity = 'O';
    else return false;
    return true;
}

bool parseWriteSpec(const QString& spec, const HostConfig& config, HostRequest* request,
                    QString* error) {
    QString body;
    if (!splitAfter(spec, &body, &request->afterMs)) {
        *error = "--write " + spec + ": the time after @ must be milliseconds";
        return false;
    }
    const int eq = body.indexOf('=');
    if (eq < 0) {
        *error = "--write " + spec + ": expected NAME=VALUES or AREA:STATION:ADDRESS=VALUES";
        return false;
    }
    QString why;
    if (!parseTarget(body.left(eq), false, config, &request->target, &why)) {
        *error = "--write " + spec + ": " + why;
        return false;
    }
    // Clearing lets a request object be used again without old values joining the new ones.
    request->values.clear();
    // Needs the target parsed first: a bit area takes only 0 and 1, a register area the full 16
    // bits.
    const int hi = isBitArea(request->target.areaType) ? 1 : 65535;
    // "7,8" gives two values and a length of 2. An empty item, as after a trailing comma, fails
    // parseNumber and with it the whole spec.
    for (const QString& item : body.mid(eq + 1).split(',')) {
        int v = 0;
        if (!parseNumber(item, 0, hi, &v)) {
            *error = QStringLiteral("--write %1: \"%2\" is not a value from 0 to %3").arg(spec, item).arg(hi);
            return false;
        }
        request->values.append(v);
    }
    request->target.length = request->values.size();
    request->spec = spec;
    return true;
}

bool parseReadSpec(const QString& spec, const HostConfig& config, HostRequest* request,
                   QString* error) {
    QString body;
    if (!splitAfter(spec, &body, &request->afterMs)) {
        *error = "--read " + spec + ": the time after @ must be milliseconds";
        return false;
    }
    QString why;
    if (!parseTarget(body, true, config, &request->target, &why)) {
        *error = "--read " + spec + ": " + why;
        return false;
    }
    // A read carries no values; its length came from the fourth field or the named variable.
    request->values.clear();
    request->spec = spec;
    return true;
}

bool loadHostConfig(const QString& path, HostConfig* config, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = path + ": " + file.errorString();
        return false;
    }
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = QStringLiteral("%1: offset %2: %3").arg(path).arg(parseError.offset).arg(parseError.errorString());
        return false;
    }
    if (!doc.isObject()) {
        *error = path + ": the configuration must be a JSON object";
        return false;
    }
    const QJsonObject root = doc.object();
    if (!checkKeys(root, {"comment", "device", "line", "comInfo", "variables", "writes", "reads"},
                   path, error))
        return false;
    if (root.contains("device")) config->line.device = root.value("device").toString();

    const QJsonObject line = root.value("line").toObject();
    const QString lw = path + ": line";
    if (!checkKeys(line, {"baud", "dataBits", "parity", "stopBits", "timeoutS", "gapMs", "echo"}, lw, error))
        return false;
    int n = 0;
    // readInt leaves n alone for an absent key; without this test a missing baud would be stored
    // as 0 and a missing dataBits as the baud rate read before.
    if (line.contains("baud")) {
        if (!readInt(line, "baud", 50, 4000000, lw, &n, error)) return false;
        config->line.baud = n;
    }
    if (line.contains("dataBits")) {
        if (!readInt(line, "dataBits", 5, 8, lw, &n, error)) return false;
        config->line.dataBits = n;
    }
    if (line.contains("stopBits")) {
        if (!readInt(line, "stopBits", 1, 2, lw, &n, error)) return false;
        config->line.stopBits = n;
    }
    if (line.contains("parity")) {
        char p = 'E';
        if (!parseParity(line.value("parity").toString(), &p)) {
            *error = lw + ": \"parity\" must be none, even or odd";
            return false;
        }
        config->line.parity = p;
    }
    if (line.contains("timeoutS")) {
        const double t = line.value("timeoutS").toDouble(-1);
        // Anything but a number becomes -1 and fails here. Zero is refused too, while gapMs allows
        // it.
        if (!(t > 0 && t <= 60)) {
            *error = lw + ": \"timeoutS\" must be above 0 and at most 60";
            return false;
        }
        config->line.timeoutS = t;
    }
    if (line.contains("gapMs")) {
        const double g = line.value("gapMs").toDouble(-1);
        if (!(g >= 0 && g <= 1000)) {
            *error = lw + ": \"gapMs\" must be 0 to 1000";
            return false;
        }
        config->line.gapMs = g;
    }
    // Only a JSON true switches this on; a number such as 1 gives false.
    if (line.contains("echo")) config->line.echo = line.value("echo").toBool();

    const QJsonObject com = root.value("comInfo").toObject();
    const QString cw = path + ": comInfo";
    DriverSettings& s = config->settings;
    // The chain stops at the first failure, so `error` describes the first bad key; values read
    // before it are already in the settings.
    if (!checkKeys(com, {"maxRequestLength", "defaultStation", "retryLimit", "multiStation",
                         "relayMode", "linkId", "writeMode", "callbackTag"}, cw, error) ||
        !readInt(com, "maxRequestLength", 1, 65536, cw, &s.maxRequestLength, error) ||
        !readInt(com, "defaultStation", 0, 255, cw, &s.defaultStation, error) ||
        !readInt(com, "retryLimit", 0, 1000, cw, &s.retryLimit, error) ||
        !readInt(com, "multiStation", 0, 1, cw, &s.multiStation, error) ||
        !readInt(com, "relayMode", 0, 1, cw, &s.relayMode, error) ||
        !readInt(com, "linkId", INT_MIN, INT_MAX, cw, &s.linkId, error) ||
        !readInt(com, "writeMode", INT_MIN, INT_MAX, cw, &s.writeMode, error) ||
        !readInt(com, "callbackTag", INT_MIN, INT_MAX, cw, &s.callbackTag, error))
        return false;

    const QJsonArray vars = root.value("variables").toArray();
    QSet<QString> names;
    for (int i = 0; i < vars.size(); ++i) {
        HostVariable v;
        // Set before reading because readVariable leaves the station alone when the entry has
        // none.
        v.station = s.defaultStation;
        if (!readVariable(vars[i].toObject(), QStringLiteral("%1: variables[%2]").arg(path).arg(i), &v, error))
            return false;
        // Names must be unique because findVariable stops at the first match and the second entry
        // would be out of reach.
        if (names.contains(v.name)) {
            *error = QStringLiteral("%1: variables[%2]: the name \"%3\" is used twice").arg(path).arg(i).arg(v.name);
            return false;
        }
        names.insert(v.name);
        config->variables.append(v);
    }
    const QJsonArray writes = root.value("writes").toArray();
    for (int i = 0; i < writes.size(); ++i) {
        HostRequest r;
        r.target.station = s.defaultStation;
        if (!readRequest(writes[i].toObject(), QStringLiteral("%1: writes[%2]").arg(path).arg(i), true, *config, &r, error))
            return false;
        config->writes.append(r);
    }
    const QJsonArray reads = root.value("reads").toArray();
    for (int i = 0; i < reads.size(); ++i) {
        HostRequest r;
        // The default station counts only for an entry that names neither a variable nor a
        // station.
        r.target.station = s.defaultStation;
        if (!readRequest(reads[i].toObject(), QStringLiteral("%1: reads[%2]").arg(path).arg(i), false, *config, &r, error))
            return false;
        config->reads.append(r);
    }
    return true;
}

}  // namespace k7host
