// orbix-cli download-system in this process against the simulated network of `--port sim:...`
// on a virtual clock: the plan, the table, the JSON object, the exit status, refusals before any
// traffic, and the log of one port.
#include "cli/CliSystem.h"
#include "cli/CliRunFixture.h"
#include "orbixsim/Scenario.h"
#include "orbixsim/Simulator.h"
#include "platform/VirtualHost.h"
#include "support/FileBytes.h"
#include "support/QtPrinters.h"
#include "support/Tables.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <map>
#include <vector>

using namespace orbix;
using namespace orbix::cli;
using namespace orbix::test;

namespace {

// Looks a sample up by its name in mkfile::Samples() and returns a copy of its spec. With node > 0
// the copy's node number is replaced, so sampleSpec("Demo_Node 3.bin", 7) gives Demo_Node 3's
// Design compiled for node 7. An unknown name records a non-fatal failure and returns a default
// spec, so the test goes on and fails later where the file is used.
mkfile::Spec sampleSpec(const char *name, int node = 0)
{
    for (const mkfile::SampleFile &f : mkfile::Samples())
        if (f.name == QLatin1String(name)) {
            mkfile::Spec s = f.spec;
            // Zero, the default, or a negative number keeps the sample's own node number.
            if (node > 0)
                s.nodeNumber = node;
            return s;
        }
    ADD_FAILURE() << "no sample " << name;
    return {};
}

// Runs orbix-cli's commands in this process with a virtual clock. CliRunTest provides env,
// console, designs, data and run().
class CliSystem : public CliRunTest {
protected:
    // The body runs after virtualHost is built, so env.host points at a live host before any run()
    // uses its clock.
    CliSystem() { env.host = &virtualHost; }

    // A folder "Demo" of the design folder with these Designs.
    QString folder(const std::vector<std::pair<const char *, mkfile::Spec>> &files)
    {
        // Every call writes into the same "Demo" folder. A second call therefore adds files to
        // those of the first; it does not start an empty folder.
        const QString path = QDir(designs.path()).filePath(QStringLiteral("Demo"));
        // mkpath also succeeds when the folder already exists, which the repeated calls rely on.
        QDir().mkpath(path);
        // A failed write is only an EXPECT, so the run still takes place and fails with its own
        // message.
        for (const auto &[name, spec] : files)
            EXPECT_TRUE(mkfile::Write(QDir(path).filePath(QString::fromLatin1(name)), spec));
        return path;
    }
    QString demoFolder()
    {
        // Node 5 gets the Cab_Node 5.bin Design, the Lumen III, under a Demo name. The tables then
        // show "Lumen III" for it with the file name "Demo_Node 5.bin".
        return folder({{"Demo_Node 1.bin", sampleSpec("Demo_Node 1.bin")},
                       {"Demo_Node 2.bin", sampleSpec("Demo_Node 2.bin")},
                       {"Demo_Node 3.bin", sampleSpec("Demo_Node 3.bin")},
                       {"Demo_Node 5.bin", sampleSpec("Cab_Node 5.bin")}});
    }
    // A scenario file made from a built-in one.
    QString scenario(const sim::Scenario &s)
    {
        // Each call overwrites the same scenario.json in the data folder. The returned "sim:" plus
        // a path makes --port load that file rather than a built-in scenario named like
        // "sim:demo".
        const QString file = QDir(data.path()).filePath(QStringLiteral("scenario.json"));
        writeAll(file, QJsonDocument(sim::scenarioToJson(s)).toJson());
        return QStringLiteral("sim:") + file;
    }
    int system(QStringList arguments)
    {
        // Every call here runs download-system. The usage tests call run() directly because some
        // of their lines start with station.
        arguments.prepend(QStringLiteral("download-system"));
        return run(arguments);
    }
    // Parses only the last stdout line, so it needs --json and needs the object to be printed
    // last. Text that is not JSON gives an empty object, whose lookups yield 0, empty strings and
    // empty arrays.
    QJsonObject json() const { return QJsonDocument::fromJson(console.stdoutLines.last().toUtf8()).object(); }
    // The JSON's results: node -> result word.
    std::map<int, QString> results() const
    {
        // A std::map keyed by node, so a comparison ignores the order of the JSON's results array;
        // a repeated node would keep its last result.
        std::map<int, QString> r;
        for (const QJsonValue &v : json()[QStringLiteral("results")].toArray())
            r[v[QStringLiteral("node")].toInt()] = v[QStringLiteral("result")].toString();
        return r;
    }
    // The table's lines after the line that begins with heading, without the two spaces in front.
    QStringList table(const QString &heading) const
    {
        const QStringList &out = console.stdoutLines;
        // Stays -1 while no line starts with heading; the first match stops the search, so a later
        // table with the same heading is never read.
        qsizetype at = -1;
        for (qsizetype i = 0; at < 0 && i < out.size(); ++i)
            if (out[i].startsWith(heading))
                at = i;
        QStringList rows;
        // Collects the lines right after the heading while they begin with two spaces and stops at
        // the first that does not. Example: "Plan ...:", "  Node  Type", "  5     Lumen III",
        // "Done" gives {"Node  Type", "5     Lumen III"}. With no heading found, at < 0 ends the
        // loop at once and the list stays empty.
        for (qsizetype i = at + 1; at >= 0 && i < out.size() && out[i].startsWith(QLatin1String("  ")); ++i)
            rows << out[i].mid(2);
        return rows;
    }
    std::string shown() const
    {
        // Used in failure messages: all stdout, a separator line, then all stderr.
        return (console.stdoutLines + QStringList{"--- stderr ---"} + console.stderrLines).join('\n').toStdString();
    }

