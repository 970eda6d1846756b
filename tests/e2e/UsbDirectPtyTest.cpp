// The built orbix-cli through a Lumen III's own USB port, against the real orbix-sim's USB
// interface on a pseudo-terminal: a pseudo-terminal has no USB identity, so --transceiver direct
// names it.
#include "MkFile.h"
#include "support/CliLog.h"
#include "support/CliProcess.h"
#include "support/PtySim.h"
#include "support/QtTestMain.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

#if defined(ORBIX_SIM_EXE) && defined(ORBIX_CLI_EXE)

// The fixture adds nothing to CliHome, which supplies dir, data, home and design() used below.
class UsbDirectPty : public ::testing::Test, protected orbix::test::CliHome {};

TEST_F(UsbDirectPty, DownloadThroughTheNodesOwnUSBPort)
{
    const QString summaryPath = dir.filePath(QStringLiteral("summary.json"));
    orbix::test::PtySim sim;
    ASSERT_TRUE(sim.start(QStringLiteral(ORBIX_SIM_EXE), {QStringLiteral("--scenario"), QStringLiteral("usb-lumen3"),
                                                          QStringLiteral("--summary"), summaryPath}))
        << sim.error().toStdString();

    QProcess p;
    // With --json, the CLI prints its result as a JSON object on the last stdout line, which is
    // read at 241; --yes answers the CLI's questions without waiting for input.
    orbix::test::StartCli(p, QStringLiteral(ORBIX_CLI_EXE),
                          {QStringLiteral("download"), design("Cab_Node 5.bin"), QStringLiteral("--port"), sim.device(),
                           QStringLiteral("--transceiver"), QStringLiteral("direct"), QStringLiteral("--target"),
                           QStringLiteral("5"), QStringLiteral("--yes"), QStringLiteral("--json")},
                          data, home);
    const orbix::test::CliRun r = orbix::test::FinishCli(p);
    // The stderr lines are shown only if the exit code is not 0.
    EXPECT_EQ(r.exitCode, 0) << r.err.join('\n').toStdString();
    ASSERT_FALSE(r.out.isEmpty());
    const QJsonObject json = QJsonDocument::fromJson(r.out.last().toUtf8()).object();
    EXPECT_EQ(json[QStringLiteral("result")].toString(), QStringLiteral("done"));

    // The node restarts a moment after its last answer: give it that time before the summary.
    EXPECT_FALSE(sim.process().waitForFinished(600));
    ASSERT_TRUE(sim.stop());
    const std::optional<QJsonObject> summary = orbix::test::ReadJsonObject(summaryPath);
    ASSERT_TRUE(summary);
    // These are the bytes region 3.0 of node 5 should hold, made by the same generator as the
    // design file; 5 * 16 + 3 is 83, and the length is 4096.
    const QByteArray region = orbix::mkfile::RegionData(5 * 16 + 3, 4096);
    QString hash;
    // If there is no node 5 or no region 3.0 in the summary, hash stays empty and the check at 259
    // fails.
    for (const QJsonValue &n : (*summary)[QStringLiteral("nodes")].toArray()) {
        const QJsonObject node = n.toObject();
        if (node[QStringLiteral("number")].toInt() != 5)
            continue;
        for (const QJsonValue &i : node[QStringLiteral("images")].toArray())
            if (i.toObject()[QStringLiteral("region")].toString() == QLatin1String("3.0"))
                hash = i.toObject()[QStringLiteral("sha256")].toString();
    }
    EXPECT_EQ(hash, orbix::test::Sha256Hex(region));
    const QJsonObject usb = (*summary)[QStringLiteral("usb")].toObject();
    // The summary must show one USB restart during the download.
    EXPECT_EQ(usb[QStringLiteral("restarts")].toInt(), 1);
    // The summary must also record blocks sent through the USB interface.
    EXPECT_FALSE(usb[QStringLiteral("blocks")].toArray().isEmpty());
    // Any violation the simulator noted is printed as JSON when the list is not empty.
    EXPECT_TRUE((*summary)[QStringLiteral("violations")].toArray().isEmpty())
        << QJsonDocument((*summary)[QStringLiteral("violations")].toArray()).toJson().toStdString();
}

#endif

} // namespace
