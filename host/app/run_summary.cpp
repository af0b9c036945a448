#include "app/run_summary.h"

#include "app/area_names.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

namespace k7host {

namespace {

double perSecond(const RunSummary& s) { return s.seconds > 0 ? static_cast<double>(s.exchanges) / s.seconds : 0; }

QJsonArray toJson(const QVector<int>& values) {
    QJsonArray a;
    for (int v : values) a.append(v);
    return a;
}

}  // namespace

SimFigures simFigures(const SimCounters& c) {
    SimFigures f;
    f.requests = c.requests.load();
    f.replies = c.replies.load();
    f.dropped = c.dropped.load();
    f.corrupted = c.corrupted.load();
    f.delayed = c.delayed.load();
    f.exceptions = c.exceptions.load();
    f.silent = c.silent.load();
    f.badRequests = c.badRequests.load();
    f.writesApplied = c.writesApplied.load();
    return f;
}

QString summaryText(const RunSummary& s) {
    QString failed = QString::number(s.failed);
    if (!s.failedByCode.empty()) {
        QStringList parts;
        for (const auto& e : s.failedByCode) parts << QStringLiteral("code %1: %2").arg(e.first).arg(e.second);
        failed += "  (" + parts.join(", ") + ")";
    }
    QString out;
    out += QStringLiteral("exchanges         %1 in %2 s, %3 polling cycles\n")
               .arg(s.exchanges).arg(s.seconds, 0, 'f', 2).arg(s.cycles);
    out += QStringLiteral("good              %1\n").arg(s.good);
    out += QStringLiteral("retried           %1\n").arg(s.retried);
    out += QStringLiteral("failed            %1\n").arg(failed);
    out += QStringLiteral("exchanges/s       %1\n").arg(perSecond(s), 0, 'f', 1);
    out += QStringLiteral("round trip        median %1 us, max %2 us (%3 replies)\n")
               .arg(s.rttMedianUs).arg(s.rttMaxUs).arg(s.roundTrips);
    out += QStringLiteral("cpu/exchange      %1 us (user %2, system %3; exchange thread %4)\n")
               .arg(s.cpuUserUs + s.cpuSystemUs, 0, 'f', 2).arg(s.cpuUserUs, 0, 'f', 2)
               .arg(s.cpuSystemUs, 0, 'f', 2).arg(s.loopCpuUs, 0, 'f', 2);
    if (s.writesQueued || !s.oneShots.isEmpty()) {
        int done = 0, bad = 0;
        for (const OneShotOutcome& o : s.oneShots) {
            if (o.state == 1) ++done;
            else if (o.state == 2) ++bad;
        }
        out += QStringLiteral("host requests     %1 writes queued, one-shot reads %2 done, %3 failed, %4 not reported\n")
                   .arg(s.writesQueued).arg(done).arg(bad).arg(s.oneShots.size() - done - bad);
    }
    if (s.sim) {
        const SimFigures& f = *s.sim;
        out += QStringLiteral("simulated device  %1 requests, %2 replies, %3 writes applied; "
                              "injected: %4 dropped, %5 corrupted, %6 delayed, %7 exceptions, %8 silent\n")
                   .arg(f.requests).arg(f.replies).arg(f.writesApplied).arg(f.dropped).arg(f.corrupted)
                   .arg(f.delayed).arg(f.exceptions).arg(f.silent);
    }
    return out;
}

QByteArray summaryJson(const RunSummary& s) {
    QJsonObject o;
    o["exchanges"] = static_cast<double>(s.exchanges);
    o["good"] = static_cast<double>(s.good);
    o["retried"] = static_cast<double>(s.retried);
    o["failed"] = static_cast<double>(s.failed);
    QJsonObject byCode;
    for (const auto& e : s.failedByCode) byCode[QString::number(e.first)] = static_cast<double>(e.second);
    o["failed_by_code"] = byCode;
    o["cycles"] = static_cast<double>(s.cycles);
    o["seconds"] = s.seconds;
    o["exchanges_per_second"] = perSecond(s);
    o["round_trips"] = static_cast<double>(s.roundTrips);
    o["rtt_median_us"] = static_cast<double>(s.rttMedianUs);
    o["rtt_max_us"] = static_cast<double>(s.rttMaxUs);
    o["cpu_per_exchange_us"] = s.cpuUserUs + s.cpuSystemUs;
    o["cpu_user_per_exchange_us"] = s.cpuUserUs;
    o["cpu_system_per_exchange_us"] = s.cpuSystemUs;
    o["loop_cpu_per_exchange_us"] = s.loopCpuUs;
    o["writes_queued"] = s.writesQueued;
    QJsonArray shots;
    for (const OneShotOutcome& r : s.oneShots) {
        QJsonObject x;
        x["spec"] = r.spec;
        x["request_id"] = r.requestId;
        x["state"] = r.state;
        x["values"] = toJson(r.values);
        shots.append(x);
    }
    o["one_shot_reads"] = shots;
    QJsonArray vars;
    for (int i = 0; i < s.variables.size(); ++i) {
        const HostVariable& v = s.variables[i];
        QJsonObject x;
        x["name"] = v.name;
        x["area"] = QString::fromLatin1(areaTypeName(v.areaType));
        x["station"] = v.station;
        x["address"] = v.addressText;
        x["values"] = toJson(i < s.values.size() ? s.values[i] : QVector<int>{});
        vars.append(x);
    }
    o["variables"] = vars;
    if (s.sim) {
        const SimFigures& f = *s.sim;
        QJsonObject x;
        x["requests"] = static_cast<double>(f.requests);
        x["replies"] = static_cast<double>(f.replies);
        x["dropped"] = static_cast<double>(f.dropped);
        x["corrupted"] = static_cast<double>(f.corrupted);
        x["delayed"] = static_cast<double>(f.delayed);
        x["exceptions"] = static_cast<double>(f.exceptions);
        x["silent"] = static_cast<double>(f.silent);
        x["bad_requests"] = static_cast<double>(f.badRequests);
        x["writes_applied"] = static_cast<double>(f.writesApplied);
        o["simulator"] = x;
    }
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

}  // namespace k7host
