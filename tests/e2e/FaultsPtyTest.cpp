// The built orbix-cli where things go wrong around it: the simulator on the far end of the
// pseudo-terminal killed in the middle of a transfer, one device opened through two names, our
// own files damaged, and a data folder on a disk with no room left.
#include "MkFile.h"
#include "settings/SmallFileSystem.h"
#include "support/CliLog.h"
#include "support/CliProcess.h"
#include "support/CpuTime.h"
#include "support/FileBytes.h"
#include "support/PtySim.h"
#include "support/QtPrinters.h"
#include "support/QtTestMain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <sys/types.h>
#include <unistd.h>

namespace {

#if defined(ORBIX_SIM_EXE) && defined(ORBIX_CLI_EXE)

using orbix::test::readAll;
using orbix::test::writeAll;

using orbix::test::CliRun;

class FaultsPty : public ::testing::Test, protected orbix::test::CliHome {
protected:
    QString ourFile(const char *name, const QString &dataFolder = {}) const
    {
        return QDir(dataFolder.isEmpty() ? data : dataFolder).filePath(QStringLiteral("ORBIX/") + QLatin1String(name));
    }

    // A Lumen III Design for node 5 long enough that its transfer takes seconds at 57,600 baud.
    QString longDesign()
    {
        orbix::mkfile::Spec spec;
        spec.kind = orbix::mkfile::Kind::Design;
        spec.nodeNumber = 5;
        spec.nodeType = 7;
        spec.regions = {orbix::mkfile::Region::inPhase(3, 0, 16 * 1024)};
        const QString path = design("Long_Node 5.bin");
        QString error;
        EXPECT_TRUE(orbix::mkfile::Write(path, spec, &error)) << error.toStdString();
        return path;
    }

    QString startSim(orbix::test::PtySim &sim, const QStringList &extra = {})
    {
        EXPECT_TRUE(sim.start(QStringLiteral(ORBIX_SIM_EXE), QStringList{"--scenario", "invalidated"} + extra))
            << sim.error().toStdString();
        return sim.device();
    }

    void startCli(QProcess &p, const QStringList &arguments, const QString &dataFolder = {})
    {
        orbix::test::StartCli(p, QStringLiteral(ORBIX_CLI_EXE), arguments, dataFolder.isEmpty() ? data : dataFolder,
                              home);
    }

    // Reads orbix-cli's output line by line as it comes, up to a line `until` says to stop at
    // (or the end of the run); false when it ran for 60 s without that.
    bool readLines(QProcess &p, QStringList &out, const std::function<bool(const QString &)> &until)
    {
        QElapsedTimer limit;
        limit.start();
        while (limit.elapsed() < 60000) {
            while (p.canReadLine()) {
                out << QString::fromLocal8Bit(p.readLine()).chopped(1);
                if (until(out.last()))
                    return true;
            }
            if (p.state() == QProcess::NotRunning)
                return false;
            p.waitForReadyRead(20);
        }
        return false;
    }

    CliRun finish(QProcess &p, QStringList out = {}) { return orbix::test::FinishCli(p, std::move(out), 60000); }

