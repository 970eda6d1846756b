// The built orbix-cli, run as a user or a production script runs it (no terminal), against the
// real orbix-sim on a pseudo-terminal: exit status, the lines on stdout, the explanation on
// stderr, the lines of "DLog.wri" and, for a success, the node's memory image from the
// simulator's summary.
#include "MkFile.h"
#include "support/CliLog.h"
#include "support/CliProcess.h"
#include "support/EarlySamples.h"
#include "support/PtySim.h"
#include "support/QtPrinters.h"
#include "support/QtTestMain.h"

#include "buildconfig.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

#if defined(ORBIX_SIM_EXE) && defined(ORBIX_CLI_EXE)

using orbix::test::CliRun;

// dir, data, home, designs and design() come from CliHome; each test starts the simulator on a
// named scenario, runs the CLI against its device, then reads the log and the simulator's summary.
class CliPty : public ::testing::Test, protected orbix::test::CliHome {
protected:
    // Starts orbix-sim on a scenario and returns the device it serves.
    QString startSim(const QString &scenario)
    {
        // The simulator writes its summary to this file when it stops, and stopSim reads it back.
        summaryPath = dir.filePath(QStringLiteral("summary.json"));
        EXPECT_TRUE(sim.start(QStringLiteral(ORBIX_SIM_EXE),
                              {QStringLiteral("--scenario"), scenario, QStringLiteral("--summary"), summaryPath}))
            << sim.error().toStdString();
        // The pseudo-terminal device the simulator serves, passed to the CLI as --port.
        return sim.device();
    }

    // A missing or unreadable summary fails the test and yields an empty object, so later lookups
    // find no nodes.
    QJsonObject stopSim()
    {
        EXPECT_TRUE(sim.stop());
        const std::optional<QJsonObject> summary = orbix::test::ReadJsonObject(summaryPath);
        EXPECT_TRUE(summary);
        return summary.value_or(QJsonObject());
    }

    // Runs orbix-cli with the test's data and home directories and waits for it to end, returning
    // its exit code and its stdout and stderr lines.
    CliRun cli(const QStringList &arguments)
    {
        QProcess p;
        orbix::test::StartCli(p, QStringLiteral(ORBIX_CLI_EXE), arguments, data, home);
        return orbix::test::FinishCli(p);
    }

    QStringList logLines() const
    {
        // Only lines shaped like "[12:34:56] text" change: '[' at index 0 and ']' at index 9, so
        // "[hh:mm:ss]" replaces the first ten characters and the text from index 10 on is kept;
        // the size check leaves shorter lines alone.
        QStringList lines = orbix::test::LogFileLines(QDir(data).filePath(QStringLiteral("ORBIX/DLog.wri")));
        // Timestamps differ from run to run.
        for (QString &l : lines)
            if (l.size() > 11 && l.startsWith(QLatin1Char('[')) && l[9] == QLatin1Char(']'))
                l = QStringLiteral("[hh:mm:ss]") + l.mid(10);
        return lines;
    }

    QString summaryPath;
    orbix::test::PtySim sim;
};

