// k7host: loads the driver, runs it against a serial device or a simulated one.
#include "app/host_config.h"
#include "app/host_options.h"
#include "app/host_session.h"

#include <QtCore/QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    k7host::HostOptions options;
    const int parsed = k7host::parseHostOptions(QCoreApplication::arguments(), &options);
    if (parsed >= 0) return parsed;
    if (options.simOnly) return k7host::runSimulatorOnly(options);

    k7host::HostConfig config;
    QString error;
    if (!options.configPath.isEmpty() && !k7host::loadHostConfig(options.configPath, &config, &error)) {
        std::fprintf(stderr, "k7host: %s\n", qPrintable(error));
        return k7host::kExitConfig;
    }
    for (const QString& spec : options.writeSpecs) {
        k7host::HostRequest r;
        r.target.station = config.settings.defaultStation;
        if (!k7host::parseWriteSpec(spec, config, &r, &error)) {
            std::fprintf(stderr, "k7host: %s\n", qPrintable(error));
            return k7host::kExitUsage;
        }
        config.writes.append(r);
    }
    for (const QString& spec : options.readSpecs) {
        k7host::HostRequest r;
        if (!k7host::parseReadSpec(spec, config, &r, &error)) {
            std::fprintf(stderr, "k7host: %s\n", qPrintable(error));
            return k7host::kExitUsage;
        }
        config.reads.append(r);
    }
    if (config.variables.isEmpty() && config.writes.isEmpty() && config.reads.isEmpty()) {
        std::fprintf(stderr, "k7host: nothing to do: give a configuration with variables (-c FILE), "
                             "or --read / --write\n");
        return k7host::kExitUsage;
    }
    return k7host::runHost(options, config);
}
