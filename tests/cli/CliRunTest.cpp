// orbix-cli's commands run in-process: wrong usage, info, ports, and whole downloads against the
// simulated network of `--port sim:SCENARIO` (in real time, as a user sees it).
#include "CliRunFixture.h"
#include "MkFile.h"
#include "RecordingConsole.h"
#include "cli/CliCommands.h"
#include "platform/QtHost.h"
#include "support/CliLog.h"
#include "support/FileBytes.h"
#include "support/QtTestMain.h"
#include "support/Tables.h"
#include "transports/SerialPortSource.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <unistd.h>
#endif

using namespace orbix;
using namespace orbix::cli;
using namespace orbix::test;

namespace {

// Without --port a download is a usage error: status 2, one line on stderr and nothing on stdout.
TEST_F(CliRunTest, WrongUsageEndsWithStatusTwo)
{
    EXPECT_EQ(
        run({QStringLiteral("download"), design("Cab_Node 5.bin"), QStringLiteral("--target"), QStringLiteral("5")}),
        2);
    EXPECT_EQ(console.stderrLines,
              (QStringList{"orbix-cli: download needs --port COMn, a serial device or sim:SCENARIO"}));
    EXPECT_TRUE(console.stdoutLines.isEmpty());

    console.stderrLines.clear();
    // An unknown sim: name is a usage error too. Only the start of the line is checked because the
    // rest lists the built-in scenarios.
    EXPECT_EQ(run({QStringLiteral("download"), design("Cab_Node 5.bin"), QStringLiteral("--port"),
                   QStringLiteral("sim:nowhere"), QStringLiteral("--target"), QStringLiteral("5")}),
              2);
    ASSERT_EQ(console.stderrLines.size(), 1);
    EXPECT_TRUE(
        console.stderrLines[0].startsWith(QStringLiteral("orbix-cli: sim:nowhere is neither a built-in scenario (")));
}

// Help is output that was asked for, so it goes to stdout with status 0.
TEST_F(CliRunTest, HelpGoesToStdout)
{
    EXPECT_EQ(run({QStringLiteral("--help")}), 0);
    EXPECT_EQ(console.stdoutLines.first(), QStringLiteral("Usage:"));
    EXPECT_TRUE(console.stdoutLines.contains(QStringLiteral("Exit status:")));
    EXPECT_TRUE(console.stderrLines.isEmpty());
}

// A missing input file gives status 3 and one stderr line naming the path.
TEST_F(CliRunTest, MissingFileIsAFileProblem)
{
    EXPECT_EQ(run({QStringLiteral("info"), design("nothing.bin")}), 3);
    EXPECT_EQ(console.stderrLines,
              (QStringList{QStringLiteral("orbix-cli: ") + design("nothing.bin") + QStringLiteral(": no such file")}));
}

// Nine lines: the first holds the compile time, so only its prefix is checked. The rest are the
// file's description and PhaseLines for the sample files the fixture wrote into the design folder.
TEST_F(CliRunTest, InfoSaysWhatTheWindowSaysAndListsThePhases)
{
    EXPECT_EQ(run({QStringLiteral("info"), design("Cab_Node 5.bin")}), 0);
    const QStringList &out = console.stdoutLines;
    ASSERT_EQ(out.size(), 9) << out.join('\n').toStdString();
    EXPECT_TRUE(out[0].startsWith(QStringLiteral("Selected design file was compiled ")));
    EXPECT_EQ(out.mid(1),
              (QStringList{"File is a ORBIX 2000 design, compiled by Circuit Composer v6.2.14",
                           "File is a Lumen III design file.", "Lumen III OS ox7231.bin: version 4.03", "Phases:",
                           QStringLiteral("  Phase 1 (Node OS): ") + design("ox7231.bin") +
                               QStringLiteral(", 1 region, sent with a Full Download (--full) or when the node "
                                              "needs it"),
                           "    Region 1: phase 1 region 0, 4096 bytes from file offset 0x18",
                           QStringLiteral("  Phase 3: ") + design("Cab_Node 5.bin") +
                               QStringLiteral(", 1 region, to download"),
                           "    Region 1: phase 3 region 0, 4096 bytes from file offset 0x18"}));
    EXPECT_TRUE(console.stderrLines.isEmpty());
}

// A USB transceiver entry is listed as COM1 with its label, as PortLines formats it.
TEST_F(CliRunTest, PortsListsNumbersAndLabels)
{
    SerialPortEntry usb;
    usb.systemLocation = QStringLiteral("/dev/ttyUSB0");
    usb.portName = QStringLiteral("ttyUSB0");
    usb.hasUsbId = true;
    usb.usbId = kUsbTransceiverUsbId;
    usb.serialNumber = QStringLiteral("FT123");
    ports.entries = {usb};
    EXPECT_EQ(run({QStringLiteral("ports")}), 0);
    EXPECT_EQ(console.stdoutLines, (QStringList{"COM1   USB Transceiver (Virtual COM Port 1)         /dev/ttyUSB0"}));

    console.stdoutLines.clear();
    // The port list is emptied and the data folder swapped for an empty one, and with both empty
    // the command prints its one "No serial ports found." line.
    ports.entries.clear();
    QTemporaryDir other;
    env.dataFolder = other.path();
    EXPECT_EQ(run({QStringLiteral("ports")}), 0);
    EXPECT_EQ(console.stdoutLines, (QStringList{"No serial ports found."}));
}

TEST_F(CliRunTest, RehearsalOnTheSimulatedNetwork)
{
    // With --json, stdout holds only the result object; messages, boxes and the log path go to
    // stderr, ending with the close, "Done." and the log's path.
    EXPECT_EQ(run({QStringLiteral("download"), design("Cab_Node 5.bin"), QStringLiteral("--port"),
                   QStringLiteral("sim:invalidated"), QStringLiteral("--target"), QStringLiteral("5"),
                   QStringLiteral("--yes"), QStringLiteral("--json")}),
              0)
        << console.stderrLines.join('\n').toStdString();
    // stdout holds the JSON object alone; the message lines went to stderr.
    ASSERT_EQ(console.stdoutLines.size(), 1) << console.stdoutLines.join('\n').toStdString();
    const QJsonObject json = QJsonDocument::fromJson(console.stdoutLines.first().toUtf8()).object();
    EXPECT_EQ(json[QStringLiteral("result")].toString(), QStringLiteral("done"));
    EXPECT_EQ(json[QStringLiteral("nodeTypeCode")].toInt(), 7);
    EXPECT_EQ(json[QStringLiteral("versions")].toObject()[QStringLiteral("file")].toString(), QStringLiteral("6.2.14"));
    const QStringList &err = console.stderrLines;
    const QString log = QDir::toNativeSeparators(QDir(data.path()).filePath(QStringLiteral("DLog.wri")));
    ASSERT_GE(err.size(), 3);
    EXPECT_EQ(err.mid(err.size() - 3), (QStringList{"Closing port connection...", "Done.", "Log: " + log}));
    // The Lumen III's clock (the saved option is Prompt) is set with --yes.
    const qsizetype asked = err.indexOf(QStringLiteral("--- Set Node Date/Time ---"));
    ASSERT_GE(asked, 0) << err.join('\n').toStdString();
    EXPECT_EQ(err.mid(asked, 3),
              (QStringList{"--- Set Node Date/Time ---", "Would you like to set this node's Date and Time?",
                           "Answer: Yes (--yes)"}));
    EXPECT_TRUE(logLines().contains(QStringLiteral("End of download.")));
    // The run's options are for this run only: nothing is saved.
    EXPECT_FALSE(QFile::exists(QDir(data.path()).filePath(QStringLiteral("Download Settings.res"))));
}

// A bootloader file asks first; without a terminal that question ends the run.
TEST_F(CliRunTest, QuestionWithoutTerminalEndsTheRun)
{
    // No --yes or --no and no terminal, so the bootloader question ends the run with status 5 and
    // result "declined".
    EXPECT_EQ(
        run({QStringLiteral("download"), design("Titan Bootloader.bin"), QStringLiteral("--port"),
             QStringLiteral("sim:demo"), QStringLiteral("--target"), QStringLiteral("1"), QStringLiteral("--json")}),
        5);
    // The file's description first (stderr, as every message line with --json), then the
    // question and the hint, and nothing after them: nothing began.
    const QStringList &err = console.stderrLines;
    ASSERT_GE(err.size(), 7);
    // The box text is split at each newline, so its blank lines between paragraphs come out as
    // empty strings among the seven lines.
    EXPECT_EQ(err.mid(err.size() - 7),
              (QStringList{"--- ORBIX Downloader ---", "You have selected a bootloader file.", "",
                           "It is not recommended that you download a bootloader file while the target node is in a "
                           "live network.  If there is a problem during the download, you may have to ship the node "
                           "back to Arvent to be reprogrammed.",
                           "", "Do you need to take a moment to get the target node connected one-on-one?",
                           "orbix-cli: this question needs an answer and there is no terminal to ask it on; run "
                           "again with --yes (the choice that goes on with the download) or --no (the other "
                           "choice)."}));
    ASSERT_EQ(console.stdoutLines.size(), 1);
    const QJsonObject json = QJsonDocument::fromJson(console.stdoutLines.first().toUtf8()).object();
    EXPECT_EQ(json[QStringLiteral("result")].toString(), QStringLiteral("declined"));
    EXPECT_EQ(json[QStringLiteral("exitStatus")].toInt(), 5);
    // The log stays empty because the run ended before the download began.
    EXPECT_TRUE(logLines().isEmpty()) << "nothing began";
}

// orbix-cli invalidate: the question first, then the procedure's messages on stdout, its boxes on
// stderr and the exit status of how it ended.
struct InvalidateCase {
    const char *name;
    // Split on single spaces, so an argument cannot hold a space.
    const char *arguments; // after "invalidate"
    bool terminal;         // a terminal answers with Enter (the default)
    int exitStatus;
    QStringList out;     // stdout before the JSON object
    QStringList errTail; // the last lines on stderr
    const char *result;
};

void PrintTo(const InvalidateCase &c, std::ostream *os)
{
    *os << c.name;
}

// Mixing the fixture with the parameter gives each row its own data folder, design folder and
// console.
class CliInvalidateTest : public CliRunTest, public ::testing::WithParamInterface<InvalidateCase> {};

// %1 is filled with the --target number, 2 in every row that asks.
const QString question = QStringLiteral("Are you sure you want to invalidate Node %1?");

TEST_P(CliInvalidateTest, EndsAsTheNetworkAndTheAnswerSay)
{
    const InvalidateCase &c = GetParam();
    console.terminal = c.terminal;
    // One empty line is queued: Enter, which takes the default No.
    if (c.terminal)
        console.typed.push_back(QString());
    QStringList arguments{QStringLiteral("invalidate")};
    // --json is added so every message line goes to stderr and stdout holds the JSON alone.
    arguments << QString::fromLatin1(c.arguments).split(QLatin1Char(' ')) << QStringLiteral("--json");
    EXPECT_EQ(run(arguments), c.exitStatus) << console.stderrLines.join('\n').toStdString();
    ASSERT_EQ(console.stdoutLines.size(), 1) << "stdout holds the JSON object alone";
    const QJsonObject json = QJsonDocument::fromJson(console.stdoutLines.first().toUtf8()).object();
    // With --json the procedure's messages go to stderr, in their order, among the boxes.
    QStringList err = takeInOrder(console.stderrLines, c.out);
    // Rows with no procedure lines end at the question, before any log line; the others end with
    // the log's path.
    if (!c.out.isEmpty()) {
        ASSERT_FALSE(err.isEmpty());
        EXPECT_EQ(err.takeLast(), QStringLiteral("Log: ") + logPath());
    }
    ASSERT_GE(err.size(), c.errTail.size()) << err.join('\n').toStdString();
    // The tail is compared after the procedure lines are removed, so for a run that went on it is
    // the answer line that comes before them.
    EXPECT_EQ(err.mid(err.size() - c.errTail.size()), c.errTail) << err.join('\n').toStdString();
    EXPECT_EQ(json[QStringLiteral("result")].toString(), QString::fromLatin1(c.result));
    EXPECT_EQ(json[QStringLiteral("exitStatus")].toInt(), c.exitStatus);
    if (c.terminal) {
        // One prompt shows that the question was asked once and Enter was taken at the first try.
        EXPECT_EQ(console.prompts, (QStringList{"Yes / No [No]? "}));
    }
}

// The three lines a row prints once the simulated port has opened.
const QStringList opened{"Opening port...", "Attempting to initialize Transceiver...",
                         "Serial Transceiver has been initialized."};

// A declined question always ends with 5 and "declined", whether by --no, by Enter or for lack of
// a terminal; the no-terminal hint names the invalidation. COM9 names no device, so the run ends
// with 4 and the port error. The demo network already holds an invalidated node, which gives 1.
const InvalidateCase invalidateCases[] = {
    {"AnsweredNo",
     "--port sim:live --target 2 --no",
     false,
     5,
     {},
     {"--- Invalidate Node ---", question.arg(2), "Answer: No (--no)"},
     "declined"},
    {"EnterTakesNo",
     "--port sim:live --target 2",
     true,
     5,
     {},
     {"--- Invalidate Node ---", question.arg(2)},
     "declined"},
    {"NoTerminal",
     "--port sim:live --target 2",
     false,
     5,
     {},
     {"--- Invalidate Node ---", question.arg(2),
      "orbix-cli: this question needs an answer and there is no terminal to ask it on; run again with --yes (the "
      "choice that goes on with the invalidation) or --no (the other choice)."},
     "declined"},
    {"PortNotOpened",
     "--port COM9 --target 2 --yes",
     false,
     4,
     {"Opening port...", "Error: Cannot open COM port."},
     {"Error #0x80040102: the COM Port failed to open",
      "ORBIX Downloader.CTransCOMPort.Connect [ORBIX Downloader.CTransCOMPort.ITransceiver_PortOpen.Let]",
      "orbix-cli: COM9 could not be opened: COM9 stands for no serial device"},
     "port-not-opened"},
    {"AnotherInvalidatedNode",
     "--port sim:demo --target 1 --yes",
     false,
     1,
     opened + QStringList{"Searching for Node 1...", "Mounting Node 1...", "Detecting node type...",
                          "Checking for other bootloaders...",
                          "Cannot invalidate node: There is an invalidated Lumen III node already in this system."},
     {"Answer: Yes (--yes)"},
     "invalidated-node-present"},
};

INSTANTIATE_TEST_SUITE_P(Runs, CliInvalidateTest, ::testing::ValuesIn(invalidateCases), CaseName());

// A node that takes no notice of the invalidate command (no confirmation, no bootloader at 99,
// and still answering at its number) was not invalidated: the error report, and status 1.
TEST_F(CliRunTest, InvalidateOfANodeThatIgnoresTheCommandFails)
{
    // A scenario can be a JSON file whose path follows "sim:"; this one is written into the data
    // folder for this run only.
    const QString scenario = QDir(data.path()).filePath(QStringLiteral("ignores-invalidate.json"));
    writeAll(scenario, R"({"nodes": [{"number": 5, "type": 10, "refusesInvalidate": true}],
                          "faults": [{"message": 911, "action": "drop", "count": -1}]})");
    EXPECT_EQ(run({QStringLiteral("invalidate"), QStringLiteral("--port"), QStringLiteral("sim:") + scenario,
                   QStringLiteral("--target"), QStringLiteral("5"), QStringLiteral("--yes"), QStringLiteral("--json")}),
              1)
        << console.stderrLines.join('\n').toStdString();
    ASSERT_EQ(console.stdoutLines.size(), 1);
    const QJsonObject json = QJsonDocument::fromJson(console.stdoutLines.first().toUtf8()).object();
    // The procedure's messages are removed in order, leaving the log line last and the error box
    // before it.
    QStringList err = takeInOrder(
        console.stderrLines, opened + QStringList{"Searching for Node 5...", "Mounting Node 5...",
                                                  "Detecting node type...", "Checking for other bootloaders...",
                                                  "Invalidating Node 5...", "Node 5 did not accept the invalidation."});
    ASSERT_FALSE(err.isEmpty());
    EXPECT_EQ(err.takeLast(), QStringLiteral("Log: ") + logPath());
    EXPECT_EQ(err.mid(err.size() - 4),
              (QStringList{"--- ORBIX Downloader ---", "Node 5 did not accept the invalidation.", "",
                           "It still answers at its own number after the invalidate command, so its program is still "
                           "running."}))
        << err.join('\n').toStdString();
    EXPECT_EQ(json[QStringLiteral("result")].toString(), QStringLiteral("not-invalidated"));
    EXPECT_EQ(json[QStringLiteral("exitStatus")].toInt(), 1);
    // invalidateSent is true because the command went out even though the node went on running.
    EXPECT_TRUE(json[QStringLiteral("invalidateSent")].toBool());
    EXPECT_EQ(json[QStringLiteral("message")].toString(), QStringLiteral("Node 5 did not accept the invalidation."));
}

