// orbix-cli as a script, a CI log and a person at a terminal see it: what -q, the default and -v
// print, progress without a terminal, one JSON object on stdout, the messages that name the real
// cause of a refusal, the Node OS files without the window, --os-file and --check. The simulated
// network runs in this process on a virtual clock.
#include "CliRunFixture.h"
#include "files/NodeOSStore.h"
#include "files/OSFilesDialogModel.h"
#include "files/StoreFile.h"
#include "orbixsim/Scenario.h"
#include "orbixsim/Simulator.h"
#include "platform/VirtualHost.h"
#include "support/FileBytes.h"
#include "support/PtyPair.h"
#include "support/QtPrinters.h"
#include "support/Recorders.h"
#include "support/Tables.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSerialPort>

#include <gtest/gtest.h>

using namespace orbix;
using namespace orbix::cli;
using namespace orbix::test;

namespace {

class CliScript : public CliRunTest {
protected:
    CliScript()
    {
        env.host = &virtualHost;
        env.simulatorMade = [this](sim::Simulator &s) {
            s.setTranscript([this](const QString &line) { transcript << line; });
        };
    }

    QStringList download(const char *file, const char *port, int target, const QStringList &more = {})
    {
        return QStringList{QStringLiteral("download"), design(file),
                           QStringLiteral("--port"),   QString::fromLatin1(port),
                           QStringLiteral("--target"), QString::number(target)} +
               more;
    }
    // The JSON object, when stdout holds exactly one and nothing else (a failure otherwise).
    QJsonObject onlyJson() const
    {
        EXPECT_EQ(console.stdoutLines.size(), 1) << console.stdoutLines.join('\n').toStdString();
        if (console.stdoutLines.size() != 1)
            return {};
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(console.stdoutLines.first().toUtf8(), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << console.stdoutLines.first().toStdString();
        EXPECT_TRUE(doc.isObject());
        return doc.object();
    }
    // A scenario written to a file, for --port sim:FILE.
    QString scenarioFile(const sim::Scenario &scenario)
    {
        const QString path = QDir(data.path()).filePath(QStringLiteral("scenario.json"));
        writeAll(path, QJsonDocument(sim::scenarioToJson(scenario)).toJson());
        return QStringLiteral("sim:") + path;
    }
    std::string err() const { return console.stderrLines.join('\n').toStdString(); }

    VirtualHost virtualHost;
    QStringList transcript;
};

const QRegularExpression progressLine(QStringLiteral("^Phase (\\d): (\\d+) %(, [0-9.]+ k?B/s)?(, \\d+ s left)?$"));

// The percentages of the progress lines written without a terminal.
QList<int> progressSteps(const QStringList &lines)
{
    QList<int> steps;
    for (const QString &line : lines) {
        const QRegularExpressionMatch m = progressLine.match(line);
        if (m.hasMatch())
            steps << m.captured(2).toInt();
    }
    return steps;
}

// -q, the default and -v, for a download that is done and one that is refused.
struct LevelCase {
    const char *name;
    const char *level; // "-q", "" or "-v"
    const char *port;
    const char *file;
    int target;
    int exitStatus;
    QStringList out; // stdout; with `outEnds`, only how it ends
    bool outEnds;
    bool progress; // the progress lines on stderr
    bool logLines; // the log's lines on stderr
    bool answers;  // the questions --yes answered, with their answers, on stderr
    QString box;   // a box that must be on stderr at every level (the failure's explanation)
};
void PrintTo(const LevelCase &c, std::ostream *os)
{
    *os << c.name;
}

class CliLevels : public CliScript, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(CliLevels, PrintWhatTheLevelAsks)
{
    const LevelCase &c = GetParam();
    QStringList more{QStringLiteral("--yes")};
    if (*c.level)
        more << QString::fromLatin1(c.level);
    EXPECT_EQ(run(download(c.file, c.port, c.target, more)), c.exitStatus) << err();

