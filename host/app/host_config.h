// What a run is given: the driver settings (the ComInfo fields), the polled variables, and
// the writes and one-shot reads to make. From a JSON file, with --write and --read beside it.
#pragma once

#include <QtCore/QString>
#include <QtCore/QVector>

#include <optional>

namespace k7host {

struct DriverSettings {
    int maxRequestLength = 100;
    int defaultStation = 1;
    int retryLimit = 2;
    int multiStation = 0;
    int relayMode = 0;
    int linkId = 0;
    int writeMode = 2;  // device writes
    int callbackTag = 0;
};

struct HostVariable {
    QString name;
    int areaType = 3;
    int station = 1;
    QString addressText;  // the driver's address text: "byte.bit" for bits, a byte offset for words
    int length = 1;       // bits or registers
};

// A write (values given) or a one-shot read (values empty).
struct HostRequest {
    QString spec;  // as the user wrote it, for messages
    HostVariable target;
    QVector<int> values;
    int afterMs = 0;  // from the start of the run
};

// Line settings a configuration may carry; options given on the command line win.
struct LineOverrides {
    std::optional<QString> device;
    std::optional<int> baud;
    std::optional<int> dataBits;
    std::optional<char> parity;
    std::optional<int> stopBits;
    std::optional<double> timeoutS;
    std::optional<double> gapMs;
    std::optional<bool> echo;
};

struct HostConfig {
    DriverSettings settings;
    LineOverrides line;
    QVector<HostVariable> variables;
    QVector<HostRequest> writes;
    QVector<HostRequest> reads;
};

bool loadHostConfig(const QString& path, HostConfig* config, QString* error);

// Parity by word or letter: none/N, even/E, odd/O.
bool parseParity(const QString& text, char* parity);

// --write NAME=V[,V...][@MS] or AREA:STATION:ADDRESS=V[,V...][@MS]
// --read  NAME[@MS]          or AREA:STATION:ADDRESS:LENGTH[@MS]
// Values are decimal or 0x hexadecimal, 0..65535 (bits: 0 or 1).
bool parseWriteSpec(const QString& spec, const HostConfig& config, HostRequest* request,
                    QString* error);
bool parseReadSpec(const QString& spec, const HostConfig& config, HostRequest* request,
                   QString* error);

// The address text of register `reg` or bit `bit` in the driver's units.
QString registerAddressText(int reg);
QString bitAddressText(int bit);

}  // namespace k7host