TEST_F(CliPty, DownloadLeavesTheFileInTheNode)
{
    const QString pty = startSim(QStringLiteral("invalidated"));
    // --yes answers every question and --json makes stdout carry one JSON line.
    const CliRun r =
        cli({QStringLiteral("download"), design("Cab_Node 5.bin"), QStringLiteral("--port"), pty,
             QStringLiteral("--target"), QStringLiteral("5"), QStringLiteral("--yes"), QStringLiteral("--json")});
    EXPECT_EQ(r.exitCode, 0) << r.err.join('\n').toStdString();
    // stdout holds the JSON object alone; the message lines went to stderr.
    ASSERT_EQ(r.out.size(), 1) << r.out.join('\n').toStdString();
    const QStringList &shown = r.err;
    ASSERT_GE(shown.size(), 6);
    // Only the first 34 characters are compared; the rest of the line varies with the file.
    EXPECT_EQ(shown[0].left(34), QStringLiteral("Selected design file was compiled "));
    EXPECT_EQ(shown.mid(1, 4), (QStringList{"File is a ORBIX 2000 design, compiled by Circuit Composer v6.2.14",
                                            "File is a Lumen III design file.", "Lumen III OS ox7231.bin: version 4.03",
                                            "Begin Download..."}));
    EXPECT_TRUE(shown.contains(QStringLiteral("Beginning node data transfer...")));
    // On stderr the log path has the platform's native separators, while the JSON "log" field
    // below holds the path as built.
    EXPECT_EQ(shown.mid(shown.size() - 3),
              (QStringList{"Closing port connection...", "Done.",
                           "Log: " + QDir::toNativeSeparators(QDir(data).filePath(QStringLiteral("ORBIX/DLog.wri")))}));
    const QJsonObject json = QJsonDocument::fromJson(r.out.last().toUtf8()).object();
    EXPECT_EQ(json[QStringLiteral("result")].toString(), QStringLiteral("done"));
    EXPECT_EQ(json[QStringLiteral("exitStatus")].toInt(), 0);
    EXPECT_EQ(json[QStringLiteral("errorCode")].toInt(), 0);
    EXPECT_TRUE(json[QStringLiteral("errorNumber")].isNull());
    EXPECT_EQ(json[QStringLiteral("node")].toInt(), 5);
    EXPECT_EQ(json[QStringLiteral("nodeType")].toString(), QStringLiteral("Lumen III"));
    EXPECT_EQ(json[QStringLiteral("versions")].toObject()[QStringLiteral("bootloader")].toString(),
              QStringLiteral("3.2"));
    // More than the 4096 bytes of the region alone.
    EXPECT_GT(json[QStringLiteral("bytesSent")].toDouble(), 4096);
    EXPECT_EQ(json[QStringLiteral("log")].toString(), QDir(data).filePath(QStringLiteral("ORBIX/DLog.wri")));
    // The date/time question is shown with the answer that --yes gave.
    const qsizetype asked = shown.indexOf(QStringLiteral("--- Set Node Date/Time ---"));
    ASSERT_GE(asked, 0);
    EXPECT_EQ(shown.mid(asked, 3),
              (QStringList{"--- Set Node Date/Time ---", "Would you like to set this node's Date and Time?",
                           "Answer: Yes (--yes)"}));

    const QStringList log = logLines();
    ASSERT_GE(log.size(), 10);
    EXPECT_EQ(log[0], QStringLiteral("*** ARVENT ORBIX DOWNLOADER v6 LOGFILE ***"));
    EXPECT_EQ(log.mid(3, 5),
              (QStringList{"Selected Design File:", QStringLiteral("  ") + design("Cab_Node 5.bin"),
                           "Target Node Type:", "  Lumen III", "[hh:mm:ss] User Message: Begin Download..."}));
    // Exactly one line names the serial transceiver.
    EXPECT_EQ(log.filter(QStringLiteral("  Transceiver: Serial Port ")).size(), 1);
    EXPECT_EQ(log.mid(log.size() - 3), (QStringList{"", "End of download.", "[hh:mm:ss] User Message: Done."}));

    // The node holds exactly the Design's region. It restarts 0.2 s after its last answer: give
    // it that time before the summary is written.
    EXPECT_FALSE(sim.process().waitForFinished(600));
    const QJsonObject summary = stopSim();
    // The bytes the node should hold; the image's sha256 must match their hash.
    const QByteArray region = orbix::mkfile::RegionData(5 * 16 + 3, 4096);
    bool found = false;
    // Only node 5's region "3.0" is checked; found makes the test fail if no such image is listed.
    for (const QJsonValue &n : summary[QStringLiteral("nodes")].toArray()) {
        const QJsonObject node = n.toObject();
        if (node[QStringLiteral("number")].toInt() != 5)
            continue;
        EXPECT_EQ(node[QStringLiteral("downloads")].toInt(), 1);
        for (const QJsonValue &i : node[QStringLiteral("images")].toArray()) {
            const QJsonObject image = i.toObject();
            if (image[QStringLiteral("region")].toString() != QLatin1String("3.0"))
                continue;
            found = true;
            EXPECT_EQ(image[QStringLiteral("length")].toInt(), 4096);
            EXPECT_EQ(image[QStringLiteral("sha256")].toString(), orbix::test::Sha256Hex(region));
        }
    }
    EXPECT_TRUE(found) << QJsonDocument(summary).toJson().toStdString();
    // The simulator recorded no protocol violations during the run.
    EXPECT_TRUE(summary[QStringLiteral("violations")].toArray().isEmpty());
}