#ifdef Q_OS_UNIX
// Ctrl-C reaches the download as main() hands it over: a byte on a pipe the event loop watches.
class CliInterruptTest : public CliRunTest {
protected:
    CliInterruptTest()
    {
        // A socket pair stands in for main()'s pipe: the run watches [0] and press() writes to
        // [1].
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pipe), 0);
        env.interruptFd = pipe[0];
    }
    ~CliInterruptTest() override
    {
        ::close(pipe[0]);
        ::close(pipe[1]);
    }
    // Writes one byte; InterruptByte is Ctrl-C, and tests pass TerminateByte for SIGTERM or
    // SIGHUP.
    void press(char c = InterruptByte) { EXPECT_EQ(::write(pipe[1], &c, 1), 1); }
    // Presses Ctrl-C `after` seconds after the line has been printed, and again `again` seconds
    // later (< 0: not).
    void pressWhen(const QString &line, double again, double after = 0.0)
    {
        // watcher is a member so the lambda can post itself again. It polls every 0.05 s on the
        // host's event loop, which only turns while run() is waiting, until the line has been
        // printed.
        watcher = [this, line, again, after] {
            if (!printed(line)) {
                host.post(0.05, watcher);
                return;
            }
            // after and again are counted from when the poll saw the line, so they can be late by
            // up to one 0.05 s poll.
            host.post(after, [this, again] {
                press();
                if (again >= 0)
                    host.post(again, [this] { press(); });
            });
        };
        // Posted before run() so that the loop started by the run picks it up.
        host.post(0.05, watcher);
    }
    // No --json, so the download's messages go to stdout, where the tests look for them.
    QStringList downloadArgs() const
    {
        return {QStringLiteral("download"), design("Cab_Node 5.bin"),
                QStringLiteral("--port"),   QStringLiteral("sim:invalidated"),
                QStringLiteral("--target"), QStringLiteral("5"),
                QStringLiteral("--yes")};
    }

    // Both ends of the socket pair; -1 until socketpair fills them.
    int pipe[2] = {-1, -1};
    std::function<void()> watcher;
};

