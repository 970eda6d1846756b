// orbix-cli downloads through the Remote Downloader: its options, the partner it chooses, the
// wait for the grant and the exit statuses, against a scripted Remote Server on a virtual clock.
#include "cli/CliRemote.h"
#include "MkFile.h"
#include "cli/CliCommands.h"
#include "cli/CliOptions.h"
#include "cli/RecordingConsole.h"
#include "orbixsim/Simulator.h"
#include "remote/PipeFixture.h"
#include "remote/ProfileStore.h"
#include "support/CliLog.h"
#include "support/QtTestMain.h"
#include "support/SimulatedLine.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orbix::test {
namespace {

// The logon ID written to the logon file. The tests check that it reaches the relay in the first
// frame, space-padded to 50 bytes at offset 50, and that it never appears on stdout, on stderr or
// in the download log.
constexpr const char *kLogonId = "secret-logon-4711";

// Wires orbix-cli to a virtual network. Partner data that the relay forwards is written to a
// simulated ORBIX line with a simulator attached, and the simulator's replies go back through the
// relay, so a download through the partner ends up in the simulator's image.
class CliRemote : public ::testing::Test {
protected:
    CliRemote() : relay(net, kRelayPort), partnerLine(host)
    {
        ensureQtApp();
        QString error;
        // The sample designs, "Cab_Node 5.bin" among them, must exist in the designs folder before
        // any run downloads one.
        EXPECT_TRUE(mkfile::WriteSamples(designs.path(), nullptr, &error)) << error.toStdString();
        env.console = &console;
        env.host = &host;
        env.dataFolder = data.path();
        env.designFolder = designs.path();
        // Every stream socket the CLI opens comes from the virtual network, whatever security is
        // asked for, so TLS options change nothing about the transport here.
        env.makeStreamSocket = [this](const StreamSecurity &) -> std::unique_ptr<IStreamSocket> {
            return net.makeSocket();
        };
        // Clients 7 and 8 both begin with "Bob", so "--partner Bob" must not match by prefix.
        // Client 9 is marked as already in a pipe, which the tests expect to be refused.
        relay.others = {{7, QStringLiteral("Bob [Downloader]")},
                        {8, QStringLiteral("Bobby")},
                        {9, QStringLiteral("Carol"), QStringLiteral("10.1.1.9"), true}};
        relay.partnerData = [this](const QByteArray &data) {
            // When the client has given the relay a baud rate and the line runs at another one,
            // the line is switched to that rate before the bytes are written, so the simulator
            // hears the partner at the client's speed.
            if (relay.clientBaud() != 0 && partnerLine.baud() != relay.clientBaud())
                partnerLine.setSettings(settingsWithBaud(partnerLine.settings(), relay.clientBaud()));
            partnerLine.write(data);
        };
        // Whatever the simulator writes on the partner line goes straight back to the client as
        // relay data.
        QObject::connect(&partnerLine, &ISerialDevice::dataReceived, [this] { relay.sendData(partnerLine.read(0)); });
        simulator = std::make_unique<sim::Simulator>(host, builtinWith("invalidated", sim::TransceiverMode::Absent));
        // The simulator is attached before the line is opened.
        simulator->attach(partnerLine);
        partnerLine.setOpen(true);
        logonFile = QDir(data.path()).filePath(QStringLiteral("logon.txt"));
        QFile f(logonFile);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // The ID is written with a trailing newline. The file is closed when f goes out of scope
        // at the end of the constructor, so its contents are on disk before any run reads it.
        f.write(QByteArray(kLogonId) + "\n");
    }