TEST_F(CliPty, NoNetworkIsExplained)
{
    // With no nodes on the network and no --json, the message lines go to stdout and the
    // explanation box to stderr.
    const QString pty = startSim(QStringLiteral("empty"));
    const CliRun r = cli({QStringLiteral("download"), design("Cab_Node 5.bin"), QStringLiteral("--port"), pty,
                          QStringLiteral("--target"), QStringLiteral("5")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.contains(QStringLiteral("No live system or invalidated node was detected.  Cannot continue.")))
        << r.out.join('\n').toStdString();
    const QString failed =
        QStringLiteral("Download failed: No live system or invalidated node was detected.  Cannot continue.");
    // The failure line comes between the port closing and "Done.".
    EXPECT_EQ(r.out.mid(r.out.size() - 3), (QStringList{"Closing port connection...", failed, "Done."}));
    EXPECT_EQ(r.err,
              (QStringList{"--- ORBIX Downloader ---",
                           "Successful communication was established through the comm port to the Serial "
                           "Transceiver, but no vehicle network was detected.",
                           "",
                           "Please make sure the Transceiver is correctly connected to a ORBIX network in a "
                           "vehicle with the battery power ON.  Then recycle power to the Transceiver and try "
                           "the download again.",
                           "Log: " + QDir::toNativeSeparators(QDir(data).filePath(QStringLiteral("ORBIX/DLog.wri")))}));
    const QStringList log = logLines();
    EXPECT_TRUE(log.contains(
        QStringLiteral("[hh:mm:ss] User Message: No live system or invalidated node was detected.  Cannot continue.")));
    EXPECT_EQ(log.mid(log.size() - 4), (QStringList{"", "End of download.", "[hh:mm:ss] User Message: " + failed,
                                                    "[hh:mm:ss] User Message: Done."}));
}

TEST_F(CliPty, DuplicateNodeIsExplained)
{
    // Two nodes answer as node 1, so the download stops with error code 11.
    const QString pty = startSim(QStringLiteral("duplicate-node"));
    const CliRun r = cli({QStringLiteral("download"), design("Demo_Node 1.bin"), QStringLiteral("--port"), pty,
                          QStringLiteral("--target"), QStringLiteral("1"), QStringLiteral("--json")});
    EXPECT_EQ(r.exitCode, 1);
    // With --json the message lines and the box go to stderr; stdout holds the object alone.
    ASSERT_EQ(r.out.size(), 1) << r.out.join('\n').toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("Error: Multiple live nodes detected: Node 1")))
        << r.err.join('\n').toStdString();
    // The last seven stderr lines: the failure, "Done.", then the box that explains it and the
    // log's path.
    EXPECT_EQ(r.err.mid(r.err.size() - 7),
              (QStringList{"Download failed: Multiple live nodes detected: Node 1", "Done.", "--- ORBIX Downloader ---",
                           "There are multiple live nodes on the vehicle network with the same ID as the node "
                           "you are targeting.",
                           "",
                           "Please remove one of the duplicate nodes from the vehicle network before re-trying "
                           "the download.",
                           "Log: " + QDir::toNativeSeparators(QDir(data).filePath(QStringLiteral("ORBIX/DLog.wri")))}));
    const QJsonObject json = QJsonDocument::fromJson(r.out.last().toUtf8()).object();
    EXPECT_EQ(json[QStringLiteral("result")].toString(), QStringLiteral("failed"));
    EXPECT_EQ(json[QStringLiteral("exitStatus")].toInt(), 1);
    EXPECT_EQ(json[QStringLiteral("errorCode")].toInt(), 11);
    const QStringList log = logLines();
    EXPECT_TRUE(log.contains(QStringLiteral("[hh:mm:ss] User Message: Error: Multiple live nodes detected: Node 1")));
    EXPECT_EQ(log.mid(log.size() - 4),
              (QStringList{"", "End of download.",
                           "[hh:mm:ss] User Message: Download failed: Multiple live nodes detected: Node 1",
                           "[hh:mm:ss] User Message: Done."}));
}

