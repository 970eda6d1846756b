// Whole downloads through a dial-up modem, as Download pressed in the window runs them: the
// simulated modem dials the simulated vehicle, whose modem module passes the network's bytes
// through the call.
#include "orbixsim/ModemFarSide.h"
#include "platform/CommsError.h"
#include "platform/HandlerGuard.h"
#include "support/RunBench.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <optional>

using namespace orbix;
using namespace orbix::test;

namespace {

// Each test builds a scenario with simulate() or simulateWithTranscript(), then calls dial(),
// which answers the phone-number prompt, selects a design file and downloads it to a node. The
// modem and module traffic is read back through told(), and the run's reports through rec.
class ModemDownload : public ::testing::Test, protected RunBench {
protected:
    ModemDownload()
    {
        // The modem's own serial control reaches the simulated modem.
        makeSerialDevice = [this]() -> std::unique_ptr<ISerialDevice> {
            auto d = std::make_unique<VirtualSerialDevice>(host);
            // A device made while no simulator exists is returned without being attached.
            if (simulator)
                simulator->attach(*d);
            return d;
        };
        prompts.strict = false;
        // Points the run's reports at rec, whose messages and log the tests check.
        runSink = &rec;
    }

    void simulateWithTranscript(const sim::Scenario &scenario)
    {
        simulate(scenario);
        // Cleared after simulate() so a case inside a loop sees only its own run. Each line loses
        // its first 12 characters before it is kept, and the tests match on the rest.
        transcript.clear();
        simulator->setTranscript([this](const QString &line) { transcript << line.mid(12); });
    }

    DownloadResult dial(const char *file, int target, std::optional<QString> number = QStringLiteral("555-1234"))
    {
        // An empty optional stands for no number given, which NoNumberGivenDialsNothing expects to
        // cancel the dial without any call. The default "555-1234" reaches the modem as
        // ATDT5551234 and the messages as 5551234.
        prompts.input(std::move(number));
        select(file);
        return download(target, 3);
    }

    // What the simulated modem and module were told, in order.
    QStringList told() const
    {
        QStringList out;
        // Events from any other source are dropped, so an empty result means neither the modem nor
        // the module was told anything.
        for (const sim::SimEvent &e : simulator->commands())
            if (e.source == QStringLiteral("modem") || e.source == QStringLiteral("module"))
                out << e.source + QStringLiteral(": ") + e.text;
        return out;
    }

    // The modem scenario without the invalidated Lumen III: a live network only.
    static sim::Scenario liveModem()
    {
        // Dropping the last node relies on the invalidated Lumen III being the scenario's final
        // entry.
        sim::Scenario s = *sim::builtinScenario(QStringLiteral("modem"));
        s.nodes.pop_back();
        return s;
    }

    QString messageText() const { return rec.messages.join('\n'); }

    RecordingSink rec; // what the downloads report
    QStringList transcript;
};

} // namespace