    // Downloads "Cab_Node 5.bin" to target 5 through the relay on localhost as Alice, with the
    // logon file and --yes. Callers append --partner and any other options. A localhost server
    // needs neither --tls nor --insecure, as the options test shows.
    QStringList remoteArgs(const QStringList &extra) const
    {
        QStringList a = {
            QStringLiteral("download"),      QDir(designs.path()).filePath(QStringLiteral("Cab_Node 5.bin")),
            QStringLiteral("--transceiver"), QStringLiteral("remote"),
            QStringLiteral("--server"),      QStringLiteral("localhost:%1").arg(kRelayPort),
            QStringLiteral("--user"),        QStringLiteral("Alice"),
            QStringLiteral("--logon-file"),  logonFile,
            QStringLiteral("--target"),      QStringLiteral("5"),
            QStringLiteral("--yes")};
        return a + extra;
    }
    int run(const QStringList &arguments)
    {
        const int status = cli::RunCli(arguments, env);
        // After RunCli returns, the clock moves on 0.1 s so that events posted during the run,
        // such as frames still crossing the 0.002 s network, are delivered before the test looks
        // at the relay.
        host.advance(0.1);
        return status;
    }
    QString everything() const
    {
        // Used both as the failure message and for the check that the logon ID was printed or
        // logged nowhere.
        return (console.stdoutLines + console.stderrLines +
                LogFileLines(QDir(data.path()).filePath(QStringLiteral("DLog.wri"))))
            .join('\n');
    }