// The press at 1 s falls before the transfer line, so the cancel is allowed: status 5, the cancel
// line last on stdout, and the log still closed with its end line.
TEST_F(CliInterruptTest, CtrlCBeforeTheTransferCancels)
{
    host.post(1.0, [this] { press(); });
    EXPECT_EQ(run(downloadArgs()), 5);
    const QStringList &out = console.stdoutLines;
    EXPECT_FALSE(out.contains(QStringLiteral("Beginning node data transfer...")));
    // The cancel is the last word on stdout; the run still closed the port and ended its entry.
    EXPECT_EQ(out.last(), QStringLiteral("** Download cancelled by user **")) << out.join('\n').toStdString();
    EXPECT_TRUE(logLines().contains(QStringLiteral("End of download.")));
}

TEST_F(CliInterruptTest, CtrlCWhileProgrammingIsRefusedThenAgainCloses)
{
    // The second press follows the first by 0.05 s: the first is refused, and the second closes
    // the port.
    pressWhen(QStringLiteral("Beginning node data transfer..."), 0.05);
    EXPECT_EQ(run(downloadArgs()), 5);
    const QStringList &err = console.stderrLines;
    EXPECT_TRUE(err.contains(QStringLiteral(
        "orbix-cli: Ctrl-C refused: the node is being programmed, and stopping now would leave it without a "
        "program. Press Ctrl-C again to close the port and end anyway.")))
        << err.join('\n').toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("orbix-cli: Ctrl-C again: closing the port and ending.")));
    const QStringList &out = console.stdoutLines;
    // Stopping half-way is not a user cancel but a failure: "Download failed:" comes between the
    // close and "Done.".
    EXPECT_FALSE(out.contains(QStringLiteral("** Download cancelled by user **")));
    // Stopped half-way, the node has no program: the download failed, and says so.
    ASSERT_GE(out.size(), 3);
    EXPECT_EQ(out[out.size() - 3], QStringLiteral("Closing port connection..."));
    EXPECT_TRUE(out[out.size() - 2].startsWith(QStringLiteral("Download failed: "))) << out.join('\n').toStdString();
    EXPECT_EQ(out.last(), QStringLiteral("Done."));
    EXPECT_FALSE(out.contains(QStringLiteral("Waiting for node to program memory...OK"))) << "the transfer stopped";
    EXPECT_TRUE(logLines().contains(QStringLiteral("End of download.")));
}