    VirtualHost virtualHost;
};

// Exit 0 with --yes and --json; both tables and the JSON agree on the order 5, 1, 2, 3.
TEST_F(CliSystem, ProgramsTheDemoInOrderWithATableAndJson)
{
    const QString dir = demoFolder();
    EXPECT_EQ(system({dir, "--port", "sim:demo", "--yes", "--json"}), 0) << shown();
    // The plan puts node 5, which waits at 99, first with "download first"; the live nodes follow
    // in node order. The comparison covers the whole table, header included.
    EXPECT_EQ(table(QStringLiteral("Plan for COM1 (sim:demo):")),
              (QStringList{"Node  Type        File             Design  Now            Will",
                           "5     Lumen III   Demo_Node 5.bin  6.2.14  waiting at 99  download first: waits at 99",
                           "1     Titan       Demo_Node 1.bin  6.2.14  live, OS 6.02  download",
                           "2     Compact 16  Demo_Node 2.bin  6.2.14  live, OS 2.10  download",
                           "3     Block 24    Demo_Node 3.bin  6.2.14  live, OS 1.15  download"}))
        << shown();
    const QStringList rows = table(QStringLiteral("Results for COM1 (sim:demo):"));
    // One header row and one row per node of the plan.
    ASSERT_EQ(rows.size(), 5) << shown();
    EXPECT_EQ(rows[0], QStringLiteral("Node  Type        File             Before         After                Seconds  "
                                      "Result"));
    EXPECT_TRUE(
        rows[1].startsWith(QStringLiteral("5     Lumen III   Demo_Node 5.bin  waiting at 99  live, Design 6.2.14")))
        << rows[1].toStdString();
    for (const QString &row : rows.mid(1))
        EXPECT_TRUE(row.endsWith(QStringLiteral("  done"))) << row.toStdString();

    const QJsonObject o = json();
    EXPECT_EQ(o[QStringLiteral("system")].toString(), QStringLiteral("Demo"));
    EXPECT_EQ(o[QStringLiteral("exitStatus")].toInt(), 0);
    // Without --port-log the run logs into DLog.wri in the data folder.
    EXPECT_EQ(o[QStringLiteral("log")].toString(), QDir(data.path()).filePath(QStringLiteral("DLog.wri")));
    std::vector<int> order;
    for (const QJsonValue &v : o[QStringLiteral("plan")].toArray())
        order.push_back(v[QStringLiteral("node")].toInt());
    EXPECT_EQ(order, (std::vector<int>{5, 1, 2, 3}));
    const QJsonObject first = o[QStringLiteral("results")].toArray()[0].toObject();
    EXPECT_EQ(first[QStringLiteral("nodeType")].toString(), QStringLiteral("Lumen III"));
    EXPECT_EQ(first[QStringLiteral("before")].toString(), QStringLiteral("waiting at 99"));
    EXPECT_EQ(first[QStringLiteral("after")].toString(), QStringLiteral("live, Design 6.2.14"));
    EXPECT_GT(first[QStringLiteral("seconds")].toDouble(), 0.0);
    // A node that succeeded has no errorCode key at all.
    EXPECT_FALSE(first.contains(QStringLiteral("errorCode")));
    EXPECT_EQ(results(), (std::map<int, QString>{{1, "done"}, {2, "done"}, {3, "done"}, {5, "done"}}));
    // Each node's download prints this line once, so four nodes give four lines.
    EXPECT_EQ(console.stdoutLines.count(QStringLiteral("Begin Download...")), 4);
}

// On a terminal the progress bar of each node's transfer says which node of the plan it is, in
// the plan's order.
TEST_F(CliSystem, OnATerminalEachNodesProgressSaysWhichNodeItIs)
{
    const QString dir = demoFolder();
    // With a terminal the console records progress bars in progressLines.
    console.terminal = true;
    EXPECT_EQ(system({dir, "--port", "sim:demo", "--yes"}), 0) << shown();
    // Captures "Node N (i/4)": the node's number and its place among the plan's four nodes. Two
    // spaces and the bar's own text must follow.
    const QRegularExpression prefixed(QStringLiteral("^(Node \\d+ \\(\\d/4\\))  \\S"));
    QStringList nodes;
    for (const QString &line : console.progressLines) {
        if (line.isEmpty())
            continue; // the bar taken away
        const QRegularExpressionMatch m = prefixed.match(line);
        EXPECT_TRUE(m.hasMatch()) << line.toStdString();
        // Only a change of node adds an entry, so the many lines of one transfer count once.
        // Example: lines for Node 5, Node 5, Node 1 give {"Node 5 (1/4)", "Node 1 (2/4)"}.
        if (m.hasMatch() && (nodes.isEmpty() || nodes.last() != m.captured(1)))
            nodes << m.captured(1);
    }
    EXPECT_EQ(nodes, (QStringList{"Node 5 (1/4)", "Node 1 (2/4)", "Node 2 (3/4)", "Node 3 (4/4)"})) << shown();
}

// A port that reaches the network other than through a transceiver (here a Lumen III's own USB
// port, as the scenario's far side makes it) cannot program a system: it says so, and nothing is
// opened or sent.
TEST_F(CliSystem, APortThatIsNoTransceiverSaysSoAndSendsNothing)
{
    const QString dir = demoFolder();
    QStringList wire;
    // The hook receives the simulator the run builds and records every line of its transcript in
    // wire.
    env.simulatorMade = [&wire](sim::Simulator &s) { s.setTranscript([&wire](const QString &l) { wire << l; }); };
    // Status 4, with the refusal on stderr and in the JSON.
    EXPECT_EQ(system({dir, "--port", "sim:usb-lumen3", "--yes", "--json"}), 4) << shown();
    const QString line = QStringLiteral(
        "A whole system is programmed through the Serial Transceiver or the USB Transceiver only: no data was sent.");
    EXPECT_TRUE(console.stderrLines.contains(QStringLiteral("orbix-cli: ") + line)) << shown();
    // The refusal must be this specific one, not a generic line about a missing feature.
    EXPECT_FALSE(console.stderrLines.join('\n').contains(QStringLiteral("not available in this version"))) << shown();
    EXPECT_EQ(json()[QStringLiteral("exitStatus")].toInt(), 4);
    // Nothing came from the program ("->") and nothing went to it ("<-").
    EXPECT_TRUE(wire.filter(QRegularExpression(QStringLiteral("^ *[0-9.]+ (->|<-) "))).isEmpty())
        << wire.join('\n').toStdString();
}

// Nothing is opened or sent when the files cannot make a plan: COM9 stands for no device, so
// an attempt to use it would end with the port's status 4.
TEST_F(CliSystem, TwoDesignsForOneNodeAreRefusedBeforeAnyTraffic)
{
    const QString dir = demoFolder();
    // A second Design for node 2 under another file name makes the plan ambiguous.
    EXPECT_TRUE(mkfile::Write(QDir(dir).filePath(QStringLiteral("Demo_Node 2.v2.bin")), sampleSpec("Demo_Node 2.bin")));
    // Status 3 comes from the check of the files. An attempt to open COM9 would have given 4, so 3
    // shows no port was touched.
    EXPECT_EQ(system({dir, "--port", "COM9", "--yes", "--json"}), 3) << shown();
    EXPECT_TRUE(console.stderrLines.contains(
        QStringLiteral("orbix-cli: Two Designs for node 2: ") + QDir(dir).filePath(QStringLiteral("Demo_Node 2.bin")) +
        QStringLiteral(" and ") + QDir(dir).filePath(QStringLiteral("Demo_Node 2.v2.bin")) + '.'))
        << shown();
    EXPECT_TRUE(json()[QStringLiteral("plan")].toArray().isEmpty());
    // No log file was created, so nothing was written to a log either.
    EXPECT_FALSE(QFile::exists(QDir(data.path()).filePath(QStringLiteral("DLog.wri"))));
}

TEST_F(CliSystem, DesignsOfTwoSystemsNeedAChoice)
{
    // The design folder's root holds Designs of two systems. Without --system the run stops with
    // status 3 and names each system with its files.
    EXPECT_EQ(system({designs.path(), "--port", "COM9"}), 3);
    EXPECT_TRUE(console.stderrLines.contains(
        "orbix-cli: The Designs belong to more than one system: Cab (Cab_Node 5.bin); Demo (Demo_Node 1.bin, "
        "Demo_Node 2.bin, Demo_Node 3.bin). Choose one with --system NAME."))
        << shown();
    console.stderrLines.clear();
    // Choosing Demo runs to success; files that are no Design of the system are reported on stderr
    // as left out.
    EXPECT_EQ(system({designs.path(), "--port", "sim:live", "--system", "Demo", "--yes"}), 0) << shown();
    EXPECT_TRUE(console.stderrLines.contains(QStringLiteral("orbix-cli: left out: oxti.bin: a Node OS file")));
}

// Node 3 of four live nodes cannot be mounted.
struct KeepGoingCase {
    // Used only by PrintTo to name the case.
    const char *name;
    // An empty string means no extra option; otherwise one argument appended as it stands.
    const char *option;
    // The result word expected for each node.
    std::map<int, QString> results;
};
// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const KeepGoingCase &c, std::ostream *os)
{
    *os << c.name;
}

class CliSystemKeepGoing : public CliSystem, public ::testing::WithParamInterface<KeepGoingCase> {};

TEST_P(CliSystemKeepGoing, AFailedNodeIsShownWithItsCode)
{
    const KeepGoingCase &c = GetParam();
    // Copies the built-in "live" scenario so the changes stay in this test.
    sim::Scenario s = *sim::builtinScenario(QStringLiteral("live"));
    // A node 4 made as a copy of the scenario's second entry (node 2), with only its number
    // changed.
    sim::NodeSpec four = s.nodes[1];
    four.number = 4;
    s.nodes.push_back(four);
    // Index 2 is node 3 in the scenario's order 1, 2, 3; that node refuses to mount.
    s.nodes[2].refusesMount = true; // node 3
    const QString dir = folder({{"Demo_Node 1.bin", sampleSpec("Demo_Node 1.bin")},
                                {"Demo_Node 2.bin", sampleSpec("Demo_Node 2.bin")},
                                {"Demo_Node 3.bin", sampleSpec("Demo_Node 3.bin")},
                                {"Demo_Node 4.bin", sampleSpec("Demo_Node 2.bin", 4)}});
    QStringList args{dir, "--port", scenario(s), "--yes", "--json"};
    // A non-empty option string is added as one more argument.
    if (*c.option)
        args << QString::fromLatin1(c.option);
    // Both variants end with status 1, because node 3 failed in both.
    EXPECT_EQ(system(args), 1) << shown();
    EXPECT_EQ(results(), c.results) << shown();

    // Index 2 of the results is node 3, since the plan runs 1, 2, 3, 4.
    const QJsonObject three = json()[QStringLiteral("results")].toArray()[2].toObject();
    EXPECT_EQ(three[QStringLiteral("exitStatus")].toInt(), 1);
    const int code = three[QStringLiteral("errorCode")].toInt();
    EXPECT_NE(code, 0);
    EXPECT_TRUE(three.contains(QStringLiteral("errorNumber")));
    // The key must be present even when its value is null.
    EXPECT_TRUE(three.contains(QStringLiteral("explanation"))) << "null when no box explained it";
    const QString reason = three[QStringLiteral("reason")].toString();
    EXPECT_FALSE(reason.isEmpty());
    const QStringList rows = table(QStringLiteral("Results for COM1 (sim:"));
    ASSERT_EQ(rows.size(), 5) << shown();
    // Row 3 is node 3 (row 0 is the header). Its result cell reads "failed: error CODE, REASON",
    // taken from the same values as the JSON.
    EXPECT_TRUE(rows[3].endsWith(QStringLiteral("failed: error %1, ").arg(code) + reason)) << rows[3].toStdString();
    // Node 4 reads done with --keep-going and skipped when the run stops at the failure.
    EXPECT_TRUE(rows[4].endsWith(c.results.at(4) == QLatin1String("done") ? QStringLiteral("  done")
                                                                          : QStringLiteral("  skipped")));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, CliSystemKeepGoing,
    ::testing::Values(KeepGoingCase{"Stops", "", {{1, "done"}, {2, "done"}, {3, "failed"}, {4, "skipped"}}},
                      KeepGoingCase{
                          "KeepsGoing", "--keep-going", {{1, "done"}, {2, "done"}, {3, "failed"}, {4, "done"}}}),
    CaseName());

TEST_F(CliSystem, ANodeMissingFromTheNetworkIsNotFound)
{
    // The node 7 Design below lands in the same Demo folder, next to the demo's four Designs.
    demoFolder();
    const QString dir = folder({{"Demo_Node 7.bin", sampleSpec("Demo_Node 3.bin", 7)}});
    // The simulated demo network has no node 7: the other four are done, node 7 is not-found, and
    // the run ends with status 1.
    EXPECT_EQ(system({dir, "--port", "sim:demo", "--yes", "--json"}), 1) << shown();
    EXPECT_EQ(results(),
              (std::map<int, QString>{{1, "done"}, {2, "done"}, {3, "done"}, {5, "done"}, {7, "not-found"}}));
    const QStringList rows = table(QStringLiteral("Results for COM1 (sim:demo):"));
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_TRUE(rows.last().startsWith(QStringLiteral("7 ")));
    EXPECT_TRUE(rows.last().endsWith(QStringLiteral("  not found"))) << rows.last().toStdString();
    // Both the Before and the After cell read "absent".
    EXPECT_EQ(rows.last().count(QStringLiteral("absent")), 2) << "before and after";
}

// A dry run prints the plan and stops after the look: no download begins.
TEST_F(CliSystem, ADryRunOnlyPlans)
{
    demoFolder();
    // --dry-run surveys and plans but programs nothing, and the status is 0 when every node could
    // be downloaded.
    EXPECT_EQ(system({QDir(designs.path()).filePath("Demo"), "--port", "sim:demo", "--dry-run", "--json"}), 0)
        << shown();
    EXPECT_FALSE(console.stdoutLines.contains(QStringLiteral("Begin Download...")));
    // A header row and four nodes.
    EXPECT_EQ(table(QStringLiteral("Plan for COM1 (sim:demo):")).size(), 5) << shown();
    EXPECT_TRUE(json()[QStringLiteral("results")].toArray().isEmpty());
    EXPECT_EQ(json()[QStringLiteral("plan")].toArray().size(), 4);

    // Cleared so the second run's lines are not mixed with the first's.
    console.stdoutLines.clear();
    const QString dir = folder({{"Demo_Node 7.bin", sampleSpec("Demo_Node 3.bin", 7)}});
    // Node 7 joins the Demo folder; a dry run that finds a node it cannot download ends with
    // status 1.
    EXPECT_EQ(system({dir, "--port", "sim:demo", "--dry-run"}), 1) << "node 7 would not be downloaded";
}

// Ctrl-C typed at node 2's question (the Lumen III at node 2 asks about its clock) cancels that
// node as download does, and the nodes after it are skipped.
TEST_F(CliSystem, CtrlCAtNodeTwoCancelsItAndSkipsTheRest)
{
    sim::Scenario s = *sim::builtinScenario(QStringLiteral("live"));
    // Fields left unset keep NodeSpec's defaults.
    sim::NodeSpec lumen; // a live Lumen III at node 2, as node 5 of the demo is once downloaded
    lumen.number = 2;
    lumen.nodeType = 7;
    lumen.osMajor = 4;
    lumen.osMinor = 3;
    lumen.quillonVersion = 0x0302;
    lumen.protocolRevision = 3;
    lumen.hardwareRevision = 0x0200;
    // Replaces the scenario's node 2 with the Lumen III.
    s.nodes[1] = lumen;
    // A fresh copy of the built-in scenario's first node, renumbered to 4.
    sim::NodeSpec four = *sim::builtinScenario(QStringLiteral("live"))->nodes.begin();
    four.number = 4;
    s.nodes.push_back(four);
    const QString dir = folder({{"Demo_Node 1.bin", sampleSpec("Demo_Node 1.bin")},
                                {"Demo_Node 2.bin", sampleSpec("Cab_Node 5.bin", 2)},
                                {"Demo_Node 3.bin", sampleSpec("Demo_Node 3.bin")},
                                {"Demo_Node 4.bin", sampleSpec("Demo_Node 1.bin", 4)}});
    console.terminal = true;
    // With interruptOnEmpty, an answer of nullopt acts as Ctrl-C. The single entry answers the
    // first prompt, which is node 2's question.
    console.interruptOnEmpty = true;
    console.typed = {std::nullopt}; // Ctrl-C at the first question
    // No --yes, so the question is asked; the cancel ends the run with status 5.
    EXPECT_EQ(system({dir, "--port", scenario(s), "--json"}), 5) << shown();
    EXPECT_EQ(results(), (std::map<int, QString>{{1, "done"}, {2, "cancelled"}, {3, "skipped"}, {4, "skipped"}}))
        << shown();
    // Only one question was asked: the nodes after node 2 never began.
    EXPECT_EQ(console.prompts.size(), 1u);
    EXPECT_TRUE(console.stdoutLines.contains(QStringLiteral("** Download cancelled by user **")));
    // Nodes 1 and 2 began; 3 and 4 were skipped before their downloads.
    EXPECT_EQ(console.stdoutLines.count(QStringLiteral("Begin Download...")), 2);
    const QJsonArray r = json()[QStringLiteral("results")].toArray();
    EXPECT_EQ(r[1].toObject()[QStringLiteral("exitStatus")].toInt(), 5);
    // A skipped node's reason names the node where the run was cancelled.
    EXPECT_EQ(r[2].toObject()[QStringLiteral("reason")].toString(), QStringLiteral("the run was cancelled at node 2"));
}

// With --port-log the run logs into "DLog COMn.wri", which begins anew above 256 KB as
// "DLog.wri" does; "DLog.wri" itself is not touched.
TEST_F(CliSystem, ThePortsOwnLogRollsOverLikeTheDownloadLog)
{
    const QString portLog = QDir(data.path()).filePath(QStringLiteral("DLog COM3.wri"));
    // 300 KB is above the 256 KB limit, so the run must start this file anew.
    writeAll(portLog, QByteArray(300 * 1024, 'x'));
    const QString dir = folder({{"Demo_Node 1.bin", sampleSpec("Demo_Node 1.bin")}});
    // "COM3=sim:live" gives COM3 the simulated network, so the port log is named after COM 3.
    EXPECT_EQ(system({dir, "--port", "COM3=sim:live", "--port-log", "--json"}), 0) << shown();
    EXPECT_EQ(json()[QStringLiteral("log")].toString(), portLog);
    EXPECT_EQ(json()[QStringLiteral("port")].toString(), QStringLiteral("COM3 (sim:live)"));
    EXPECT_FALSE(QFile::exists(QDir(data.path()).filePath(QStringLiteral("DLog.wri"))));
    const QStringList lines = LogFileLines(portLog);
    ASSERT_FALSE(lines.isEmpty());
    // The file starts with this run's plan line, so none of the 300 KB written before is left.
    EXPECT_EQ(lines.first(), QStringLiteral("*** System plan: Demo, nodes 1 ***"));
    EXPECT_FALSE(lines.filter(QStringLiteral("] COM Port 3 successfully opened.")).isEmpty());
    // Still below the limit after one run, so the next run appends.
    EXPECT_LT(QFileInfo(portLog).size(), 256 * 1024);

    // Below the limit the next run appends.
    const qint64 before = QFileInfo(portLog).size();
    EXPECT_EQ(system({dir, "--port", "COM3=sim:live", "--port-log"}), 0);
    // Appending grows the file, and the first run's plan line stays the first line.
    EXPECT_GT(QFileInfo(portLog).size(), before);
    EXPECT_EQ(LogFileLines(portLog).first(), QStringLiteral("*** System plan: Demo, nodes 1 ***"));
}

// One line of wrong usage and the one stderr line it must give.
struct UsageCase {
    const char *name;
    QStringList arguments;
    const char *error;
};
// Lets gtest print a case by its name.
void PrintTo(const UsageCase &c, std::ostream *os)
{
    *os << c.name;
}

class CliSystemUsage : public CliSystem, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(CliSystemUsage, WrongUsageEndsWithStatusTwo)
{
    EXPECT_EQ(run(GetParam().arguments), 2);
    // stderr must hold exactly this one line and nothing else.
    EXPECT_EQ(console.stderrLines, QStringList{QStringLiteral("orbix-cli: ") + QString::fromLatin1(GetParam().error)});
}

// Each line is refused with status 2 before any Design is read; "DIR" names no real folder.
INSTANTIATE_TEST_SUITE_P(
    Lines, CliSystemUsage,
    ::testing::Values(
        UsageCase{
            "NoPort", {"download-system", "DIR"}, "download-system needs --port COMn, a serial device or sim:SCENARIO"},
        UsageCase{"NoDesigns", {"download-system", "--port", "COM1"}, "download-system needs a folder or Design files"},
        UsageCase{"TwoPorts",
                  {"download-system", "DIR", "--port", "COM1", "--port", "COM2"},
                  "download-system takes one --port (station takes several)"},
        UsageCase{"BadCom",
                  {"download-system", "DIR", "--port", "COM17=/dev/x"},
                  "--port COM17=/dev/x: COM numbers run from 1 to 16"},
        UsageCase{"StationFilesAndFolder",
                  {"station", "--port", "COM1", "A.bin", "--system", "DIR"},
                  "station takes FILE... or --system DIR, not both"},
        UsageCase{"StationOwnLog",
                  {"station", "--port", "COM1", "DIR", "--port-log"},
                  "--port-log is not an option of station"},
        UsageCase{"StationNoPort", {"station", "--system", "DIR"}, "station needs a --port for each vehicle"},
        // The transfer's options read as download reads them.
        UsageCase{"BadBuffer",
                  {"download-system", "DIR", "--port", "COM1", "--buffer=9"},
                  "--buffer 9: a number from 0 to 8"},
        UsageCase{"BadBaud",
                  {"station", "--port", "COM1", "DIR", "--baud", "19200"},
                  "--baud 19200: fastest, 9600, 57600, 115200, 460800 or 921600"},
        UsageCase{"BadTransceiver",
                  {"download-system", "DIR", "--port", "COM1", "--transceiver", "wifi"},
                  "--transceiver wifi: serial, usb, direct, modem or remote"},
        UsageCase{"ValueMissing", {"download-system", "DIR", "--port"}, "--port needs a value"},
        UsageCase{"FlagWithValue", {"download-system", "DIR", "--port", "COM1", "--full=1"}, "--full takes no value"},
        UsageCase{"NodesOwnUsbPort",
                  {"download-system", "DIR", "--port", "COM1", "--transceiver", "direct"},
                  "--transceiver direct: download-system programs a system through a Serial or USB Transceiver "
                  "(serial or usb)"},
        UsageCase{"StationThroughAModem",
                  {"station", "--port", "COM1", "--system", "DIR", "--transceiver", "modem"},
                  "--transceiver modem: station programs a system through a Serial or USB Transceiver (serial or "
                  "usb)"},
        UsageCase{"RemoteDownloader",
                  {"download-system", "DIR", "--port", "COM1", "--transceiver", "remote"},
                  "--transceiver remote: download-system programs a system through a Serial or USB Transceiver "
                  "(serial or usb)"}),
    CaseName());

// Each column but the last is padded to its widest cell plus two spaces. "Type" is 9 wide ("Lumen
// III"), so its cells take 11 characters; the last column gets no trailing spaces.
TEST(CliSystemTable, ColumnsLineUp)
{
    EXPECT_EQ(TextTable({"Node", "Type", "Result"}, {{"5", "Lumen III", "done"}, {"12", "Titan", "failed: x"}}),
              (QStringList{"Node  Type       Result", "5     Lumen III  done", "12    Titan      failed: x"}));
}

// The station prints its table from each run's JSON; a failure there reads as in the run's own
// table: the node's error code, else the error number, then the reason.
TEST(CliSystemTable, AResultReadsTheSameFromItsJson)
{
    // Joins the cells with '|' so that empty cells show as adjacent bars.
    const auto result = [](const char *json) {
        return ResultCells(QJsonDocument::fromJson(QByteArray(json)).object()).join(QLatin1Char('|'));
    };
    const struct {
        const char *json;
        const char *cells;
    } cases[] = {
        {R"({"node":5,"nodeType":"Lumen III","file":"/d/Cab_Node 5.bin","before":"4.3","after":"4.4",
             "seconds":12.34,"result":"done"})",
         "5|Lumen III|Cab_Node 5.bin|4.3|4.4|12.3|done"},
        {R"({"node":5,"file":"Cab_Node 5.bin","seconds":3,"result":"failed","errorCode":8,
             "errorNumber":null,"reason":"Unable to mount"})",
         "5||Cab_Node 5.bin|||3.0|failed: error 8, Unable to mount"},
        {R"({"node":5,"file":"Cab_Node 5.bin","seconds":3,"result":"failed","errorCode":0,
             "errorNumber":"0x80040306","reason":"The node refused the frame"})",
         "5||Cab_Node 5.bin|||3.0|failed: 0x80040306, The node refused the frame"},
        {R"({"node":7,"file":"Dash_Node 7.bin","seconds":0,"result":"not-found","reason":null})",
         "7||Dash_Node 7.bin||||not found"},
    };
    // Each case prints its JSON when it fails.
    for (const auto &c : cases)
        EXPECT_EQ(result(c.json), QString::fromLatin1(c.cells)) << c.json;
}

} // namespace