    QTemporaryDir data, designs;
    RecordingConsole console;
    VirtualHost host;
    // Each frame takes 0.002 s of virtual time to cross.
    VirtualNetwork net{host, 0.002};
    ScriptedRelay relay;
    VirtualSerialDevice partnerLine;
    std::unique_ptr<sim::Simulator> simulator;
    cli::CliEnvironment env;
    QString logonFile;
};

TEST_F(CliRemote, ADownloadThroughThePartnerItNames)
{
    const int status = run(remoteArgs({QStringLiteral("--partner"), QStringLiteral("Bob")}));
    // "Bob" is the one user called Bob (the list's name has the program's suffix).
    EXPECT_EQ(status, cli::ExitDone) << everything().toStdString();
    EXPECT_TRUE(console.stdoutLines.contains(QStringLiteral("'Bob [Downloader]' has granted access to the ORBIX "
                                                            "network.")))
        << everything().toStdString();
    // The region that reached the simulator equals the data the samples put in the design, which
    // can only happen if the whole download went through the relay and the partner line.
    EXPECT_EQ(simulator->image(QStringLiteral("3.0")), mkfile::RegionData(5 * 16 + 3, 4096));
    // The first frame the relay received carries the logon from the logon file, padded with spaces
    // in bytes 50 to 99.
    EXPECT_EQ(relay.received()[0].data.mid(50, 50), QByteArray(kLogonId).leftJustified(50, ' '));
    EXPECT_FALSE(everything().contains(QLatin1String(kLogonId))) << "the logon ID is never printed or logged";
}

// A stored profile gives the server, the user and the logon ID; a plain one for another computer
// needs its own "Insecure" or --insecure, and a name no profile has is said so.
TEST_F(CliRemote, ADownloadWithAStoredProfile)
{
    env.profileStoreFile = QDir(data.path()).filePath(QStringLiteral("profiles.ini"));
    ProfileStore store(nullptr, env.profileStoreFile);
    ProfileCollection profiles(2);
    profiles[0].UserName = QStringLiteral("Alice");
    profiles[0].LogonID = QString::fromLatin1(kLogonId);
    profiles[0].ServerName = QStringLiteral("localhost");
    profiles[0].ServerPort = kRelayPort;
    // "Far" is a copy of the Alice profile that differs only in its user and in a server that is
    // not localhost, and it has no "Insecure" setting.
    profiles[1] = profiles[0];
    profiles[1].UserName = QStringLiteral("Far");
    profiles[1].ServerName = QStringLiteral("relay.example.net");
    ASSERT_TRUE(store.Save(profiles));
    const QStringList base = {
        QStringLiteral("download"),      QDir(designs.path()).filePath(QStringLiteral("Cab_Node 5.bin")),
        QStringLiteral("--transceiver"), QStringLiteral("remote"),
        QStringLiteral("--partner"),     QStringLiteral("Bob"),
        QStringLiteral("--target"),      QStringLiteral("5"),
        QStringLiteral("--yes"),         QStringLiteral("--profile")};

    // An unknown profile name is a usage error, with a hint to list the stored profiles.
    EXPECT_EQ(run(base + QStringList{QStringLiteral("Nobody")}), cli::ExitUsage);
    EXPECT_TRUE(console.stderrLines.contains(
        QStringLiteral("orbix-cli: --profile Nobody: no such connection profile (orbix-cli profiles list)")))
        << everything().toStdString();
    // The Far profile's server is not local, and neither the profile nor the arguments allow plain
    // TCP, so the run stops before connecting.
    EXPECT_EQ(run(base + QStringList{QStringLiteral("Far")}), cli::ExitUsage);
    EXPECT_TRUE(console.stderrLines.contains(
        QStringLiteral("orbix-cli: The connection to relay.example.net is not encrypted: the logon ID and the Design "
                       "data travel in clear.  Give --tls, or --insecure to connect anyway.")))
        << everything().toStdString();
    // Both usage failures ended before any frame was sent.
    EXPECT_TRUE(relay.received().empty()) << "nothing reached a server";

    // The Alice profile supplies localhost, the port and the logon ID, so the same download now
    // goes through.
    EXPECT_EQ(run(base + QStringList{QStringLiteral("Alice")}), cli::ExitDone) << everything().toStdString();
    EXPECT_EQ(simulator->image(QStringLiteral("3.0")), mkfile::RegionData(5 * 16 + 3, 4096));
    ASSERT_FALSE(relay.received().empty());
    EXPECT_EQ(relay.received()[0].data.mid(50, 50), QByteArray(kLogonId).leftJustified(50, ' '));
    EXPECT_FALSE(everything().contains(QLatin1String(kLogonId))) << "the logon ID is never printed or logged";
}

// The terminal's chat and state lines are the chat dialog's words: the status as it changes, and
// a line from the partner stamped with its name, cut at its NUL, with nothing of it interpreted.
TEST_F(CliRemote, ChatAndStateLinesInTheChatDialogsWords)
{
    // The relay does not grant bus access on its own. Instead, when it sees the pipe request
    // (frame 20), it posts a chat frame (33) half a second later, followed by a bus access frame
    // (52) carrying 1.
    relay.grantAfterPipe = false;
    relay.intercept = [this](const RelayFrame &f) {
        if (f.type == 20)
            host.post(0.5, [this] {
                // The explicit length of 13 keeps the NUL and "junk" in the frame. The expected
                // line "hi?[2J" shows the leading spaces trimmed, the escape byte shown as '?',
                // and everything from the NUL on dropped.
                relay.send(33, QByteArray("  hi\x1b[2J\0junk", 13));
                relay.send(52, QByteArray(1, char(0x01)));
            });
        return false;
    };
    EXPECT_EQ(run(remoteArgs({QStringLiteral("--partner"), QStringLiteral("Bob")})), cli::ExitDone)
        << everything().toStdString();
    const QStringList err = console.stderrLines;
    const qsizetype waiting =
        err.indexOf(QStringLiteral("Remote: Waiting for Bob [Downloader] to accept the connection . . ."));
    ASSERT_GE(waiting, 0) << err.join('\n').toStdString();
    // The waiting line must be followed by at least three more: the stamp, the chat text and the
    // grant.
    ASSERT_GE(err.size(), waiting + 4) << err.join('\n').toStdString();
    // The stamp line is the partner's name in brackets, followed by text that starts and ends with
    // a digit.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^\\[Bob \\[Downloader\\]: \\d.*\\d\\]$")).match(err[waiting + 1]).hasMatch())
        << err[waiting + 1].toStdString();
    EXPECT_EQ(err[waiting + 2], QStringLiteral("hi?[2J"));
    EXPECT_EQ(err[waiting + 3], QStringLiteral("Remote: Bob [Downloader] has granted access to Remote Network."));
    // Each status once, the end of the pipe included.
    EXPECT_EQ(err.filter(QStringLiteral("Remote:")),
              (QStringList{QStringLiteral("Remote: Waiting for Bob [Downloader] to accept the connection . . ."),
                           QStringLiteral("Remote: Bob [Downloader] has granted access to Remote Network."),
                           QStringLiteral("Remote: No remote user is currently connected.")}));
}

TEST_F(CliRemote, ExitStatusesOfWhatTheNetworkSays)
{
    // One scripted network situation: how the relay is arranged, the extra arguments, the exit
    // status and one line expected in the output.
    struct Row {
        const char *what;
        std::function<void(ScriptedRelay &)> arrange;
        QStringList extra;
        int status;
        const char *printedLine; // on stdout or stderr (empty: not checked)
    };
    const std::vector<Row> rows = {
        {"the relay is not reached",
         [](ScriptedRelay &r) { r.listenOn(4999); },
         {"--partner", "Bob"},
         cli::ExitPortNotOpened,
         "Unable to open comm port!"},
        {"the logon is not answered",
         [](ScriptedRelay &r) { r.answerLogon = false; },
         {"--partner", "Bob"},
         cli::ExitPortNotOpened,
         ""},
        {"no such partner", [](ScriptedRelay &) {}, {"--partner", "Dave"}, cli::ExitFailed, "  #7  Bob [Downloader]"},
        {"a name that is not unique",
         [](ScriptedRelay &r) {
             // A plain "Bob" next to "Bob [Downloader]" makes the name "Bob" ambiguous, so the
             // candidates are listed and nothing is piped.
             r.others.push_back({10, QStringLiteral("Bob")});
         },
         {"--partner", "Bob"},
         cli::ExitFailed,
         "  #10  Bob"},
        {"a partner in a pipe",
         [](ScriptedRelay &) {},
         {"--partner", "#9"},
         cli::ExitFailed,
         "orbix-cli: Carol is already connected to another User!"},
        {"no grant in time",
         [](ScriptedRelay &r) { r.grantAfterPipe = false; },
         {"--partner", "#7", "--grant-timeout", "3"},
         cli::ExitFailed,
         "orbix-cli: the partner did not grant access within 3 seconds."},
    };
    // The relay is reset for each row because the arrange steps change it: row one moves the port,
    // and row four adds a user.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        console.stdoutLines.clear();
        console.stderrLines.clear();
        relay.answerLogon = true;
        relay.grantAfterPipe = true;
        relay.listenOn(kRelayPort);
        relay.others = {{7, QStringLiteral("Bob [Downloader]")},
                        {8, QStringLiteral("Bobby")},
                        {9, QStringLiteral("Carol"), QStringLiteral("10.1.1.9"), true}};
        row.arrange(relay);
        const int status = run(remoteArgs(row.extra));
        EXPECT_EQ(status, row.status) << everything().toStdString();
        // An empty printedLine leaves the output unchecked.
        if (*row.printedLine) {
            EXPECT_TRUE(console.stdoutLines.contains(QString::fromLatin1(row.printedLine)) ||
                        console.stderrLines.contains(QString::fromLatin1(row.printedLine)))
                << everything().toStdString();
        }
        // Even on failure, the logon ID must not appear in the output.
        EXPECT_FALSE(everything().contains(QLatin1String(kLogonId)));
    }
}