    const QStringList &out = console.stdoutLines;
    if (c.outEnds) {
        ASSERT_GE(out.size(), c.out.size());
        EXPECT_EQ(out.mid(out.size() - c.out.size()), c.out) << out.join('\n').toStdString();
        EXPECT_TRUE(out.first().startsWith(QStringLiteral("Selected design file was compiled ")))
            << "the whole message list, from the file's description on";
    } else {
        EXPECT_EQ(out, c.out);
    }
    const QStringList &errLines = console.stderrLines;
    EXPECT_EQ(!progressSteps(errLines).isEmpty(), c.progress) << err();
    EXPECT_EQ(errLines.contains(QStringLiteral("*** ARVENT ORBIX DOWNLOADER v6 LOGFILE ***")), c.logLines);
    EXPECT_EQ(errLines
                  .filter(QRegularExpression(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\] COM Port 1 successfully "
                                                            "opened\\.$")))
                  .size(),
              c.logLines ? 1 : 0);
    EXPECT_FALSE(errLines.filter(QStringLiteral("User Message: ")).size()) << "messages are not printed twice";
    EXPECT_EQ(errLines.last(), QStringLiteral("Log: ") + logPath());
    EXPECT_EQ(errLines.contains(QStringLiteral("Answer: Yes (--yes)")), c.answers) << err();
    EXPECT_EQ(errLines.contains(QStringLiteral("Would you like to set this node's Date and Time?")), c.answers)
        << err();
    if (!c.box.isEmpty()) {
        EXPECT_TRUE(errLines.contains(c.box)) << err();
    }
}

const QString invalidatedBeside = QStringLiteral(
    "There is an invalidated node on the vehicle network in addition to the live node you are targeting.");

const QString refusal = QStringLiteral("Error: Invalidated Lumen III node detected in a live system.");
const QString refused = QStringLiteral("Download failed: Invalidated Lumen III node detected in a live system.");

const LevelCase levelCases[] = {
    {"QuietDone",
     "-q",
     "sim:invalidated",
     "Cab_Node 5.bin",
     5,
     0,
     {"Result: done (exit status 0)"},
     false,
     false,
     false,
     false,
     {}},
    {"QuietRefused",
     "-q",
     "sim:demo",
     "Demo_Node 1.bin",
     1,
     1,
     {refusal, refused, "Result: failed (exit status 1)"},
     false,
     false,
     false,
     false,
     invalidatedBeside},
    {"DefaultDone",
     "",
     "sim:invalidated",
     "Cab_Node 5.bin",
     5,
     0,
     {"Closing port connection...", "Done."},
     true,
     true,
     false,
     true,
     {}},
    {"DefaultRefused", "", "sim:demo", "Demo_Node 1.bin", 1, 1,
     QStringList{refusal, "Closing port connection...", refused, "Done."}, true, false, false, false,
     invalidatedBeside},
    {"VerboseDone",
     "-v",
     "sim:invalidated",
     "Cab_Node 5.bin",
     5,
     0,
     {"Closing port connection...", "Done."},
     true,
     true,
     true,
     true,
     {}},
};

INSTANTIATE_TEST_SUITE_P(Runs, CliLevels, ::testing::ValuesIn(levelCases), CaseName());

// Without a terminal the transfer's progress is a line for each tenth, each once and in order;
// on a terminal it is the bar, drawn over itself.
TEST_F(CliScript, ProgressWithoutATerminalIsALinePerTenth)
{
    EXPECT_EQ(run(download("Cab_Node 5.bin", "sim:invalidated", 5, {QStringLiteral("--yes")})), 0) << err();
    EXPECT_EQ(progressSteps(console.stderrLines), (QList<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100})) << err();
    const QStringList lines = console.stderrLines.filter(progressLine);
    ASSERT_EQ(lines.size(), 10);
    // Once a tenth of the transfer has taken its time, the rate and the time left are known.
    EXPECT_TRUE(lines[3].contains(QRegularExpression(QStringLiteral("^Phase 3: 40 %, [0-9.]+ kB/s, \\d+ s left$"))))
        << lines[3].toStdString();
    EXPECT_FALSE(lines.last().contains(QStringLiteral("left"))) << "nothing is left at the end";
    EXPECT_TRUE(console.progressLines.isEmpty());

    console = RecordingConsole{};
    console.terminal = true;
    EXPECT_EQ(run(download("Cab_Node 5.bin", "sim:invalidated", 5, {QStringLiteral("--yes")})), 0) << err();
    EXPECT_TRUE(progressSteps(console.stderrLines).isEmpty());
    EXPECT_FALSE(console.progressLines.isEmpty());
}