// A question in the middle of a download, with no terminal to ask it on and neither --yes nor
// --no: the run ends there with the hint, the port is closed and the log says so. Nobody
// cancelled, so no cancel is claimed, and nothing is printed after the hint but the log's path.
TEST_F(CliPty, QuestionWithoutTerminalEndsTheRun)
{
    // Node 3 runs Node OS 1.15; this Design wants 1.20 for all its features, and the computer has
    // only 1.15 too: the user is asked whether to go on anyway.
    orbix::mkfile::Spec spec;
    // A Design for node 3 that runs on Node OS 1.10 or later but needs 1.20 for all its features;
    // node 3's 1.15 lies between, which raises the question.
    spec.kind = orbix::mkfile::Kind::Design;
    spec.nodeNumber = 3;
    spec.nodeType = 10;
    spec.minOSMajor = 1;
    spec.minOSMinor = 10;
    spec.fullOSMajor = 1;
    spec.fullOSMinor = 20;
    QString error;
    // The Design file is written into the designs directory before the simulator starts.
    ASSERT_TRUE(orbix::mkfile::Write(design("Newer_Node 3.bin"), spec, &error)) << error.toStdString();

    const QString pty = startSim(QStringLiteral("live"));
    const CliRun r = cli({QStringLiteral("download"), design("Newer_Node 3.bin"), QStringLiteral("--port"), pty,
                          QStringLiteral("--target"), QStringLiteral("3")});
    // Exit status 5 marks the unanswered question, with no cancel claimed.
    EXPECT_EQ(r.exitCode, 5);
    ASSERT_GE(r.out.size(), 1);
    // stdout ends with the live OS version line, where the question stopped the run.
    EXPECT_EQ(r.out.last(), QStringLiteral("Live Node OS version 1.15"));
    EXPECT_EQ(r.err,
              (QStringList{"--- ORBIX Downloader ---",
                           "In order for all of the features used in this Design to function correctly on this Node, "
                           "you will be required to update the Node OS file to version 1.20 or greater.",
                           "", "You may download the latest version of ox7030.bin at " ORBIX_SUPPORT_URL ".", "",
                           "Would you like to continue downloading, even though the node may not function correctly?",
                           "Click 'Yes' to continue downloading anyway.  Certain features may not be available.",
                           "Click 'No' to cancel the download and obtain the correct Node OS file (recommended).",
                           "orbix-cli: this question needs an answer and there is no terminal to ask it on; run "
                           "again with --yes (the choice that goes on with the download) or --no (the other "
                           "choice).",
                           "Log: " + QDir::toNativeSeparators(QDir(data).filePath(QStringLiteral("ORBIX/DLog.wri")))}));
    const QStringList log = logLines();
    EXPECT_EQ(log.mid(log.size() - 7),
              (QStringList{"[hh:mm:ss] User Message: Live Node OS version 1.15",
                           "[hh:mm:ss] Note: A question could not be asked (no terminal, no --yes or --no): the "
                           "download stops.",
                           "[hh:mm:ss] User has chosen to cancel download due to OS version incompatibility.",
                           "[hh:mm:ss] User Message: Closing port connection...", "", "End of download.",
                           "[hh:mm:ss] User Message: Done."}));
    // The node was not touched: it is still live with its program.
    const QJsonObject summary = stopSim();
    // No node in the summary was downloaded.
    for (const QJsonValue &n : summary[QStringLiteral("nodes")].toArray())
        EXPECT_EQ(n.toObject()[QStringLiteral("downloads")].toInt(), 0);
}

