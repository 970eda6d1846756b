// orbix-cli station as a production line runs it: the built orbix-cli programs a vehicle on each
// of several ports at once, each port in a process of its own against the real orbix-sim on a
// pseudo-terminal, each with a log of its own. One port leads nowhere and fails alone.
#include "MkFile.h"
#include "support/CliLog.h"
#include "support/CliProcess.h"
#include "support/FileBytes.h"
#include "support/PtySim.h"
#include "support/QtPrinters.h"
#include "support/QtTestMain.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>

namespace {

#if defined(ORBIX_SIM_EXE) && defined(ORBIX_CLI_EXE)

using orbix::test::CliRun;

class StationPty : public ::testing::Test, protected orbix::test::CliHome {
protected:
    QString startSim(orbix::test::PtySim &sim, const QString &summary)
    {
        EXPECT_TRUE(
            sim.start(QStringLiteral(ORBIX_SIM_EXE), {QStringLiteral("--scenario"), QStringLiteral("invalidated"),
                                                      QStringLiteral("--summary"), summary}))
            << sim.error().toStdString();
        return sim.device();
    }
    QString logOf(int com) const { return QDir(data).filePath(QStringLiteral("ORBIX/DLog COM%1.wri").arg(com)); }
};

TEST_F(StationPty, TwoVehiclesAtOnceAndAPortThatFailsAlone)
{
    // The "vehicle" of the invalidated scenario: its Lumen III, waiting at 99 for Cab_Node 5.bin.
    const QString cab = dir.filePath(QStringLiteral("Cab"));
    QDir().mkpath(cab);
    ASSERT_TRUE(QFile::copy(design("Cab_Node 5.bin"), QDir(cab).filePath(QStringLiteral("Cab_Node 5.bin"))));
    orbix::test::PtySim first, second;
    const QString summary1 = dir.filePath(QStringLiteral("summary1.json"));
    const QString summary2 = dir.filePath(QStringLiteral("summary2.json"));
    const QString pty1 = startSim(first, summary1);
    const QString pty2 = startSim(second, summary2);
    const QString nowhere = dir.filePath(QStringLiteral("no-such-port"));

    QProcess p;
    orbix::test::StartCli(p, QStringLiteral(ORBIX_CLI_EXE),
                          {QStringLiteral("station"), QStringLiteral("--port"), QStringLiteral("COM1=") + pty1,
                           QStringLiteral("--port"), QStringLiteral("COM2=") + pty2, QStringLiteral("--port"),
                           QStringLiteral("COM3=") + nowhere, QStringLiteral("--system"), cab, QStringLiteral("--yes"),
                           QStringLiteral("--json")},
                          data, home);
    const CliRun r = orbix::test::FinishCli(p);
    const std::string shown = (r.out + QStringList{"--- stderr ---"} + r.err).join('\n').toStdString();
    EXPECT_EQ(r.exitCode, 4) << shown;

    ASSERT_FALSE(r.out.isEmpty());
    const QJsonObject json = QJsonDocument::fromJson(r.out.last().toUtf8()).object();
    EXPECT_EQ(json[QStringLiteral("exitStatus")].toInt(), 4);
    const QJsonArray ports = json[QStringLiteral("ports")].toArray();
    ASSERT_EQ(ports.size(), 3) << shown;
    for (int i : {0, 1}) {
        const QJsonObject port = ports[i].toObject();
        EXPECT_EQ(port[QStringLiteral("port")].toString(), QStringLiteral("COM%1").arg(i + 1));
        EXPECT_EQ(port[QStringLiteral("exitStatus")].toInt(), 0) << shown;
        EXPECT_EQ(port[QStringLiteral("log")].toString(), logOf(i + 1));
        const QJsonArray results = port[QStringLiteral("run")].toObject()[QStringLiteral("results")].toArray();
        ASSERT_EQ(results.size(), 1) << shown;
        EXPECT_EQ(results[0].toObject()[QStringLiteral("node")].toInt(), 5);
        EXPECT_EQ(results[0].toObject()[QStringLiteral("result")].toString(), QStringLiteral("done"));
    }
    const QJsonObject failed = ports[2].toObject();
    EXPECT_EQ(failed[QStringLiteral("exitStatus")].toInt(), 4);
    EXPECT_TRUE(failed[QStringLiteral("run")].toObject()[QStringLiteral("error")].toString().startsWith(
        QStringLiteral("COM3 could not be opened")))
        << shown;

    // One table for the station: a row per node of each port, the failed port in one row.
    const qsizetype table = r.out.indexOf(QStringLiteral("Station results:"));
    ASSERT_GE(table, 0) << shown;
    const QStringList rows = r.out.mid(table + 2, 3);
    EXPECT_TRUE(rows[0].startsWith(QStringLiteral("  COM1  5     Lumen III"))) << shown;
    EXPECT_TRUE(rows[0].endsWith(QStringLiteral("  done"))) << shown;
    EXPECT_TRUE(rows[1].startsWith(QStringLiteral("  COM2  5     Lumen III"))) << shown;
    EXPECT_TRUE(rows[2].startsWith(QStringLiteral("  COM3")) &&
                rows[2].contains(QStringLiteral("failed: COM3 could not be opened")))
        << shown;
    // Without a terminal, each port's result is a line of its own on stderr.
    EXPECT_TRUE(r.err.contains(QStringLiteral("COM1: node 5 (1/1): done"))) << shown;

    // Each port kept its own log; the download log of single downloads was not written.
    for (int com : {1, 2, 3}) {
        const QStringList log = orbix::test::LogFileLines(logOf(com));
        EXPECT_FALSE(log.isEmpty()) << com;
        for (int other : {1, 2, 3})
            EXPECT_EQ(log.filter(QStringLiteral("COM Port %1 ").arg(other)).isEmpty(), other != com)
                << "DLog COM" << com << ".wri names COM Port " << other;
    }
    EXPECT_FALSE(QFile::exists(QDir(data).filePath(QStringLiteral("ORBIX/DLog.wri"))));
    // The port that did not open says why, as a single download's log does.
    const QStringList failedLog = orbix::test::LogFileLines(logOf(3));
    EXPECT_FALSE(failedLog.filter(QStringLiteral("!Error: COM Port 3 unable to open.")).isEmpty());
    EXPECT_FALSE(failedLog.filter(QStringLiteral("Note: The system reports: ")).isEmpty())
        << failedLog.join('\n').toStdString();

    // Both vehicles hold the Design.
    EXPECT_FALSE(first.process().waitForFinished(600)); // the nodes restart before the summary
    ASSERT_TRUE(first.stop());
    ASSERT_TRUE(second.stop());
    const QByteArray region = orbix::test::regionBytes(design("Cab_Node 5.bin"), 0);
    for (const QString &path : {summary1, summary2}) {
        const std::optional<QJsonObject> summary = orbix::test::ReadJsonObject(path);
        ASSERT_TRUE(summary) << path.toStdString();
        const QJsonObject node = (*summary)[QStringLiteral("nodes")].toArray()[0].toObject();
        EXPECT_EQ(node[QStringLiteral("downloads")].toInt(), 1) << path.toStdString();
        const QJsonObject image = node[QStringLiteral("images")].toArray()[0].toObject();
        EXPECT_EQ(image[QStringLiteral("sha256")].toString(), orbix::test::Sha256Hex(region)) << path.toStdString();
    }
}

#endif

} // namespace
