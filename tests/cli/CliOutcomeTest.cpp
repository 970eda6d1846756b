// How orbix-cli judges a download that met trouble: the exit status and the JSON result say
// "failed" unless a person's choice (a decline, a cancel) ended the run, and a transfer the node
// did not fully confirm is never "done". The simulated network runs in this process on a virtual
// clock, so the seconds of waiting these runs hold take no time.
#include "CliRunFixture.h"
#include "orbixsim/Scenario.h"
#include "platform/VirtualHost.h"
#include "support/FileBytes.h"
#include "support/QtPrinters.h"
#include "support/SimulatedLine.h"
#include "support/Tables.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <vector>

using namespace orbix;
using namespace orbix::cli;
using namespace orbix::test;

namespace {

struct OutcomeCase {
    const char *name;
    const char *answers; // --yes or --no
    std::vector<sim::FaultSpec> faults;
    int exitStatus;
    const char *result;
    QStringList unconfirmed; // the JSON's unconfirmedFrames
};

void PrintTo(const OutcomeCase &c, std::ostream *os)
{
    *os << c.name;
}

class CliOutcome : public CliRunTest, public ::testing::WithParamInterface<OutcomeCase> {
protected:
    CliOutcome() { env.host = &virtualHost; }

    VirtualHost virtualHost;
};

TEST_P(CliOutcome, ExitStatusAndResult)
{
    const OutcomeCase &c = GetParam();
    sim::Scenario scenario = *sim::builtinScenario(QStringLiteral("invalidated"));
    scenario.faults = c.faults;
    scenario.nodes[0].finalBusySeconds = 0.0; // the node's last answer is its 108, "finished"
    const QString file = QDir(data.path()).filePath(QStringLiteral("scenario.json"));
    writeAll(file, QJsonDocument(sim::scenarioToJson(scenario)).toJson());

    // The clock question is asked (Prompt), so --no answers it No and the download goes on.
    const int status = run({QStringLiteral("download"), design("Cab_Node 5.bin"), QStringLiteral("--port"),
                            QStringLiteral("sim:") + file, QStringLiteral("--target"), QStringLiteral("5"),
                            QString::fromLatin1(c.answers), QStringLiteral("--json")});

    const QString err = console.stderrLines.join('\n');
    EXPECT_EQ(status, c.exitStatus) << err.toStdString();
    // stdout is the JSON object and nothing else.
    ASSERT_EQ(console.stdoutLines.size(), 1) << console.stdoutLines.join('\n').toStdString();
    QJsonParseError parsed;
    const QJsonObject json = QJsonDocument::fromJson(console.stdoutLines.first().toUtf8(), &parsed).object();
    ASSERT_EQ(parsed.error, QJsonParseError::NoError) << console.stdoutLines.first().toStdString();
    EXPECT_EQ(json[QStringLiteral("result")].toString(), QString::fromLatin1(c.result));
    EXPECT_EQ(json[QStringLiteral("exitStatus")].toInt(), c.exitStatus);
    QStringList unconfirmed;
    for (const QJsonValue &v : json[QStringLiteral("unconfirmedFrames")].toArray())
        unconfirmed << v.toString();
    EXPECT_EQ(unconfirmed, c.unconfirmed);
    EXPECT_EQ(json[QStringLiteral("log")].toString(), logPath());

    // The message lines went to stderr. A download that did not end as done says why before
    // "Done.", and its explanation box follows and is in the object; a success has none.
    QStringList lines = console.stderrLines;
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.takeLast(), QStringLiteral("Log: ") + logPath());
    const qsizetype done = lines.lastIndexOf(QStringLiteral("Done."));
    ASSERT_GT(done, 0) << err.toStdString();
    const QJsonValue explanation = json[QStringLiteral("explanation")];
    if (c.exitStatus == ExitDone) {
        EXPECT_EQ(done, lines.size() - 1);
        EXPECT_FALSE(lines[done - 1].startsWith(QStringLiteral("Download failed: ")));
        EXPECT_TRUE(explanation.isNull());
    } else {
        EXPECT_TRUE(lines[done - 1].startsWith(QStringLiteral("Download failed: "))) << err.toStdString();
        ASSERT_FALSE(explanation.toString().isEmpty());
        EXPECT_TRUE(lines.mid(done + 1).join('\n').contains(explanation.toString())) << "the box after Done.";
    }
}

using A = sim::FaultAction;

const OutcomeCase outcomeCases[] = {
    // Declining a choice that goes on either way does not make a later failure the user's.
    {"NoToTheClockThenFramesRefused", "--no", {replyFault(150, A::Nak, 3, 3)}, ExitFailed, "failed", {}},
    // The simulator counts the frames it stored: its 150 for frame 5 goes out as the 6th.
    {"ChecksumAnswerLost", "--yes", {replyFault(150, A::Drop, 1, 6)}, ExitFailed, "unconfirmed", {"3.1.5"}},
    {"SendAgainLost",
     "--yes",
     {replyFault(150, A::Nak, 1, 5), replyFault(201, A::Drop, 1, 5)},
     ExitFailed,
     "unconfirmed",
     {"3.1.5"}},
    // --yes answers "continue waiting?" with Retry a few times; the Cancel that ends that is no
    // person's.
    {"RetriesRunOut", "--yes", {replyFault(145, A::Drop, -1)}, ExitFailed, "failed", {}},
    // The same question answered Cancel (--no) is the user's choice.
    {"UserGivesUpWaiting", "--no", {replyFault(145, A::Drop, -1)}, ExitCancelled, "cancelled", {}},
    {"NodeNeverSaysItFinished", "--yes", {replyFault(108, A::Drop, -1)}, ExitFailed, "failed", {}},
    {"Clean", "--yes", {}, ExitDone, "done", {}},
};

INSTANTIATE_TEST_SUITE_P(Runs, CliOutcome, ::testing::ValuesIn(outcomeCases), CaseName());

} // namespace