// A live node invalidated from the command line: it drops its program and its bootloader waits
// at 99, where the next invalidation on the same network finds it. (The simulated live nodes keep
// quiet while that bootloader stays mounted, so node 3 is not heard then.)
TEST_F(CliPty, InvalidateLeavesTheNodeWaitingAt99)
{
    const QString pty = startSim(QStringLiteral("live"));
    // --yes answers the "are you sure" question; stdout carries only the JSON.
    const CliRun r = cli({QStringLiteral("invalidate"), QStringLiteral("--port"), pty, QStringLiteral("--target"),
                          QStringLiteral("2"), QStringLiteral("--yes"), QStringLiteral("--json")});
    EXPECT_EQ(r.exitCode, 0) << r.err.join('\n').toStdString();
    // With --json the procedure's messages go to stderr; stdout holds the object alone.
    ASSERT_EQ(r.out.size(), 1) << r.out.join('\n').toStdString();
    EXPECT_EQ(r.err,
              (QStringList{"--- Invalidate Node ---", "Are you sure you want to invalidate Node 2?",
                           "Answer: Yes (--yes)", "Opening port...", "Attempting to initialize Transceiver...",
                           "Serial Transceiver has been initialized.", "Searching for Node 2...", "Mounting Node 2...",
                           "Detecting node type...", "Checking for other bootloaders...", "Invalidating Node 2...",
                           "Node 2 successfully invalidated.",
                           "Log: " + QDir::toNativeSeparators(QDir(data).filePath(QStringLiteral("ORBIX/DLog.wri")))}));
    const QJsonObject json = QJsonDocument::fromJson(r.out.last().toUtf8()).object();
    EXPECT_EQ(json[QStringLiteral("result")].toString(), QStringLiteral("invalidated"));
    EXPECT_EQ(json[QStringLiteral("exitStatus")].toInt(), 0);
    EXPECT_EQ(json[QStringLiteral("nodeType")].toString(), QStringLiteral("Compact 16"));
    EXPECT_TRUE(json[QStringLiteral("invalidateSent")].toBool());

    // The second invalidation targets node 3 and finds only node 2's waiting bootloader, so it
    // fails with exit status 1.
    const CliRun again = cli({QStringLiteral("invalidate"), QStringLiteral("--port"), pty, QStringLiteral("--target"),
                              QStringLiteral("3"), QStringLiteral("--yes")});
    EXPECT_EQ(again.exitCode, 1);
    ASSERT_FALSE(again.out.isEmpty());
    EXPECT_EQ(again.out.last(), QStringLiteral("Node 3 was not detected in the system.  However, there is an "
                                               "invalidated Compact 16 node already in the system."));

    const QJsonObject summary = stopSim();
    bool found = false;
    // Only node 2 is invalidated and in bootloader mode; every other node is still live, and found
    // proves node 2 was listed.
    for (const QJsonValue &n : summary[QStringLiteral("nodes")].toArray()) {
        const QJsonObject node = n.toObject();
        const bool target = node[QStringLiteral("number")].toInt() == 2;
        found = found || target;
        EXPECT_EQ(node[QStringLiteral("invalidated")].toBool(), target) << node[QStringLiteral("number")].toInt();
        EXPECT_EQ(node[QStringLiteral("mode")].toString(),
                  target ? QStringLiteral("bootloader") : QStringLiteral("live"));
    }
    EXPECT_TRUE(found);
    EXPECT_TRUE(summary[QStringLiteral("violations")].toArray().isEmpty());
}