// Ctrl-C while the network is searched cancels the invalidation before the node is touched.
TEST_F(CliInterruptTest, CtrlCCancelsAnInvalidation)
{
    // again is -1, so only one press: Ctrl-C is refused only during programming and confirmation,
    // and the search stage is neither.
    pressWhen(QStringLiteral("Checking for other bootloaders..."), -1);
    EXPECT_EQ(run({QStringLiteral("invalidate"), QStringLiteral("--port"), QStringLiteral("sim:live"),
                   QStringLiteral("--target"), QStringLiteral("2"), QStringLiteral("--yes"), QStringLiteral("--json")}),
              5);
    const QStringList &err = console.stderrLines;
    const qsizetype cancelling = err.indexOf(QStringLiteral("orbix-cli: Ctrl-C: cancelling."));
    ASSERT_GT(cancelling, 0) << err.join('\n').toStdString();
    // The cancel follows the bootloader check directly, and only the log's path comes after it;
    // invalidateSent stays false.
    EXPECT_EQ(err[cancelling - 1], QStringLiteral("Checking for other bootloaders..."));
    EXPECT_EQ(err.mid(cancelling + 1), QStringList{QStringLiteral("Log: ") + logPath()});
    ASSERT_EQ(console.stdoutLines.size(), 1);
    const QJsonObject json = QJsonDocument::fromJson(console.stdoutLines.first().toUtf8()).object();
    EXPECT_EQ(json[QStringLiteral("result")].toString(), QStringLiteral("cancelled"));
    EXPECT_FALSE(json[QStringLiteral("invalidateSent")].toBool());
}