TEST(CliRemoteOptions, WhatTheRemoteDownloaderNeeds)
{
    const QStringList base = {"download", "f.bin", "--target", "5", "--transceiver", "remote"};
    const QStringList full = base + QStringList{"--server", "localhost:4000", "--user", "Alice", "--partner", "Bob"};
    struct Row {
        const char *what;
        QStringList args;
        const char *error; // empty: accepted
    };
    // The options are checked during parsing alone: nothing is connected and no file is read, so
    // "f.bin" need not exist.
    const std::vector<Row> rows = {
        {"everything", full, ""},
        {"no server", base + QStringList{"--user", "A", "--partner", "B"},
         "--transceiver remote needs --profile NAME, or --server HOST:PORT"},
        {"a profile and a server",
         base + QStringList{"--profile", "Shop", "--server", "localhost:4000", "--partner", "B"},
         "--profile takes the server, the user and the logon ID from the profile: leave out --server, --user and "
         "--logon-file"},
        {"a profile", base + QStringList{"--profile", "Shop", "--partner", "B"}, ""},
        {"no partner", base + QStringList{"--server", "localhost:4000", "--user", "A"},
         "--transceiver remote needs --partner NAME or --partner '#ID'"},
        {"a port out of range", base + QStringList{"--server", "localhost:70000"},
         "--server localhost:70000: HOST:PORT, the port a number from 1 to 65535"},
        {"a pin without TLS", full + QStringList{"--pin", QString(64, QLatin1Char('a'))}, "--pin needs --tls"},
        {"plain TCP far away",
         base + QStringList{"--server", "relay.example.net:4000", "--user", "A", "--partner", "B"},
         "The connection to relay.example.net is not encrypted: the logon ID and the Design data travel in clear.  "
         "Give --tls, or --insecure to connect anyway."},
        {"plain TCP far away, allowed",
         base + QStringList{"--server", "relay.example.net:4000", "--user", "A", "--partner", "B", "--insecure"}, ""},
        {"TLS far away", base + QStringList{"--server", "[2001:db8::1]:4000", "--user", "A", "--partner", "B", "--tls"},
         ""},
        {"remote options without the remote transceiver",
         QStringList{"download", "f.bin", "--target", "5", "--port", "COM1", "--partner", "B"},
         "--profile, --server, --user, --logon-file, --partner, --tls, --pin, --insecure and --grant-timeout are "
         "options of --transceiver remote"},
    };
    for (const Row &row : rows) {
        const cli::ParseResult r = cli::ParseArguments(row.args);
        EXPECT_EQ(r.error, QString::fromLatin1(row.error)) << row.what;
        // A command is produced only when there is no error, and every error comes without a
        // command.
        EXPECT_EQ(r.command.has_value(), !*row.error) << row.what;
    }
    // HOST:PORT is split into a name and a port, and --grant-timeout is taken in seconds.
    const cli::ParseResult ok = cli::ParseArguments(full + QStringList{"--grant-timeout", "30"});
    ASSERT_TRUE(ok.command);
    EXPECT_EQ(ok.command->remote.serverName, QStringLiteral("localhost"));
    EXPECT_EQ(ok.command->remote.serverPort, 4000);
    EXPECT_EQ(ok.command->remote.grantTimeout, 30);
}

