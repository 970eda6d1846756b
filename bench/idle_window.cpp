// How much CPU the main window costs while it sits idle: starts the simulated network on a
// pseudo-terminal, starts orbix-downloader offscreen with COM1 bound to it (as scripts/run.sh
// does, with the sample files in a design folder of its own), lets it settle, then reads the
// window's CPU time from /proc over the measured period and prints CPU seconds / wall seconds.
//
//   bench-idle-window [SECONDS]      (default 60)
#include "support/CpuTime.h"
#include "support/PtySim.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

using orbix::test::CpuSecondsOf;

namespace {

constexpr double kTargetRatio = 0.002; // 0.2 % of a core
constexpr int kSettleMs = 3000;        // start-up (Node OS table, first port scan) is not idling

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
    orbix::test::PtySim simulator;
    QProcess &sim = simulator.process();
    sim.setProcessEnvironment(env);
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Its first line names the pseudo-terminal; by then the link is there.
    if (!simulator.start(QStringLiteral(ORBIX_SIM),
                         {QStringLiteral("--scenario"), QStringLiteral("demo"), QStringLiteral("--link"), link},
                         5000) ||
        !QFileInfo::exists(link)) {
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
    const double cpu0 = CpuSecondsOf(pid), simCpu0 = CpuSecondsOf(sim.processId());
    QElapsedTimer wall;
    wall.start();
    const bool died = window.waitForFinished(int(seconds * 1000));
    const double cpu1 = CpuSecondsOf(pid), simCpu1 = CpuSecondsOf(sim.processId());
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