// --json: stdout is one object, whatever happened; it says what was sent per phase, whether a
// Node OS that was due was left out, the failure's explanation and where the log is.
TEST_F(CliScript, JsonCarriesPhasesOSSkippedAndTheLog)
{
    struct Case {
        const char *name;
        bool full;
        bool osSkipped;
    };
    // No Lumen III Node OS file on this computer: the node's own (4.03) serves the Design, unless
    // a Full Download asks for the Node OS.
    ASSERT_TRUE(QFile::remove(design("ox7231.bin")));
    const Case cases[] = {{"full, no Node OS file", true, true}, {"design only", false, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        console = RecordingConsole{};
        QStringList more{QStringLiteral("--yes"), QStringLiteral("--json")};
        if (c.full)
            more << QStringLiteral("--full");
        EXPECT_EQ(run(download("Cab_Node 5.bin", "sim:invalidated", 5, more)), 0) << err();
        const QJsonObject json = onlyJson();
        EXPECT_EQ(json[QStringLiteral("result")].toString(), QStringLiteral("done"));
        EXPECT_EQ(json[QStringLiteral("osSkipped")].toBool(), c.osSkipped);
        EXPECT_TRUE(json[QStringLiteral("explanation")].isNull());
        EXPECT_EQ(json[QStringLiteral("log")].toString(), logPath());
        const QJsonArray phases = json[QStringLiteral("phases")].toArray();
        ASSERT_EQ(phases.size(), 1);
        const QJsonObject p = phases[0].toObject();
        EXPECT_EQ(p[QStringLiteral("phase")].toInt(), 3);
        EXPECT_EQ(p[QStringLiteral("file")].toString(), QDir::toNativeSeparators(design("Cab_Node 5.bin")));
        EXPECT_EQ(p[QStringLiteral("regions")].toInt(), 1);
        EXPECT_EQ(p[QStringLiteral("dataBytes")].toInt(), 4096);
        // Every frame and its framing went out in phase 3; the rest is the search and the commands.
        EXPECT_GT(p[QStringLiteral("bytesSent")].toInt(), 4096);
        EXPECT_LT(p[QStringLiteral("bytesSent")].toInt(), json[QStringLiteral("bytesSent")].toInt());
    }
    // The advice of the Node OS store names orbix-cli's commands and where files are looked for,
    // not the window's dialog and F9.
    const QString advice = console.stderrLines.join('\n');
    EXPECT_TRUE(
        advice.contains(QStringLiteral("There is currently no valid Operating System File selected for Lumen "
                                       "III nodes.  Please choose one with `orbix-cli os set TYPE OSFILE` "
                                       "(`orbix-cli os list` shows the types and their files).  Node OS files "
                                       "are looked for in the folder of the file chosen for the type, then in ") +
                        QDir::toNativeSeparators(designs.path()) + QLatin1Char('.')))
        << advice.toStdString();
    EXPECT_FALSE(advice.contains(QStringLiteral("F9")));
    EXPECT_FALSE(advice.contains(QStringLiteral("Node OS Versions")));
}

// A question no one can answer (no terminal, no --yes or --no) ends the run with its hint: no
// cancel by the user and no lost communication are claimed, and nothing follows on stdout.
TEST_F(CliScript, AnUnansweredQuestionEndsWithTheHintOnly)
{
    // The Lumen III's clock is set after asking (the saved option is Prompt).
    EXPECT_EQ(run(download("Cab_Node 5.bin", "sim:invalidated", 5, {})), 5) << err();
    const QStringList &out = console.stdoutLines;
    EXPECT_EQ(out.last(), QStringLiteral("Configuring custom file transfer parameters..."))
        << out.join('\n').toStdString();
    const QStringList &e = console.stderrLines;
    ASSERT_GE(e.size(), 2);
    EXPECT_TRUE(e[e.size() - 2].startsWith(QStringLiteral("orbix-cli: this question needs an answer and there is no "
                                                          "terminal")))
        << err();
    EXPECT_EQ(e.last(), QStringLiteral("Log: ") + logPath());
    const QStringList log = logLines();
    for (const char *never :
         {"** Download cancelled by user **", "Communication with bootloader has been lost.", "Download failed: "})
        EXPECT_TRUE(log.filter(QString::fromLatin1(never)).isEmpty()) << never << "\n" << log.join('\n').toStdString();
    EXPECT_EQ(log.filter(QStringLiteral("Note: A question could not be asked")).size(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("End of download.")));
}

// What cannot be downloaded says what it is.
struct CauseCase {
    const char *name;
    QStringList arguments; // after "download"; FILE stands for the file made for the case
    int exitStatus;
    QString message; // the last line on stderr; %1 the file made, %2 the design folder
};
void PrintTo(const CauseCase &c, std::ostream *os)
{
    *os << c.name;
}

class CliCauses : public CliScript, public ::testing::WithParamInterface<CauseCase> {};

TEST_P(CliCauses, NameWhatTheFileIs)
{
    const CauseCase &c = GetParam();
    const QString folder = QDir(data.path()).filePath(QStringLiteral("a folder"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString empty = QDir(data.path()).filePath(QStringLiteral("empty.bin"));
    writeAll(empty, QByteArray());
    QStringList arguments{QStringLiteral("download")};
    for (const QString &a : c.arguments)
        arguments << QString(a)
                         .replace(QStringLiteral("FOLDER"), folder)
                         .replace(QStringLiteral("EMPTY"), empty)
                         .replace(QStringLiteral("DESIGNS"), designs.path());
    arguments << QStringLiteral("--port") << QStringLiteral("sim:invalidated") << QStringLiteral("--target")
              << QStringLiteral("5") << QStringLiteral("--yes");
    EXPECT_EQ(run(arguments), c.exitStatus) << err();
    ASSERT_FALSE(console.stderrLines.isEmpty());
    EXPECT_EQ(console.stderrLines.last(), QString(c.message)
                                              .replace(QStringLiteral("FOLDER"), folder)
                                              .replace(QStringLiteral("EMPTY"), empty)
                                              .replace(QStringLiteral("DESIGNS"), designs.path()));
    EXPECT_TRUE(logLines().isEmpty()) << "nothing began";
}

const CauseCase causeCases[] = {
    {"Folder", {"FOLDER"}, 3, "orbix-cli: FOLDER is a folder, not a Design or bootloader file"},
    {"EmptyFile", {"EMPTY"}, 3, "orbix-cli: EMPTY is an empty file, not a Design or bootloader file"},
    {"NodeOSFile",
     {"DESIGNS/ox7231.bin"},
     3,
     "orbix-cli: DESIGNS/ox7231.bin is a Node OS file for Lumen III nodes (version 4.03), not a Design or bootloader "
     "file: a Node OS file goes with --os-file (this run) or `orbix-cli os set` (from now on)"},
    {"BootloaderWithANodeOS",
     {"DESIGNS/Titan Bootloader.bin", "--os-file", "DESIGNS/ox7231.bin"},
     3,
     "orbix-cli: --os-file goes with a Design: DESIGNS/Titan Bootloader.bin is a bootloader file for Titan nodes "
     "(version 3.7)"},
    {"DesignAsNodeOS",
     {"DESIGNS/Cab_Node 5.bin", "--os-file", "DESIGNS/Demo_Node 1.bin"},
     3,
     "orbix-cli: --os-file DESIGNS/Demo_Node 1.bin is a Design file for Node 1 (Titan), not a Node OS file"},
    {"NodeOSOfAnotherType",
     {"DESIGNS/Cab_Node 5.bin", "--os-file", "DESIGNS/oxti.bin"},
     3,
     "orbix-cli: --os-file DESIGNS/oxti.bin is a Node OS file for Titan nodes (version 6.02); the Design is for "
     "Lumen III nodes"},
};

INSTANTIATE_TEST_SUITE_P(Files, CliCauses, ::testing::ValuesIn(causeCases), CaseName());

// A port that does not open is named as the user named it, and one another program holds says so.
TEST_F(CliScript, PortErrorsNameTheDeviceAndWhoHoldsIt)
{
    EXPECT_EQ(run(download("Cab_Node 5.bin", "/dev/orbix-no-such-device", 5, {QStringLiteral("--yes")})), 4);
    ASSERT_FALSE(console.stderrLines.isEmpty());
    EXPECT_TRUE(console.stderrLines
                    .filter(QStringLiteral("orbix-cli: COM1 (/dev/orbix-no-such-device) could not be "
                                           "opened: "))
                    .size() == 1)
        << err();

    PtyPair pty;
    ASSERT_FALSE(pty.path.isEmpty()) << "no pseudo-terminal available";
    QSerialPort other;
    other.setPortName(pty.path);
    ASSERT_TRUE(other.open(QIODevice::ReadWrite)) << other.errorString().toStdString();
    console = RecordingConsole{};
    EXPECT_EQ(run(download("Cab_Node 5.bin", pty.path.toLatin1().constData(), 5, {QStringLiteral("--yes")})), 4);
    const QStringList said = console.stderrLines.filter(QStringLiteral("orbix-cli: COM1 (") + pty.path +
                                                        QStringLiteral(") could not be opened: "));
    ASSERT_EQ(said.size(), 1) << err();
    EXPECT_TRUE(said[0].contains(QStringLiteral("another program is using it (")));
}

// os list, set and clear work on "DL File Resources.res" as the Node OS Versions dialog does: what
// they save is what the window finds there next time.
TEST_F(CliScript, NodeOSFilesRoundTripThroughTheStore)
{
    const QString store = QDir(data.path()).filePath(QStringLiteral("DL File Resources.res"));
    const auto storeAsTheWindowReadsIt = [&](ScriptedPrompts &prompts) {
        NodeOSStoreConfig config;
        config.dataFolder = data.path();
        config.defaultDesignFolder = designs.path();
        config.startDesignFolder = designs.path();
        auto s = std::make_unique<NodeOSStore>(prompts, config);
        s->load();
        return s;
    };
    // A newer Lumen III Node OS in a folder of its own.
    QTemporaryDir elsewhere;
    const QString newer = QDir(elsewhere.path()).filePath(QStringLiteral("ox7231v5.bin"));
    mkfile::Spec os;
    os.kind = mkfile::Kind::NodeOS;
    os.nodeType = 7;
    os.versionMajor = 4;
    os.versionMinor = 5;
    QString why;
    ASSERT_TRUE(mkfile::Write(newer, os, &why)) << why.toStdString();

    // A fresh install finds the sample file by its prefix in the design folder.
    EXPECT_EQ(run({QStringLiteral("os"), QStringLiteral("list")}), 0);
    EXPECT_EQ(console.stdoutLines.first(), QStringLiteral("Type  Node type             Version  Found  File"));
    EXPECT_TRUE(console.stdoutLines.contains(QStringLiteral("   7  Lumen III             4.03     yes    ") +
                                             QDir::toNativeSeparators(design("ox7231.bin"))))
        << console.stdoutLines.join('\n').toStdString();
    EXPECT_TRUE(
        console.stdoutLines.contains(QStringLiteral("   1  Lumen                 -        no     (none chosen)")));

    console = RecordingConsole{};
    EXPECT_EQ(run({QStringLiteral("os"), QStringLiteral("set"), QStringLiteral("lumen iii"), newer}), 0) << err();
    EXPECT_EQ(console.stdoutLines, (QStringList{QStringLiteral("   7  Lumen III             4.05     yes    ") +
                                                    QDir::toNativeSeparators(newer),
                                                QStringLiteral("Saved in ") + QDir::toNativeSeparators(store)}));
    {
        ScriptedPrompts prompts;
        auto s = storeAsTheWindowReadsIt(prompts);
        OSFilesDialogModel dialog(*s, prompts, designs.path(), designs.path());
        EXPECT_EQ(dialog.versionCaption(7), QStringLiteral("version 4.05"));
        EXPECT_EQ(dialog.fileToolTip(7), QDir::toNativeSeparators(newer));
    }

    // A Design is no Node OS file: the dialog's words, then what the file is; nothing is saved.
    QTemporaryDir lone;
    const QString designCopy = QDir(lone.path()).filePath(QStringLiteral("Cab_Node 5.bin"));
    ASSERT_TRUE(QFile::copy(design("Cab_Node 5.bin"), designCopy));
    const QByteArray saved = readAll(store);
    console = RecordingConsole{};
    EXPECT_EQ(run({QStringLiteral("os"), QStringLiteral("set"), QStringLiteral("7"), designCopy}), 3);
    EXPECT_EQ(
        console.stderrLines.mid(console.stderrLines.size() - 3),
        (QStringList{"--- ORBIX Downloader ---", "The file you have chosen is not a valid Lumen III Node OS file.",
                     QStringLiteral("orbix-cli: ") + designCopy +
                         QStringLiteral(" is a Design file for Node 5 (Lumen III), not a Node OS file")}));
    EXPECT_EQ(readAll(store), saved);

    // Clear: the store names no file for the type any more.
    console = RecordingConsole{};
    EXPECT_EQ(run({QStringLiteral("os"), QStringLiteral("clear"), QStringLiteral("7")}), 0) << err();
    const StoreFileRead read = ReadStoreFile(readAll(store));
    ASSERT_GT(read.data.files.size(), 7u);
    EXPECT_TRUE(read.data.files[7].fileName.isEmpty());
    EXPECT_TRUE(read.data.files[7].folder.isEmpty());

    console = RecordingConsole{};
    EXPECT_EQ(run({QStringLiteral("os"), QStringLiteral("set"), QStringLiteral("Lumen V"), newer}), 2);
    EXPECT_EQ(console.stderrLines.last(), QStringLiteral("orbix-cli: os set Lumen V: not a node type with a Node OS of "
                                                         "its own (orbix-cli os list shows them)"));
}

// --os-file: the Node OS file for this run only. A Full Download sends it; the store still names
// its own file afterwards.
TEST_F(CliScript, AnOSFileForOneRun)
{
    QTemporaryDir elsewhere;
    const QString newer = QDir(elsewhere.path()).filePath(QStringLiteral("ox7231v5.bin"));
    mkfile::Spec os;
    os.kind = mkfile::Kind::NodeOS;
    os.nodeType = 7;
    os.versionMajor = 4;
    os.versionMinor = 5;
    QString why;
    ASSERT_TRUE(mkfile::Write(newer, os, &why)) << why.toStdString();

    EXPECT_EQ(run(download("Cab_Node 5.bin", "sim:invalidated", 5,
                           {QStringLiteral("--os-file"), newer, QStringLiteral("--full"), QStringLiteral("--yes"),
                            QStringLiteral("--json")})),
              0)
        << err();
    const QJsonObject json = onlyJson();
    const QJsonArray phases = json[QStringLiteral("phases")].toArray();
    ASSERT_EQ(phases.size(), 2);
    EXPECT_EQ(phases[0].toObject()[QStringLiteral("phase")].toInt(), 1);
    EXPECT_EQ(phases[0].toObject()[QStringLiteral("file")].toString(), QDir::toNativeSeparators(newer));
    EXPECT_GT(phases[0].toObject()[QStringLiteral("bytesSent")].toInt(), 0);
    EXPECT_TRUE(console.stderrLines.contains(QStringLiteral("Lumen III OS ox7231v5.bin: version 4.05"))) << err();
    EXPECT_EQ(transcript.filter(QStringLiteral("region 1.0 ends, 4096 bytes")).size(), 1)
        << transcript.join('\n').toStdString();

    ScriptedPrompts prompts;
    NodeOSStoreConfig config;
    config.dataFolder = data.path();
    config.defaultDesignFolder = designs.path();
    config.startDesignFolder = designs.path();
    NodeOSStore store(prompts, config);
    store.load();
    EXPECT_EQ(store.entry(7).path(), QDir::fromNativeSeparators(designs.path()) + QStringLiteral("/ox7231.bin"));
}

// --check goes as far as a download may go without changing the node: the search, every check
// and its questions. The simulator's transcript shows no jump, no speed change and no region
// configured; a real download on the same network shows them, so the test can tell.
struct CheckCase {
    const char *name;
    const char *port;
    const char *file;
    int target;
    int exitStatus;
    const char *result;
    // What a real download does first to the node, as the transcript says it; nullptr: a real
    // download is refused as well.
    const char *step;
    QStringList tail; // the last lines of stdout
};
void PrintTo(const CheckCase &c, std::ostream *os)
{
    *os << c.name;
}

class CliCheck : public CliScript, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(CliCheck, StopsBeforeTheNodeIsChanged)
{
    const CheckCase &c = GetParam();
    for (bool check : {false, true}) {
        SCOPED_TRACE(check ? "--check" : "a real download");
        console = RecordingConsole{};
        transcript.clear();
        QStringList more{QStringLiteral("--yes")};
        if (check)
            more << QStringLiteral("--check") << QStringLiteral("--json");
        const int status = run(download(c.file, c.port, c.target, more));
        const bool changed = c.step && !transcript.filter(QString::fromLatin1(c.step)).isEmpty();
        if (!check) {
            // The same network, downloaded for real, is changed: the marks are what a change looks like.
            EXPECT_EQ(changed, c.step != nullptr) << transcript.join('\n').toStdString();
            continue;
        }
        EXPECT_EQ(status, c.exitStatus) << err();
        for (const char *change : {"jumps to its bootloader", "network now at", "region configuration begins"})
            EXPECT_TRUE(transcript.filter(QString::fromLatin1(change)).isEmpty())
                << change << "\n"
                << transcript.join('\n').toStdString();
        const QJsonObject json = onlyJson();
        EXPECT_EQ(json[QStringLiteral("result")].toString(), QString::fromLatin1(c.result));
        QStringList messages = console.stderrLines;
        messages.removeLast(); // the log's path
        const qsizetype done = messages.lastIndexOf(QStringLiteral("Done."));
        ASSERT_GE(done, qsizetype(c.tail.size())) << err();
        EXPECT_EQ(messages.mid(done + 1 - c.tail.size(), c.tail.size()), c.tail) << err();
    }
}

const CheckCase checkCases[] = {
    {"LiveTarget",
     "sim:live",
     "Demo_Node 1.bin",
     1,
     0,
     "checked",
     "jumps to its bootloader",
     {"Live Node OS version 6.02", "Check complete: a download would go ahead.  Nothing was written to the node.",
      "  A download would send Phase 3: Demo_Node 1.bin, 1 region, 1536 bytes", "Closing port connection...", "Done."}},
    {"InvalidatedTarget",
     "sim:invalidated",
     "Cab_Node 5.bin",
     5,
     0,
     "checked",
     "network now at",
     {"Invalidated node detected: Bootloader Version 3.2",
      "Check complete: a download would go ahead.  Nothing was written to the node.",
      "  A download would send Phase 3: Cab_Node 5.bin, 1 region, 4096 bytes", "Closing port connection...", "Done."}},
    {"RefusedBesideAnInvalidatedNode",
     "sim:demo",
     "Demo_Node 1.bin",
     1,
     1,
     "failed",
     nullptr,
     {"Error: Invalidated Lumen III node detected in a live system.", "Closing port connection...",
      "Download failed: Invalidated Lumen III node detected in a live system.", "Done."}},
};

INSTANTIATE_TEST_SUITE_P(Networks, CliCheck, ::testing::ValuesIn(checkCases), CaseName());

// Short options, and the help of one command.
TEST_F(CliScript, ShortOptionsAndTheHelpOfOneCommand)
{
    EXPECT_EQ(run({QStringLiteral("-V")}), 0);
    // The program's version, the About box's line, the Qt version.
    ASSERT_EQ(console.stdoutLines.size(), 3);
    EXPECT_TRUE(console.stdoutLines[0].startsWith(QStringLiteral("orbix-cli ")));
    EXPECT_TRUE(console.stdoutLines[2].startsWith(QStringLiteral("Qt ")));

    console = RecordingConsole{};
    EXPECT_EQ(run({QStringLiteral("download"), QStringLiteral("--help")}), 0);
    const QString help = console.stdoutLines.join('\n');
    EXPECT_TRUE(help.startsWith(QStringLiteral("Usage:\n  orbix-cli download FILE")));
    for (const char *word :
         {"--check", "--os-file OSFILE", "-q, --quiet", "-v, --verbose", "Exit status:", "Node OS files:"})
        EXPECT_TRUE(help.contains(QString::fromLatin1(word))) << word;
    EXPECT_FALSE(help.contains(QStringLiteral("orbix-cli invalidate"))) << "only download's";

    console = RecordingConsole{};
    EXPECT_EQ(run({QStringLiteral("os"), QStringLiteral("-h")}), 0);
    // What changes the user's choices, all of it: the Node OS store and the connection profiles.
    const QString osHelp = console.stdoutLines.join(' ');
    EXPECT_TRUE(osHelp.contains(QStringLiteral(
        "os set and os clear are the only orbix-cli commands that change a Node OS choice of yours: they save "
        "\"DL File Resources.res\" (whole, replacing it at once). Besides them only profiles add, edit and delete "
        "change a choice (the connection profiles)")))
        << osHelp.toStdString();

    console = RecordingConsole{};
    EXPECT_EQ(
        run({QStringLiteral("download"), design("Cab_Node 5.bin"), QStringLiteral("--port"), QStringLiteral("COM1"),
             QStringLiteral("--target"), QStringLiteral("5"), QStringLiteral("-q"), QStringLiteral("-v")}),
        2);
    EXPECT_EQ(console.stderrLines, QStringList{QStringLiteral("orbix-cli: -q and -v cannot be given together")});
}

// ports --json: one object with every port.
TEST_F(CliScript, PortsAsJson)
{
    SerialPortEntry usb;
    usb.systemLocation = QStringLiteral("/dev/ttyUSB0");
    usb.portName = QStringLiteral("ttyUSB0");
    usb.hasUsbId = true;
    usb.usbId = kUsbTransceiverUsbId;
    usb.serialNumber = QStringLiteral("FT123");
    ports.entries = {usb};
    EXPECT_EQ(run({QStringLiteral("ports"), QStringLiteral("--json")}), 0);
    EXPECT_EQ(onlyJson(),
              (QJsonObject{{QStringLiteral("ports"),
                            QJsonArray{QJsonObject{
                                {QStringLiteral("com"), 1},
                                {QStringLiteral("label"), QStringLiteral("USB Transceiver (Virtual COM Port 1)")},
                                {QStringLiteral("kind"), QStringLiteral("usb-transceiver")},
                                {QStringLiteral("path"), QStringLiteral("/dev/ttyUSB0")},
                                {QStringLiteral("present"), true}}}}}));
}

} // namespace