TEST(CliRemotePartner, ANameMustBeUniqueAndNotThisClient)
{
    const auto user = [](int id, const char *name) {
        auto u = std::make_shared<CPipeUser>();
        u->ClientID = QString::number(id);
        u->UserName = QString::fromLatin1(name);
        return u;
    };
    // Client 3 is this client itself, and 3 is also the last argument to PartnerIdIn.
    const std::vector<PipeUserPtr> users = {user(3, "Alice [Downloader]"), user(7, "Bob [Downloader]"), user(8, "Bob"),
                                            user(9, "Carol")};
    struct Row {
        const char *partner;
        std::int32_t id;
    };
    // A name matches with or without the " [Downloader]" suffix, so "Bob" matches both 7 and 8 and
    // resolves to neither (-1). "Bob [Downloader]" matches only 7. "#8" picks an ID directly. Both
    // "#3" and "Alice" point at this client and give -1, as do an unknown name and an ID that is
    // not a number.
    for (const Row row : {Row{"Carol", 9}, Row{"Bob", -1}, Row{"Bob [Downloader]", 7}, Row{"#8", 8}, Row{"#3", -1},
                          Row{"Alice", -1}, Row{"Dave", -1}, Row{"#x", -1}}) {
        EXPECT_EQ(cli::PartnerIdIn(QString::fromLatin1(row.partner), users, 3), row.id) << row.partner;
    }
}

} // namespace
} // namespace orbix::test
