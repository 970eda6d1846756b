// A download through a modem in real time: the built orbix-cli dials the built orbix-sim's modem
// on a pseudo-terminal (QtSerialDevice with RTS/CTS asked for), the simulated module passes the
// call onto the simulated network, and the node's memory is checked from the summary.
#include "MkFile.h"
#include "support/CliLog.h"
#include "support/CliProcess.h"
#include "support/PtySim.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

#if defined(ORBIX_SIM_EXE) && defined(ORBIX_CLI_EXE)

// Fixture giving the test a pseudo-terminal simulator plus, from CliHome, the temporary `dir`, the
// `data` and `home` folders and `design()` used below.
class ModemPty : public ::testing::Test, protected orbix::test::CliHome {
protected:
    orbix::test::PtySim sim;
};

TEST_F(ModemPty, DownloadThroughTheCallLeavesTheFileInTheNode)
{
    const QString summaryPath = dir.filePath(QStringLiteral("summary.json"));
    // The modem scenario makes the simulator answer as a modem, and `--summary` has it write what
    // the nodes received to `summaryPath`.
    ASSERT_TRUE(sim.start(QStringLiteral(ORBIX_SIM_EXE), {QStringLiteral("--scenario"), QStringLiteral("modem"),
                                                          QStringLiteral("--summary"), summaryPath}))
        << sim.error().toStdString();
    QProcess p;
    // `--log-modem` puts the modem traffic into DLog.wri, which is where the hang-up is checked
    // below; the dialing line that follows shows the phone number with its dash removed.
    orbix::test::StartCli(p, QStringLiteral(ORBIX_CLI_EXE),
                          {QStringLiteral("download"), design("Cab_Node 5.bin"), QStringLiteral("--port"), sim.device(),
                           QStringLiteral("--transceiver"), QStringLiteral("modem"), QStringLiteral("--phone"),
                           QStringLiteral("555-1234"), QStringLiteral("--log-modem"), QStringLiteral("--target"),
                           QStringLiteral("5"), QStringLiteral("--yes")},
                          data, home);
    const orbix::test::CliRun r = orbix::test::FinishCli(p);
    EXPECT_EQ(r.exitCode, 0) << r.out.join('\n').toStdString() << r.err.join('\n').toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("Dialing the remote system 5551234...")))
        << r.out.join('\n').toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("ORBIX Modem Module v 2.10")));
    const QStringList log = orbix::test::LogFileLines(QDir(data).filePath(QStringLiteral("ORBIX/DLog.wri")));
    EXPECT_FALSE(log.filter(QStringLiteral("Modem OUT: ATH0")).isEmpty()) << "the closing step hangs up";

    // The simulator is stopped before its summary is read.
    ASSERT_TRUE(sim.stop());
    const std::optional<QJsonObject> summary = orbix::test::ReadJsonObject(summaryPath);
    ASSERT_TRUE(summary);
    // Expected bytes for region 3.0 of node 5: RegionData with seed 5 * 16 + 3 = 83 and 4096
    // bytes.
    const QByteArray region = orbix::mkfile::RegionData(5 * 16 + 3, 4096);
    bool found = false;
    // Only node 5 is checked; any other nodes in the summary are skipped.
    for (const QJsonValue &n : (*summary)[QStringLiteral("nodes")].toArray()) {
        const QJsonObject node = n.toObject();
        if (node[QStringLiteral("number")].toInt() != 5)
            continue;
        EXPECT_EQ(node[QStringLiteral("downloads")].toInt(), 1);
        for (const QJsonValue &i : node[QStringLiteral("images")].toArray()) {
            const QJsonObject image = i.toObject();
            if (image[QStringLiteral("region")].toString() != QLatin1String("3.0"))
                continue;
            // Set only when a 3.0 image is present, so the test fails if the summary has no image
            // for that region.
            found = true;
            EXPECT_EQ(image[QStringLiteral("sha256")].toString(), orbix::test::Sha256Hex(region));
        }
    }
    EXPECT_TRUE(found);
    // An empty `violations` array means the simulator saw no protocol breaches during the call.
    EXPECT_TRUE((*summary)[QStringLiteral("violations")].toArray().isEmpty());
}

#endif

} // namespace