    CliRun cli(const QStringList &arguments, const QString &dataFolder = {})
    {
        QProcess p;
        startCli(p, arguments, dataFolder);
        return finish(p);
    }
};

// The far end goes away in the middle of a transfer: the download ends at once with the lost
// port, not after the transfer's waits have run out and not with talk of lost data; nothing
// spins meanwhile; the run fails.
TEST_F(FaultsPty, SimulatorKilledMidTransferIsALostPort)
{
    const QString file = longDesign();
    orbix::test::PtySim sim;
    const QString pty = startSim(sim);
    QProcess p;
    startCli(p, {"download", file, "--port", pty, "--target", "5", "--yes", "--json"});
    p.setReadChannel(QProcess::StandardError); // with --json the message lines go to stderr
    QStringList out;
    ASSERT_TRUE(readLines(p, out, [](const QString &l) {
        return l == QLatin1String("Beginning node data transfer...");
    })) << out.join('\n').toStdString();
    // Well into the transfer.
    QElapsedTimer into;
    into.start();
    while (into.elapsed() < 400 && p.state() == QProcess::Running)
        p.waitForReadyRead(20);
    ASSERT_EQ(p.state(), QProcess::Running) << "the transfer ended before the simulator went";

    const double cpuBefore = orbix::test::CpuSecondsOf(p.processId());
    ASSERT_GE(cpuBefore, 0.0);
    QElapsedTimer sinceKill;
    ::kill(pid_t(sim.process().processId()), SIGKILL);
    sinceKill.start();
    double cpuAfter = cpuBefore;
    ASSERT_TRUE(readLines(p, out, [&](const QString &l) {
        if (const double cpu = orbix::test::CpuSecondsOf(p.processId()); cpu >= 0.0)
            cpuAfter = cpu;
        return l == QLatin1String("COM Port access has been lost!  Download aborted.");
    })) << out.join('\n').toStdString();
    const qint64 took = sinceKill.elapsed();
    EXPECT_LT(took, 1000) << "milliseconds from the kill to the end of the transfer";
    EXPECT_LT(cpuAfter - cpuBefore, 0.25) << "CPU seconds over " << took << " ms of waiting";

    const CliRun r = finish(p);
    const QStringList shown = out + r.err;
    EXPECT_EQ(r.exitCode, 1) << shown.join('\n').toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral(">> Data loss detected!")));
    const qsizetype done = shown.indexOf(QStringLiteral("Done."));
    ASSERT_GE(done, 1) << shown.join('\n').toStdString();
    EXPECT_EQ(shown[done - 1], QStringLiteral("Download failed: COM Port access has been lost!  Download aborted."));
    ASSERT_EQ(r.out.size(), 1) << "stdout holds the JSON object alone";
    const QJsonObject json = QJsonDocument::fromJson(r.out.last().toUtf8()).object();
    EXPECT_EQ(json[QStringLiteral("result")].toString(), QStringLiteral("failed"));
    EXPECT_EQ(json[QStringLiteral("errorNumber")].toString(), QStringLiteral("0x80040103"));
    const QStringList log = orbix::test::LogFileLines(ourFile("DLog.wri"));
    // Said once (the failure line after it quotes it).
    EXPECT_EQ(log.filter(QStringLiteral("User Message: COM Port access has been lost!  Download aborted.")).size(), 1);
    EXPECT_EQ(log.filter(QStringLiteral("!Error: COM Port ")).filter(QStringLiteral(" has been lost: ")).size(), 1);
}

// One device, two names (the simulator's device and a link to it): while one orbix-cli holds it,
// another cannot open it through the other name, and the first download goes through untouched.
TEST_F(FaultsPty, OneDeviceHasOneLockWhateverItsName)
{
    const QString file = longDesign();
    const QString link = dir.filePath(QStringLiteral("orbix-link"));
    orbix::test::PtySim sim;
    const QString pty = startSim(sim, {"--link", link});
    ASSERT_EQ(QFileInfo(link).canonicalFilePath(), QFileInfo(pty).canonicalFilePath());

    QProcess first;
    startCli(first, {"download", file, "--port", pty, "--target", "5", "--yes"});
    QStringList out;
    ASSERT_TRUE(readLines(first, out, [](const QString &l) {
        return l == QLatin1String("Beginning node data transfer...");
    })) << out.join('\n').toStdString();

    const QString otherData = dir.filePath(QStringLiteral("other"));
    const CliRun second = cli({"download", file, "--port", link, "--target", "5", "--yes"}, otherData);
    EXPECT_EQ(second.exitCode, 4) << second.out.join('\n').toStdString();
    EXPECT_TRUE(second.out.contains(QStringLiteral("Unable to open comm port!")))
        << second.out.join('\n').toStdString();
    // The port is named as the user named it, and the other program's hold is what stopped it.
    EXPECT_EQ(
        second.err
            .filter(QRegularExpression(QStringLiteral("^orbix-cli: COM\\d+ \\(") + QRegularExpression::escape(link) +
                                       QStringLiteral("\\) could not be opened: another program is using it")))
            .size(),
        1)
        << second.err.join('\n').toStdString();

    const CliRun r = finish(first, out);
    EXPECT_EQ(r.exitCode, 0) << r.out.join('\n').toStdString();
}