// A first-generation bootloader over the real serial path: an early-format Design and its
// early-format Node OS (the node has none left), each region opened with its first frame's
// number and no "prepare for a new region" prompt.
TEST_F(CliPty, FirstGenerationBootloaderTakesAnEarlyDesignAndItsNodeOS)
{
    QString error;
    // Writes the early-format Design and Node OS files into the designs directory.
    ASSERT_TRUE(orbix::test::WriteEarlySamples(designs, &error)) << error.toStdString();

    const QString pty = startSim(QStringLiteral("old-bootloader"));
    const CliRun r =
        cli({QStringLiteral("download"), design("Old_Node 4.bin"), QStringLiteral("--port"), pty,
             QStringLiteral("--target"), QStringLiteral("4"), QStringLiteral("--yes"), QStringLiteral("--json")});
    EXPECT_EQ(r.exitCode, 0) << r.out.join('\n').toStdString() << r.err.join('\n').toStdString();
    const QJsonObject json = QJsonDocument::fromJson(r.out.last().toUtf8()).object();
    EXPECT_EQ(json[QStringLiteral("result")].toString(), QStringLiteral("done"));
    const QStringList log = logLines();
    // The 300 ms first-frame delay line appears exactly twice in the log.
    EXPECT_EQ(log.filter(QStringLiteral("Delaying 300ms for Frame 0 to accomodate known issue with first-generation "
                                        "Quillons."))
                  .size(),
              2);
    // The first-generation path never logs the wait to prepare for a new region.
    EXPECT_TRUE(log.filter(QStringLiteral("Waiting to prepare for the next region")).isEmpty());

    // As in the download test, a false result means the simulator is still running after 600 ms.
    EXPECT_FALSE(sim.process().waitForFinished(600));
    const QJsonObject summary = stopSim();
    EXPECT_TRUE(summary[QStringLiteral("violations")].toArray().isEmpty())
        << QJsonDocument(summary).toJson().toStdString();
    bool found = false;
    for (const QJsonValue &n : summary[QStringLiteral("nodes")].toArray()) {
        const QJsonObject node = n.toObject();
        if (node[QStringLiteral("number")].toInt() != 4)
            continue;
        found = true;
        EXPECT_EQ(node[QStringLiteral("downloads")].toInt(), 1) << QJsonDocument(node).toJson().toStdString();
    }
    EXPECT_TRUE(found);
}

// A service manager or a closed terminal ends orbix-cli with SIGTERM or SIGHUP: the download is
// cancelled as with Ctrl-C, the port closed, the log finished and the JSON written.
TEST_F(CliPty, TerminationCancelsAndClosesTheLog)
{
    const QString pty = startSim(QStringLiteral("invalidated"));
    QProcess p;
    // Started directly instead of through cli(), so the test can signal the process while it runs.
    orbix::test::StartCli(p, QStringLiteral(ORBIX_CLI_EXE),
                          {QStringLiteral("download"), design("Cab_Node 5.bin"), QStringLiteral("--port"), pty,
                           QStringLiteral("--target"), QStringLiteral("5"), QStringLiteral("--yes"),
                           QStringLiteral("--json")},
                          data, home);
    // With --json the message lines go to stderr.
    p.setReadChannel(QProcess::StandardError);
    QByteArray err;
    // Gathers stderr until the listening line appears or 20 s pass without new output.
    while (!err.contains("Listening for a live ORBIX 2000 System...") && p.waitForReadyRead(20000))
        err += p.readAllStandardError();
    ASSERT_TRUE(err.contains("Listening for a live ORBIX 2000 System...")) << err.toStdString();
    p.terminate(); // SIGTERM
    ASSERT_TRUE(p.waitForFinished(20000));
    err += p.readAllStandardError();
    // A normal exit with code 5 shows the CLI caught SIGTERM and ended on its own, rather than
    // being killed by the signal.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 5);
    const QStringList lines =
        orbix::test::SplitLines(QString::fromLocal8Bit(p.readAllStandardOutput()), QStringLiteral("\n"));
    // Even when cancelled, stdout holds exactly one line, the JSON object with result "cancelled".
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(lines.last().toUtf8()).object()[QStringLiteral("result")].toString(),
              QStringLiteral("cancelled"));
    EXPECT_TRUE(orbix::test::SplitLines(QString::fromLocal8Bit(err), QStringLiteral("\n"))
                    .contains(QStringLiteral("** Download cancelled by user **")));
    const QStringList log = logLines();
    // The log is finished as in any other run, ending with "End of download." and "Done.".
    EXPECT_EQ(log.mid(log.size() - 3), (QStringList{"", "End of download.", "[hh:mm:ss] User Message: Done."}));
}

#endif

} // namespace
