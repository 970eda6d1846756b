// orbix-cli serve in-process: its options, and whom it grants access, on a virtual network with
// the relay core and the simulated network behind its port.
#include "cli/CliCommands.h"
#include "cli/CliOptions.h"
#include "cli/RecordingConsole.h"
#include "relay/RelayFixture.h"
#include "support/QtTestMain.h"
#include "support/Tables.h"

#include <QTemporaryDir>

using namespace orbix;
using namespace orbix::test;

namespace {

// One wrong use of serve: the arguments that follow "serve" and the exact text expected on stderr.
struct ServeUsage {
    const char *name;
    QStringList arguments;
    const char *error;
};
void PrintTo(const ServeUsage &c, std::ostream *os)
{
    *os << c.name;
}

class ServeOptions : public ::testing::TestWithParam<ServeUsage> {};

// Each case must end with ExitUsage and its one message, and must do so before any socket is
// requested.
TEST_P(ServeOptions, AreCheckedBeforeAnythingOpens)
{
    ensureQtApp();
    VirtualHost host;
    RecordingConsole console;
    QTemporaryDir data;
    cli::CliEnvironment env;
    env.console = &console;
    env.host = &host;
    env.dataFolder = data.path();
    bool socketMade = false;
    // Records only whether serve asked for a socket; it returns nullptr, so a case that got this
    // far would fail either way.
    env.makeStreamSocket = [&socketMade](const StreamSecurity &) -> std::unique_ptr<IStreamSocket> {
        socketMade = true;
        return nullptr;
    };
    EXPECT_EQ(cli::RunCli(QStringList{QStringLiteral("serve")} + GetParam().arguments, env), cli::ExitUsage);
    EXPECT_EQ(console.stderrLines.join(QLatin1Char('\n')), QString::fromUtf8(GetParam().error));
    EXPECT_FALSE(socketMade);
}

// Splits on single spaces and drops empty parts; there is no quoting, so no argument in the table
// can contain a space.
QStringList words(const char *line)
{
    return QString::fromUtf8(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// EmptyLogonFile gives a server and user but a logon file with no first line, so serve stops
// before connecting.
INSTANTIATE_TEST_SUITE_P(
    Usage, ServeOptions,
    ::testing::Values(
        ServeUsage{"NoPort", words("--server 127.0.0.1:4000 --user Bench"),
                   "orbix-cli: serve: --port names the port of the ORBIX network to lend"},
        ServeUsage{"NoServer", words("--port sim:demo --user Bench"),
                   "orbix-cli: serve: --profile, or --server and --user, name the Remote Downloader network"},
        ServeUsage{"Modem", words("--port COM2 --transceiver modem"),
                   "orbix-cli: --transceiver modem: serve lends a Serial (serial) or USB Transceiver (usb)"},
        ServeUsage{"BadPin", words("--port COM2 --pin 12ab"),
                   "orbix-cli: --pin: the SHA-256 of the server's certificate, 64 hex digits"},
        ServeUsage{"AllowWithoutName", words("--port COM2 --allow"), "orbix-cli: --allow needs a value"},
        ServeUsage{"Unknown", words("--port COM2 --partner Alice"), "orbix-cli: serve: unknown option --partner"},
        ServeUsage{"EmptyLogonFile",
                   words("--port sim:demo --server relay.example:4000 --user Bench --logon-file /dev/null"),
                   "orbix-cli: the logon file /dev/null holds no logon ID on its first line"}),
    CaseName());

// Bench serves sim:invalidated through the relay; Alice, a client by hand, pipes to it, hears
// whether access is granted, and leaves (which ends serving with --once).
struct GrantCase {
    // Whether the console is a terminal; serve prompts only when it is.
    const char *name;
    bool terminal;
    // The answer typed at the prompt; nullopt means nothing is typed.
    std::optional<QString> typed;
    // Each name becomes its own --allow option.
    QStringList allow;
    // The one access frame Alice must receive holds 1 when this is true and 0 otherwise.
    bool granted;
};
void PrintTo(const GrantCase &c, std::ostream *os)
{
    *os << c.name;
}

class ServeGrant : public RelayFixture, public ::testing::WithParamInterface<GrantCase> {};

TEST_P(ServeGrant, OnlyTheUserAskedOrAllowedGetsAccess)
{
    ensureQtApp();
    const GrantCase &k = GetParam();
    auto alice = client();
    // Alice must be logged on before she can ask for Bench at 1.0 s on the virtual clock.
    ASSERT_EQ(alice->logOn("alice-logon", "Alice [Downloader]"), 1);
    QTemporaryDir data;
    // Serve reads the logon ID from this file's first line.
    QFile logon(QDir(data.path()).filePath(QStringLiteral("bench.logon")));
    ASSERT_TRUE(logon.open(QIODevice::WriteOnly));
    logon.write("bench-logon\n");
    logon.close();

    RecordingConsole console;
    console.terminal = k.terminal;
    if (k.typed)
        console.typed.push_back(k.typed);
    cli::CliEnvironment env;
    env.console = &console;
    env.host = &host;
    env.dataFolder = data.path();
    // Serve's sockets come from the fixture's virtual network, so it reaches the relay core in
    // this process.
    env.makeStreamSocket = [this](const StreamSecurity &) -> std::unique_ptr<IStreamSocket> {
        return net.makeSocket();
    };
    // Alice asks for Bench once it has logged on, then goes.
    host.post(1.0, [&] { alice->socket->write(frameBytes(20, le32(2))); });
    // Alice leaving ends the pipe, and --once then ends serving, so RunCli returns.
    host.post(4.0, [&] { alice->socket->close(); });
    QStringList arguments = {QStringLiteral("serve"),
                             QStringLiteral("--port"),
                             QStringLiteral("sim:invalidated"),
                             QStringLiteral("--server"),
                             QStringLiteral("127.0.0.1:%1").arg(kRelayTestPort),
                             QStringLiteral("--user"),
                             QStringLiteral("Bench"),
                             QStringLiteral("--logon-file"),
                             logon.fileName(),
                             QStringLiteral("--once")};
    for (const QString &a : k.allow)
        arguments << QStringLiteral("--allow") << a;
    EXPECT_EQ(cli::RunCli(arguments, env), cli::ExitDone) << console.stderrLines.join('\n').toStdString();

    // Exactly one access frame: a second would mean access was decided twice.
    const std::vector<Frame> access = alice->ofType(52);
    ASSERT_EQ(access.size(), 1u) << console.stderrLines.join('\n').toStdString();
    EXPECT_EQ(access[0].data, QByteArray(1, k.granted ? '\x01' : '\x00'));
    // The prompt is shown only on a terminal, and its text must match exactly.
    if (k.terminal)
        EXPECT_EQ(console.prompts, QStringList{QStringLiteral(
                                       "Grant 'Alice [Downloader]' access to the ORBIX network on COM1? [y/N] ")});
    else
        EXPECT_TRUE(console.prompts.isEmpty());
}

// The answer " Yes " passes despite its spaces and capital, and no answer means no. Without a
// terminal only an exact --allow name grants access: "Ali" is a prefix of Alice and does not.
INSTANTIATE_TEST_SUITE_P(
    Users, ServeGrant,
    ::testing::Values(GrantCase{"AskedYes", true, QStringLiteral("y"), {}, true},
                      GrantCase{"AskedYesInWords", true, QStringLiteral(" Yes "), {}, true},
                      GrantCase{"AskedNo", true, QStringLiteral("n"), {}, false},
                      GrantCase{"AskedNothing", true, std::nullopt, {}, false},
                      GrantCase{
                          "Allowed", false, std::nullopt, {QStringLiteral("Carol"), QStringLiteral("Alice")}, true},
                      GrantCase{"AllowedOnlyAPrefix", false, std::nullopt, {QStringLiteral("Ali")}, false},
                      GrantCase{"NobodyAllowed", false, std::nullopt, {}, false}),
    CaseName());

} // namespace