// A damaged settings file and a damaged Node OS store are kept aside and logged, and the user of
// orbix-cli reads so on stderr, once: the next run, finding the same damage kept already, or the
// store written again, says nothing more.
TEST_F(FaultsPty, DamagedFilesAreToldOnceOnStderr)
{
    ASSERT_EQ(cli({"info", design("Cab_Node 5.bin")}).exitCode, 0);
    const QString settings = ourFile("Download Settings.res");
    const QString store = ourFile("DL File Resources.res");
    QByteArray garbage(2 << 20, '\0');
    for (qsizetype i = 0; i < garbage.size(); ++i)
        garbage[i] = char((i * 7919 + (i >> 8)) & 0xFF);
    writeAll(settings, garbage);
    const QByteArray storeBytes = readAll(store);
    writeAll(store, storeBytes.left(storeBytes.size() / 2));

    const QString settingsTold = "orbix-cli: The settings file \"" + settings +
                                 "\" could not be read whole; the settings it did not hold take their defaults. The "
                                 "file is kept as \"" +
                                 settings + ".bad\".";
    const CliRun ports = cli({"ports"});
    EXPECT_EQ(ports.exitCode, 0);
    EXPECT_EQ(ports.err, QStringList{settingsTold});

    const CliRun info = cli({"info", design("Cab_Node 5.bin")});
    EXPECT_EQ(info.exitCode, 0);
    ASSERT_EQ(info.err.size(), 1) << info.err.join('\n').toStdString();
    EXPECT_TRUE(info.err[0].startsWith("orbix-cli: The Node OS store \"" + store + "\" could not be read whole; "))
        << info.err[0].toStdString();
    EXPECT_TRUE(info.err[0].endsWith(" The file is kept as \"" + store + ".bad\".")) << info.err[0].toStdString();
    EXPECT_EQ(readAll(store + ".bad"), storeBytes.left(storeBytes.size() / 2));
    EXPECT_EQ(readAll(settings + ".bad"), garbage);

    EXPECT_TRUE(cli({"ports"}).err.isEmpty());
    EXPECT_TRUE(cli({"info", design("Cab_Node 5.bin")}).err.isEmpty());
}

// The data folder on a disk with no room left: a start that changes nothing writes nothing, and
// one that must save the Node OS store leaves the file as it was and says so.
TEST_F(FaultsPty, FullDiskLeavesTheStoreAsItWas)
{
    orbix::test::SmallFileSystem disk;
    if (!disk.mounted())
        GTEST_SKIP() << disk.why().toStdString();
    const QString full = disk.path();
    ASSERT_EQ(cli({"info", design("Cab_Node 5.bin")}, full).exitCode, 0);
    const QString store = ourFile("DL File Resources.res", full);
    const QByteArray before = readAll(store);
    ASSERT_FALSE(before.isEmpty());
    ASSERT_TRUE(disk.fill());

    const CliRun plain = cli({"info", design("Cab_Node 5.bin")}, full);
    EXPECT_EQ(plain.exitCode, 0);
    EXPECT_TRUE(plain.err.isEmpty()) << plain.err.join('\n').toStdString();
    EXPECT_EQ(readAll(store), before);

    // The Lumen III Node OS file has been replaced by a newer one: the store has to change.
    ASSERT_TRUE(QFile::rename(design("ox7231.bin"), design("ox7231v5.bin")));
    const CliRun changed = cli({"info", design("Cab_Node 5.bin")}, full);
    EXPECT_EQ(changed.exitCode, 0);
    EXPECT_EQ(changed.err,
              QStringList{"orbix-cli: The Node OS store \"" + store + "\" could not be saved (" +
                          QString::fromLocal8Bit(std::strerror(ENOSPC)) + "); what this start found is not kept."});
    EXPECT_EQ(readAll(store), before);
    EXPECT_EQ(disk.entries(QDir(full).filePath(QStringLiteral("ORBIX"))).filter(QStringLiteral("DL File Resources")),
              QStringList{"DL File Resources.res"})
        << "nothing half written is left";
}

#endif

} // namespace
