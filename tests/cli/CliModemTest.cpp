// orbix-cli through a modem: the simulated modem on --port sim:..., the number from --phone, the
// exit statuses of a dial, and the traffic log. The network runs in this process on a virtual
// clock.
#include "CliRunFixture.h"
#include "orbixsim/Scenario.h"
#include "platform/VirtualHost.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace orbix;
using namespace orbix::cli;
using namespace orbix::test;

namespace {

// Runs orbix-cli commands through CliRunTest with the process's host swapped for a VirtualHost, so
// the simulated modem's dialing and waiting cost no real time.
class CliModem : public CliRunTest {
protected:
    // The body runs after the member virtualHost is constructed, so the address handed to env
    // stays valid for the whole test.
    CliModem() { env.host = &virtualHost; }

    // Every call is the same line, "download <design file> --port sim:<scenario> --target 5
    // --yes", with `more` appended. For example, download("modem", {"--phone", "5551234"}) dials
    // through the built-in modem scenario. The return value is run's exit status.
    int download(const char *scenario, QStringList more)
    {
        return run(QStringList{QStringLiteral("download"), design("Cab_Node 5.bin"), QStringLiteral("--port"),
                               QStringLiteral("sim:") + QString::fromLatin1(scenario), QStringLiteral("--target"),
                               QStringLiteral("5"), QStringLiteral("--yes")} +
                   more);
    }
    // Joins stdout before stderr, so a test can search for words without caring which stream they
    // went to, and failure messages show everything.
    QString all() const { return (console.stdoutLines + console.stderrLines).join('\n'); }

    VirtualHost virtualHost;
};

} // namespace

TEST_F(CliModem, DownloadsThroughTheModemOfTheScenario)
{
    const int status =
        download("modem", {QStringLiteral("--phone"), QStringLiteral("(555) 1234"), QStringLiteral("--log-modem")});
    EXPECT_EQ(status, ExitDone) << all().toStdString();
    // The number is given as "(555) 1234" but dialed as 5551234, so punctuation and spaces are
    // expected to be dropped before dialing.
    EXPECT_TRUE(printed(QStringLiteral("Dialing the remote system 5551234..."))) << all().toStdString();
    EXPECT_TRUE(printed(QStringLiteral("ORBIX Modem Module v 2.10")));
    const QStringList log = logLines();
    // The AT commands appear in the log only because --log-modem was passed. The next test checks
    // the same run without it.
    EXPECT_FALSE(log.filter(QStringLiteral("Modem OUT: ATDT5551234")).isEmpty()) << log.join('\n').toStdString();
    EXPECT_FALSE(log.filter(QStringLiteral("Modem OUT: \\h")).isEmpty());
}

TEST_F(CliModem, WithoutTheLogOptionTheTrafficIsNotLogged)
{
    EXPECT_EQ(download("modem", {QStringLiteral("--phone"), QStringLiteral("5551234")}), ExitDone)
        << all().toStdString();
    EXPECT_TRUE(logLines().filter(QStringLiteral("Modem OUT")).isEmpty());
}

TEST_F(CliModem, DialFailuresAndMissingNumbers)
{
    struct Case {
        const char *scenario;
        QStringList options;
        int status;
        const char *words; // printed somewhere
    };
    // The first three rows fail at the dial and must exit ExitPortNotOpened. The last three are
    // refused before dialing as ExitUsage: no number and no terminal, a number shorter than 3
    // digits, and an init string that spans two lines.
    const Case cases[] = {
        {"modem-busy", {"--phone", "5551234"}, ExitPortNotOpened, "the modem has detected the line is busy"},
        {"modem-no-carrier", {"--phone", "5551234"}, ExitPortNotOpened, "the modem has detected no carrier"},
        {"modem", {"--phone", "5550000"}, ExitPortNotOpened, "the remote modem did not answer"},
        {"modem", {}, ExitUsage, "orbix-cli: a modem needs the number to dial: --phone NUMBER (no terminal to ask)"},
        {"modem", {"--phone", "12"}, ExitUsage, "orbix-cli: --phone 12: a phone number of at least 3 digits"},
        {"modem",
         {"--phone", "5551234", "--modem-init", "AT&F\rATDT911"},
         ExitUsage,
         "orbix-cli: --modem-init: The modem initialisation string must be one line of printable characters."},
    };
    for (const Case &c : cases) {
        // Labels any failure with the scenario and options of the row that produced it.
        SCOPED_TRACE(c.scenario + (" " + c.options.join(' ').toStdString()));
        // Each row starts from an empty console, so all() holds only that row's text. The log is
        // not reset between rows.
        console.stdoutLines.clear();
        console.stderrLines.clear();
        EXPECT_EQ(download(c.scenario, c.options), c.status) << all().toStdString();
        // Compared ignoring case, anywhere in stdout or stderr.
        EXPECT_TRUE(all().contains(QString::fromLatin1(c.words), Qt::CaseInsensitive)) << all().toStdString();
    }
}

TEST_F(CliModem, AsksTheTerminalForTheNumber)
{
    // With a terminal present, a missing --phone is asked for rather than refused, unlike the
    // ExitUsage row above. The typed "555-1234" must be dialed as 5551234, and only one prompt may
    // be shown.
    console.terminal = true;
    console.typed.push_back(QStringLiteral("555-1234"));
    EXPECT_EQ(download("modem", {}), ExitDone) << all().toStdString();
    EXPECT_TRUE(printed(QStringLiteral("Dialing the remote system 5551234...")));
    EXPECT_EQ(console.prompts.size(), 1);
}

TEST_F(CliModem, InvalidatesThroughTheModem)
{
    // The modem's vehicle without its invalidated Lumen III: a live network.
    sim::Scenario live = *sim::builtinScenario(QStringLiteral("modem"));
    // Removes the scenario's last node. The changed scenario is then written as JSON into the
    // test's data folder and passed as sim:<path>, the same way a built-in name would be.
    live.nodes.pop_back();
    const QString file = QDir(data.path()).filePath(QStringLiteral("live-modem.json"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(sim::scenarioToJson(live)).toJson());
    f.close();
    // invalidate takes no FILE. The target here is node 2, not the 5 used by download().
    const int status = run({QStringLiteral("invalidate"), QStringLiteral("--port"), QStringLiteral("sim:") + file,
                            QStringLiteral("--target"), QStringLiteral("2"), QStringLiteral("--yes"),
                            QStringLiteral("--phone"), QStringLiteral("5551234")});
    EXPECT_EQ(status, ExitDone) << all().toStdString();
    EXPECT_TRUE(printed(QStringLiteral("Node 2 successfully invalidated."))) << all().toStdString();
    EXPECT_TRUE(printed(QStringLiteral("ORBIX Modem Module v 2.10")));
}