// Once the node has taken the command, Ctrl-C is refused once; a second one stops waiting for
// the confirmation. (A Lumen III that does not confirm is checked for a while, and its answer
// to the first check is slow here, so the confirmation stage lasts some seconds.)
TEST_F(CliInterruptTest, CtrlCWhileTheInvalidationIsConfirmedIsRefusedOnce)
{
    const QString scenario = QDir(data.path()).filePath(QStringLiteral("slow-confirmation.json"));
    writeAll(scenario, R"({"nodes": [{"number": 5, "type": 7, "quillonVersion": "3.2", "confirmsInvalidate": false}],
                          "faults": [{"message": 909, "node": 99, "action": "delay", "seconds": 1.5}]})");
    // The stage begins about 2.75 s after the line (0.25 s pause, a mount at 99 that listens its
    // whole 2.5 s for a second bootloader) and lasts about 3 s.
    pressWhen(QStringLiteral("Invalidating Node 5..."), 0.5, 3.6);
    EXPECT_EQ(run({QStringLiteral("invalidate"), QStringLiteral("--port"), QStringLiteral("sim:") + scenario,
                   QStringLiteral("--target"), QStringLiteral("5"), QStringLiteral("--yes"), QStringLiteral("--json")}),
              5);
    const QStringList &err = console.stderrLines;
    const qsizetype refused = err.indexOf(
        QStringLiteral("orbix-cli: Ctrl-C refused: the node has taken the invalidate command and its bootloader is "
                       "being asked to confirm it. Press Ctrl-C again to stop waiting and end anyway."));
    EXPECT_GE(refused, 0) << err.join('\n').toStdString();
    // The cancel comes after the refusal, so it was the second press that ended the wait.
    EXPECT_GT(err.indexOf(QStringLiteral("orbix-cli: Ctrl-C: cancelling.")), refused);
    ASSERT_EQ(console.stdoutLines.size(), 1);
    const QJsonObject json = QJsonDocument::fromJson(console.stdoutLines.first().toUtf8()).object();
    EXPECT_EQ(json[QStringLiteral("result")].toString(), QStringLiteral("cancelled"));
    EXPECT_TRUE(json[QStringLiteral("invalidateSent")].toBool());
    // The run was cancelled with the command sent, so success is never printed.
    EXPECT_FALSE(printed(QStringLiteral("Node 5 successfully invalidated.")));
}

