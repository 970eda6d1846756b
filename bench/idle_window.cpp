// How much CPU the main window costs while it sits idle: starts the simulated network on a
// pseudo-terminal, starts orbix-downloader offscreen with COM1 bound to it (as scripts/run.sh
// does, with the sample files in a design folder of its own), lets it settle, then reads the
// window's CPU time from /proc over the measured period and prints CPU seconds / wall seconds.
//
//   bench-idle-window [SECONDS]      (default 60)
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

constexpr double kTargetRatio = 0.002; // 0.2 % of a core
constexpr int kSettleMs = 3000;        // start-up (Node OS table, first port scan) is not idling

// CPU seconds of a process, all its threads: the nanoseconds each thread ran, from
// /proc/PID/task/*/schedstat; where the kernel keeps no schedstat, user plus system time
// from /proc/PID/stat (in clock ticks, 10 ms each).
double cpuSecondsOf(qint64 pid)
{
    const QString proc = QStringLiteral("/proc/%1").arg(pid);
    const QStringList tasks = QDir(proc + QStringLiteral("/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    double ns = 0;
    bool all = !tasks.isEmpty();
    for (const QString &task : tasks) {
        QFile f(proc + QStringLiteral("/task/") + task + QStringLiteral("/schedstat"));
        bool ok = f.open(QIODevice::ReadOnly);
        if (ok)
            ns += f.readAll().split(' ').value(0).toDouble(&ok);
        all = all && ok;
    }
    if (all)
        return ns / 1e9;

    QFile stat(proc + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The command name in parentheses may hold blanks; the fields counted here follow it.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const double ticks = fields[11].toDouble() + fields[12].toDouble(); // utime, stime
    return ticks / double(sysconf(_SC_CLK_TCK));
}

void stop(QProcess &p)
{
    if (p.state() == QProcess::NotRunning)
        return;
    p.terminate();
    if (!p.waitForFinished(3000)) {
        p.kill();
        p.waitForFinished(3000);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    if (!(seconds > 0)) {
        std::fprintf(stderr, "usage: bench-idle-window [SECONDS]\n");
        return 2;
    }

    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    // A data folder and a design folder of its own, so the user's files are never touched.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("APPDATALOCAL"), dir.filePath(QStringLiteral("appdata")));
    env.insert(QStringLiteral("USERPROFILE"), dir.filePath(QStringLiteral("profile")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QString designs = dir.filePath(QStringLiteral("profile/My Documents/ORBIX"));
    QDir().mkpath(designs);
    QProcess mkfile;
    mkfile.setStandardOutputFile(QProcess::nullDevice());
    mkfile.start(QStringLiteral(ORBIX_MKFILE), {QStringLiteral("--samples"), designs});
    if (!mkfile.waitForFinished(30000) || mkfile.exitStatus() != QProcess::NormalExit || mkfile.exitCode() != 0) {
        std::fprintf(stderr, "orbix-mkfile --samples failed\n");
        return 1;
    }

    const QString link = dir.filePath(QStringLiteral("com1"));
    QProcess sim;
    sim.setProcessEnvironment(env);
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start(QStringLiteral(ORBIX_SIM),
              {QStringLiteral("--scenario"), QStringLiteral("demo"), QStringLiteral("--link"), link});
    // Its first line names the pseudo-terminal; by then the link is there.
    if (!sim.waitForStarted(5000) || !sim.waitForReadyRead(5000) || !QFileInfo::exists(link)) {
        std::fprintf(stderr, "the simulator did not start\n");
        stop(sim);
        return 1;
    }

    QProcess window;
    window.setProcessEnvironment(env);
    window.setProcessChannelMode(QProcess::ForwardedChannels);
    window.start(QStringLiteral(ORBIX_DOWNLOADER), {QStringLiteral("--com"), QStringLiteral("1=") + link});
    if (!window.waitForStarted(5000)) {
        std::fprintf(stderr, "orbix-downloader did not start\n");
        stop(sim);
        return 1;
    }
    // Waiting for the window to end doubles as the sleep: it returns early only if it died.
    if (window.waitForFinished(kSettleMs)) {
        std::fprintf(stderr, "orbix-downloader ended during start-up\n");
        stop(sim);
        return 1;
    }

    const qint64 pid = window.processId();
    const double cpu0 = cpuSecondsOf(pid), simCpu0 = cpuSecondsOf(sim.processId());
    QElapsedTimer wall;
    wall.start();
    const bool died = window.waitForFinished(int(seconds * 1000));
    const double cpu1 = cpuSecondsOf(pid), simCpu1 = cpuSecondsOf(sim.processId());
    const double elapsed = double(wall.nsecsElapsed()) / 1e9;
    stop(window);
    stop(sim);
    if (died || cpu0 < 0 || cpu1 < 0) {
        std::fprintf(stderr, "orbix-downloader ended during the measurement\n");
        return 1;
    }

    const double cpu = cpu1 - cpu0;
    const double ratio = cpu / elapsed;
    std::printf("idle window: %.3f s CPU / %.2f s wall = %.5f (%.3f %% of a core; target under %.1f %%: %s)\n", cpu,
                elapsed, ratio, 100.0 * ratio, 100.0 * kTargetRatio, ratio < kTargetRatio ? "met" : "NOT met");
    std::printf("simulator behind it: %.3f s CPU (%.3f %% of a core)\n", simCpu1 - simCpu0,
                100.0 * (simCpu1 - simCpu0) / elapsed);
    return 0;
}
