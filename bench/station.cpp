// Several vehicles programmed at once: N ports, each its own orbix-sim --scenario vehicle on a
// pseudo-terminal with the line rate emulated, all programmed by one `orbix-cli station` at
// 115,200 baud (the vehicle sits behind a USB Transceiver). For each N it prints
//   wall / wall(N = 1)       how much longer N vehicles take than one (the runs wait on the
//                            line and the nodes, so on 2 cores this should stay near 1)
//   CPU per node download    the CPU seconds of the station and its download-system runs,
//                            divided by the nodes downloaded
//   peak memory per port     the largest resident size of one port's download-system run
// It is a measurement, not a test: it prints what it saw and fails only when a run failed.
//
//   bench-station [--cli PATH] [--sim PATH] [N ...]      (default N: 1 2 4 8)
#include "MkFile.h"
#include "support/PtySim.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// CPU seconds of the children this process has waited for (and of theirs).
double childrenCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Measure {
    int ports = 0;
    double wall = 0;
    double cpu = 0;      // the station with its runs
    double runsCpu = 0;  // the download-system runs alone, as they report it
    qint64 peakKiB = 0;  // the largest run
    double meanKiB = 0;  // the runs' mean
    int nodes = 0;       // downloaded (done)
    int failedPorts = 0; // ports whose run did not end with status 0
};

Measure runStation(const QString &cli, const QString &simExe, int n, const QString &home, const QString &designs)
{
    Measure m;
    m.ports = n;
    std::vector<std::unique_ptr<orbix::test::PtySim>> sims;
    QStringList args{QStringLiteral("station")};
    for (int i = 0; i < n; ++i) {
        auto sim = std::make_unique<orbix::test::PtySim>();
        if (!sim->start(simExe, {QStringLiteral("--scenario"), QStringLiteral("vehicle")})) {
            std::fprintf(stderr, "%s\n", qPrintable(sim->error()));
            m.failedPorts = n;
            return m;
        }
        args << QStringLiteral("--port") << QStringLiteral("COM%1=%2").arg(i + 1).arg(sim->device());
        sims.push_back(std::move(sim));
    }
    args << QStringLiteral("--system") << QDir(designs).filePath(QStringLiteral("Vehicle"))
         << QStringLiteral("--transceiver") << QStringLiteral("usb") << QStringLiteral("--baud")
         << QStringLiteral("115200") << QStringLiteral("--yes") << QStringLiteral("--json");

    QTemporaryDir data;
    QProcess station;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("APPDATALOCAL"), data.path());
    env.insert(QStringLiteral("USERPROFILE"), home);
    station.setProcessEnvironment(env);
    const double cpuBefore = childrenCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    station.start(cli, args);
    station.closeWriteChannel();
    station.waitForFinished(-1);
    m.wall = double(clock.nsecsElapsed()) / 1e9;
    m.cpu = childrenCpuSeconds() - cpuBefore;

    const QList<QByteArray> out = station.readAllStandardOutput().trimmed().split('\n');
    const QJsonObject json = QJsonDocument::fromJson(out.last()).object();
    qint64 total = 0;
    for (const QJsonValue &p : json[QStringLiteral("ports")].toArray()) {
        const QJsonObject port = p.toObject();
        const QJsonObject run = port[QStringLiteral("run")].toObject();
        if (port[QStringLiteral("exitStatus")].toInt() != 0)
            ++m.failedPorts;
        m.runsCpu += run[QStringLiteral("cpuSeconds")].toDouble();
        const qint64 kib = qint64(run[QStringLiteral("peakMemoryKiB")].toDouble());
        m.peakKiB = std::max(m.peakKiB, kib);
        total += kib;
        for (const QJsonValue &r : run[QStringLiteral("results")].toArray())
            if (r[QStringLiteral("result")].toString() == QLatin1String("done"))
                ++m.nodes;
    }
    m.meanKiB = n > 0 ? double(total) / n : 0;
    if (m.failedPorts > 0)
        std::fprintf(stderr, "N = %d: %d port(s) did not end done:\n%s\n", n, m.failedPorts,
                     station.readAllStandardError().constData());
    for (auto &sim : sims)
        sim->stop();
    return m;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString cli = QStringLiteral(ORBIX_CLI);
    QString sim = QStringLiteral(ORBIX_SIM);
    std::vector<int> sizes;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--cli") && i + 1 < args.size())
            cli = args[++i];
        else if (args[i] == QLatin1String("--sim") && i + 1 < args.size())
            sim = args[++i];
        else if (args[i].toInt() > 0)
            sizes.push_back(args[i].toInt());
        else {
            std::fprintf(stderr, "usage: bench-station [--cli PATH] [--sim PATH] [N ...]\n");
            return 2;
        }
    }
    if (sizes.empty())
        sizes = {1, 2, 4, 8};

    QTemporaryDir home;
    const QString designs = QDir(home.path()).filePath(QStringLiteral("My Documents/ORBIX"));
    QString error;
    if (!orbix::mkfile::WriteSamples(designs, nullptr, &error)) {
        std::fprintf(stderr, "samples: %s\n", qPrintable(error));
        return 1;
    }

    std::printf("%-6s %10s %12s %18s %18s %16s %14s\n", "ports", "wall s", "wall/wall1", "CPU s/node (all)",
                "CPU s/node (runs)", "peak KiB/port", "nodes done");
    double first = 0;
    bool failed = false;
    for (int n : sizes) {
        const Measure m = runStation(cli, sim, n, home.path(), designs);
        if (first == 0)
            first = m.wall;
        const double perNode = m.nodes > 0 ? m.cpu / m.nodes : 0;
        const double perNodeRuns = m.nodes > 0 ? m.runsCpu / m.nodes : 0;
        std::printf("%-6d %10.1f %12.3f %18.4f %18.4f %16lld %14d\n", n, m.wall, m.wall / first, perNode, perNodeRuns,
                    static_cast<long long>(m.peakKiB), m.nodes);
        std::fflush(stdout);
        failed = failed || m.failedPorts > 0;
    }
    return failed ? 1 : 0;
}