// SIGTERM or SIGHUP (a service manager stopping the station, a closed terminal) is a cancel
// where cancelling is allowed, and never stops the programming of a node.
TEST_F(CliInterruptTest, TerminationDuringTheSearchCancels)
{
    // Sends one termination byte once the search line is printed; during the search it cancels
    // like Ctrl-C.
    watcher = [this] {
        if (!printed(QStringLiteral("Listening for a live ORBIX 2000 System..."))) {
            host.post(0.05, watcher);
            return;
        }
        press(TerminateByte);
    };
    host.post(0.05, watcher);
    QStringList args = downloadArgs();
    args << QStringLiteral("--json");
    EXPECT_EQ(run(args), 5);
    ASSERT_EQ(console.stdoutLines.size(), 1);
    const QJsonObject json = QJsonDocument::fromJson(console.stdoutLines.first().toUtf8()).object();
    EXPECT_EQ(json[QStringLiteral("result")].toString(), QStringLiteral("cancelled"));
    // Nothing after the cancel but where the log is.
    const QStringList &err = console.stderrLines;
    // The last two stderr lines are the cancel line and then the log's path.
    EXPECT_EQ(err.mid(err.size() - 2),
              (QStringList{"** Download cancelled by user **", QStringLiteral("Log: ") + logPath()}))
        << err.join('\n').toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("orbix-cli: asked to end: cancelling the download.")));
    const QStringList log = logLines();
    EXPECT_TRUE(log.contains(QStringLiteral("End of download.")));
}