TEST_F(ModemDownload, ALiveNodeAndAnInvalidatedOneDownloadThroughTheCall)
{
    struct Case {
        const char *file;
        int target;
    };
    const Case cases[] = {{"Demo_Node 3.bin", 3}, {"Cab_Node 5.bin", 5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        // rec lives across the loop, so its messages are cleared for each case.
        rec.messages.clear();
        // A live node downloads on a live network; the invalidated Lumen III waits on the demo's.
        simulate(c.target == 5 ? *sim::builtinScenario(QStringLiteral("modem")) : liveModem());
        const DownloadResult r = dial(c.file, c.target);
        EXPECT_EQ(r.outcome, DownloadOutcome::Done) << messageText().toStdString();
        EXPECT_TRUE(simulator->violations().isEmpty()) << simulator->violations().join('\n').toStdString();
        // A missing node gives -1, so the expectation fails instead of dereferencing null.
        EXPECT_EQ(simulator->nodeByNumber(c.target) ? simulator->nodeByNumber(c.target)->downloads : -1, 1);
        EXPECT_TRUE(rec.messages.contains(QStringLiteral("Dialing the remote system 5551234...")));
        EXPECT_TRUE(rec.messages.contains(QStringLiteral("ORBIX Modem Module v 2.10")));
        EXPECT_EQ(prompts.inputBoxes.back().kind, InputBoxRequest::Kind::PhoneNumber);
        // The closing step hangs up: the module, the escape to the modem, the modem.
        const QStringList ends = told().mid(told().size() - 4);
        EXPECT_EQ(ends.mid(1), (QStringList{"module: \\h hang up", "modem: the module hung up", "modem: ATH0"}))
            << told().join('\n').toStdString();
        EXPECT_EQ(simulator->modem()->state(), sim::ModemFarSide::State::Command);
        // No log line may carry this error number on a good run. ALostCarrierEndsTheDownloadOnce
        // expects exactly one such line when the call drops.
        EXPECT_TRUE(rec.log.filter(QStringLiteral("0x80040183")).isEmpty());
    }
}

// The modem talks to the computer at 4,800 when the network runs at 9,600, else at 57,600.
TEST_F(ModemDownload, TheModemsLineRateFollowsTheBaudOption)
{
    struct Case {
        int option;
        int modemBaud;
    };
    for (const Case c : {Case{1, 4800}, Case{2, 57600}, Case{3, 57600}}) {
        SCOPED_TRACE(c.option);
        settings.baudRateOption = c.option;
        simulateWithTranscript(liveModem());
        const DownloadResult r = dial("Demo_Node 3.bin", 3);
        EXPECT_EQ(r.outcome, DownloadOutcome::Done) << messageText().toStdString();
        // The last speed the port was given before the modem dialled.
        const qsizetype dialAt = transcript.indexOf(QRegularExpression(QStringLiteral(".*modem: ATDT5551234$")));
        ASSERT_GT(dialAt, 0);
        // Lines after the dial are excluded, so a later speed change cannot satisfy the check.
        const QStringList portSpeeds = transcript.mid(0, dialAt).filter(QStringLiteral("program's port now at"));
        ASSERT_FALSE(portSpeeds.isEmpty());
        EXPECT_TRUE(portSpeeds.last().endsWith(QStringLiteral("program's port now at %1 baud").arg(c.modemBaud)))
            << portSpeeds.join('\n').toStdString();
        // The run's log must state the same rate, for example "Modem line rate: 4800 bps" for
        // option 1.
        EXPECT_TRUE(rec.log.contains(QStringLiteral("Modem line rate: %1 bps").arg(c.modemBaud)));
    }
}

TEST_F(ModemDownload, ADialThatFailsEndsWithItsExplanationAndThePortClosed)
{
    struct Case {
        const char *scenario;
        std::uint32_t error;
        const char *explanation;
    };
    // Each failing scenario is paired with the error number the result must carry and a phrase
    // from its explanation.
    const Case cases[] = {
        {"modem-busy", err::ModemBusy, "the modem has detected the line is busy"},
        {"modem-no-carrier", err::ModemNoCarrier, "the modem has detected no carrier"},
        {"modem-no-module", err::ModemModuleUnexpected, "the remote modem module did not respond as expected"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scenario);
        rec.messages.clear();
        prompts.boxes.clear();
        simulate(c.scenario);
        const DownloadResult r = dial("Demo_Node 3.bin", 3);
        EXPECT_EQ(r.outcome, DownloadOutcome::PortNotOpened);
        EXPECT_EQ(r.errorNumber, c.error);
        // Case is ignored because these phrases are lower case, while the explanations ModemTest
        // checks begin with a capital.
        EXPECT_TRUE(r.explanation.contains(QString::fromLatin1(c.explanation), Qt::CaseInsensitive))
            << r.explanation.toStdString();
        EXPECT_TRUE(rec.messages.contains(QStringLiteral("Unable to open comm port!")));
        // A dial that fails reports that the port could not open, never that a connection is being
        // closed.
        EXPECT_FALSE(rec.messages.contains(QStringLiteral("Closing port connection...")));
        EXPECT_EQ(simulator->modem()->state(), sim::ModemFarSide::State::Command);
        // The last word to the modem hangs up.
        EXPECT_EQ(told().filter(QStringLiteral("modem: AT")).last(), QStringLiteral("modem: ATH0"));
    }
}

TEST_F(ModemDownload, EscDuringTheDialCancelsTheDownload)
{
    simulate("modem");
    // At one second of virtual time, two Escape presses are posted into the run.
    host.post(1.0, [this] {
        run->Escape();
        run->Escape();
    });
    const DownloadResult r = dial("Demo_Node 3.bin", 3);
    EXPECT_EQ(r.outcome, DownloadOutcome::Cancelled);
    EXPECT_TRUE(r.explanation.isEmpty());
    EXPECT_TRUE(rec.messages.contains(QStringLiteral("** Download cancelled by user **")));
    EXPECT_FALSE(rec.messages.contains(QStringLiteral("Unable to establish a connection with the node!")));
    EXPECT_FALSE(rec.messages.contains(QStringLiteral("Unable to open comm port!")));
    // The module's version never appears, so the download ended before the module was reached.
    EXPECT_FALSE(rec.messages.contains(QStringLiteral("ORBIX Modem Module v 2.10")));
    // The cancelled run must end within 30 seconds of virtual time.
    EXPECT_LT(host.elapsed(), 30.0);
    // The dial was abandoned and the modem told to hang up.
    EXPECT_EQ(simulator->modem()->state(), sim::ModemFarSide::State::Command);
    EXPECT_TRUE(told().contains(QStringLiteral("modem: dial aborted by a character from the program")));
}

TEST_F(ModemDownload, NoNumberGivenDialsNothing)
{
    simulate("modem");
    const DownloadResult r = dial("Demo_Node 3.bin", 3, std::nullopt);
    EXPECT_EQ(r.outcome, DownloadOutcome::Cancelled);
    EXPECT_TRUE(rec.messages.contains(QStringLiteral("** Modem dial cancelled by user **")));
    EXPECT_FALSE(rec.messages.contains(QStringLiteral("** Download cancelled by user **")));
    EXPECT_EQ(simulator->modem()->calls(), 0);
    EXPECT_TRUE(told().isEmpty()) << told().join('\n').toStdString();
}

TEST_F(ModemDownload, ABadInitStringIsRefusedBeforeAnythingIsSent)
{
    simulate("modem");
    // The carriage return splits the string into a second command line, ATDT911, and a string of
    // more than one line is refused.
    settings.modemInitString = QStringLiteral("AT&F\rATDT911");
    const DownloadResult r = dial("Demo_Node 3.bin", 3);
    EXPECT_NE(r.outcome, DownloadOutcome::Done);
    EXPECT_TRUE(rec.messages.contains(
        QStringLiteral("The modem initialisation string must be one line of printable characters.")));
    EXPECT_TRUE(told().isEmpty()) << told().join('\n').toStdString();
}

TEST_F(ModemDownload, ALostCarrierEndsTheDownloadOnce)
{
    simulate("modem-drop");
    // The window reports what its handlers raise to the log while a download runs.
    HandlerErrorReport report(&rec, &prompts, [] { return true; });
    const DownloadResult r = dial("Cab_Node 5.bin", 5);
    EXPECT_EQ(r.outcome, DownloadOutcome::Failed);
    EXPECT_TRUE(rec.messages.contains(QStringLiteral("COM Port access has been lost!  Download aborted.")))
        << messageText().toStdString();
    // Exactly one log line holds this error number, so the loss is reported a single time.
    EXPECT_EQ(rec.log.filter(QStringLiteral("0x80040183")).size(), 1) << rec.log.join('\n').toStdString();
    EXPECT_FALSE(rec.messages.contains(QStringLiteral("Closing port connection...")));
    EXPECT_EQ(simulator->modem()->state(), sim::ModemFarSide::State::Command);
}

// Bytes the modem or the module could take for their own ("+++", "\\") reach the node intact.
TEST_F(ModemDownload, ADesignOfEscapeBytesArrivesIntact)
{
    // If several samples share the name, the last one wins; if none does, the assertion below
    // fails.
    std::optional<mkfile::Spec> cab;
    for (const mkfile::SampleFile &f : mkfile::Samples())
        if (f.name == QStringLiteral("Cab_Node 5.bin"))
            cab = f.spec;
    ASSERT_TRUE(cab);
    QByteArray bytes = mkfile::Build(*cab).bytes;
    // The first region's data begins after the header and its one entry.
    const QByteArray escapes("+++\\+++\\\\\\\r\n+++ATH0\r\n\\h\r\n\\\\+++");
    // At offset 124, replace() overwrites the 30 escape bytes (124 to 153) in place, so the file
    // keeps its length and layout.
    const qsizetype at = 24 + 100;
    bytes.replace(at, escapes.size(), escapes);
    const QString path = design("Escapes_Node 5.bin");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    simulate("modem");
    const DownloadResult r = dial("Escapes_Node 5.bin", 5);
    EXPECT_EQ(r.outcome, DownloadOutcome::Done) << messageText().toStdString();
    EXPECT_TRUE(simulator->violations().isEmpty()) << simulator->violations().join('\n').toStdString();
    const sim::NodeState *node = simulator->nodeByNumber(5);
    ASSERT_TRUE(node);
    bool found = false;
    // Searches every image stored on node 5 for a 70-byte window running from offset 104 to 173.
    // The 20 bytes on each side pin the escapes to their place in the file, so dropped, doubled or
    // moved bytes fail the search.
    for (const auto &[key, image] : node->images)
        found = found || image.contains(bytes.mid(at - 20, escapes.size() + 40));
    EXPECT_TRUE(found) << "the node's image lacks the bytes as the file holds them";
}