TEST_F(CliInterruptTest, TerminationWhileProgrammingLetsTheTransferFinish)
{
    // Twice: a second request to end is no second Ctrl-C.
    watcher = [this] {
        // Only stdout is searched, since without --json the transfer line is printed there.
        if (!console.stdoutLines.contains(QStringLiteral("Beginning node data transfer..."))) {
            host.post(0.05, watcher);
            return;
        }
        press(TerminateByte);
        host.post(0.05, [this] { press(TerminateByte); });
    };
    host.post(0.05, watcher);
    // Both requests to end are put off until the transfer finishes, so the run still ends with
    // status 0 and the programming step reports OK.
    EXPECT_EQ(run(downloadArgs()), 0) << console.stderrLines.join('\n').toStdString();
    EXPECT_TRUE(console.stderrLines.contains(
        QStringLiteral("orbix-cli: asked to end while the node is being programmed: the transfer finishes first.")));
    EXPECT_TRUE(console.stdoutLines.contains(QStringLiteral("Waiting for node to program memory...OK")));
    EXPECT_FALSE(console.stdoutLines.contains(QStringLiteral("** Download cancelled by user **")));
}

// A single Ctrl-C while programming changes nothing: the download ends as it would have.
TEST_F(CliInterruptTest, OneCtrlCWhileProgrammingLetsItFinish)
{
    // again is -1: one refused Ctrl-C leaves the transfer to finish, and the run ends with status
    // 0.
    pressWhen(QStringLiteral("Beginning node data transfer..."), -1);
    EXPECT_EQ(run(downloadArgs()), 0) << console.stderrLines.join('\n').toStdString();
    EXPECT_TRUE(console.stdoutLines.contains(QStringLiteral("Waiting for node to program memory...OK")));
}
#endif

} // namespace
