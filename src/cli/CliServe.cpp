/*
 * Runs orbix-cli serve: parses its options, builds the Remote Downloader profile, prepares a
 * transceiver port, then logs on and waits for a remote user to pipe to this side. Bytes flow from
 * the stream socket through CTransPipeServer to CPipeController. CPipePartner joins the controller
 * and transport to a CommsPartnerBus over the local port, and asks the grant callback whether a
 * piping user may use it. A loop keeps the controller logged on and wakes on a pipe's end, a lost
 * connection or a stop; an interrupt notifier either withdraws access or sets stop. On leaving,
 * granted access is withdrawn before logging off.
 */
#include "cli/CliServe.h"

#include "cli/ChosenPort.h"
#include "cli/CliCommands.h"
#include "cli/CliRemote.h"
#include "cli/CliSystem.h"
#include "cli/Console.h"
#include "platform/CommsError.h"
#include "platform/HandlerGuard.h"
#include "platform/Host.h"
#include "platform/OutsideText.h"
#include "platform/QtStreamSocket.h"
#include "platform/SerialDevice.h"
#include "remote/CPipeController.h"
#include "remote/CPipePartner.h"
#include "remote/CTransPipeServer.h"
#include "remote/PartnerBus.h"
#include "remote/PlainConnection.h"
#include "remote/RemoteTransport.h"
#include "settings/AppDataFolder.h"
#include "settings/DownloadSettings.h"
#include "transports/PortType.h"

#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace orbix::cli {

namespace {

// The parsed command line. remote gathers the fields RemoteProfileOf reads, and allow holds the
// names granted access without a question.
struct ServeOptions {
    QString port;
    TransceiverChoice transceiver = TransceiverChoice::FromPort;
    RemoteOptions remote;
    QStringList allow;
    bool once = false;
    bool help = false;
};

// Options are read left to right. A repeated option keeps its last value, except --allow, which
// accumulates.
std::optional<ServeOptions> parse(const QStringList &arguments, QString &error)
{
    ServeOptions o;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString arg = arguments[i];
        QString value;
        // Consumes the following argument as the value; an empty following argument counts as
        // missing. For example, a trailing "--port" gives "--port needs a value".
        const auto take = [&] {
            if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty()) {
                error = QStringLiteral("%1 needs a value").arg(arg);
                return false;
            }
            value = arguments[++i];
            return true;
        };
        // Parsing continues after help, so an unknown option still fails, but the required-option
        // checks below are skipped.
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            o.help = true;
        } else if (arg == QLatin1String("--port")) {
            if (!take())
                return std::nullopt;
            o.port = value;
        } else if (arg == QLatin1String("--transceiver")) {
            if (!take())
                return std::nullopt;
            if (value == QLatin1String("serial"))
                o.transceiver = TransceiverChoice::Serial;
            else if (value == QLatin1String("usb"))
                o.transceiver = TransceiverChoice::Usb;
            else {
                error = QStringLiteral("--transceiver %1: serve lends a Serial (serial) or USB Transceiver (usb)")
                            .arg(value);
                return std::nullopt;
            }
        } else if (arg == QLatin1String("--profile")) {
            if (!take())
                return std::nullopt;
            o.remote.profile = value;
        } else if (arg == QLatin1String("--server")) {
            if (!take())
                return std::nullopt;
            if (!ParseServer(value, o.remote.serverName, o.remote.serverPort)) {
                error = QStringLiteral("--server %1: HOST:PORT is needed").arg(value);
                return std::nullopt;
            }
        } else if (arg == QLatin1String("--user")) {
            if (!take())
                return std::nullopt;
            o.remote.userName = value;
        } else if (arg == QLatin1String("--logon-file")) {
            if (!take())
                return std::nullopt;
            o.remote.logonFile = value;
        } else if (arg == QLatin1String("--allow")) {
            if (!take())
                return std::nullopt;
            o.allow << value;
        } else if (arg == QLatin1String("--tls")) {
            o.remote.tls = true;
        } else if (arg == QLatin1String("--pin")) {
            if (!take())
                return std::nullopt;
            // The pin is only checked here; it is stored as given, not normalised. Giving a pin
            // also turns TLS on.
            if (NormalisedPin(value).isEmpty()) {
                error = QStringLiteral("--pin: the SHA-256 of the server's certificate, 64 hex digits");
                return std::nullopt;
            }
            o.remote.pin = value;
            o.remote.tls = true;
        } else if (arg == QLatin1String("--insecure")) {
            o.remote.insecure = true;
        } else if (arg == QLatin1String("--once")) {
            o.once = true;
        } else {
            error = QStringLiteral("serve: unknown option %1").arg(arg);
            return std::nullopt;
        }
    }
    if (o.help)
        return o;
    // A port is always required, and either a profile or both a server and a user.
    if (o.port.isEmpty()) {
        error = QStringLiteral("serve: --port names the port of the ORBIX network to lend");
        return std::nullopt;
    }
    if (o.remote.profile.isEmpty() && (o.remote.serverName.isEmpty() || o.remote.userName.isEmpty())) {
        error = QStringLiteral("serve: --profile, or --server and --user, name the Remote Downloader network");
        return std::nullopt;
    }
    return o;
}

// True when the name the relay listed is one of the names allowed ("Alice" allows "Alice" and
// "Alice [Downloader]").
bool Allowed(const QString &listed, const QStringList &allow)
{
    // The prefix needs " [" after the name, so "Ali" does not allow "Alice". The match is
    // case-sensitive.
    for (const QString &a : allow) {
        if (listed == a || listed.startsWith(a + QStringLiteral(" [")))
            return true;
    }
    return false;
}

} // namespace

QString ServeHelpText()
{
    return QStringLiteral(
        "Usage: orbix-cli serve --port COMn|DEVICE [options]\n"
        "Logs on to the Remote Downloader network and lends the ORBIX network on the port to a user who\n"
        "pipes to this one, once access is granted: on a terminal after asking, without one only to\n"
        "the users --allow names. Ctrl-C withdraws access; a second Ctrl-C ends it.\n"
        "\n"
        "  --port COMn|DEVICE       The port of the ORBIX network to lend.\n"
        "  --transceiver serial|usb The Serial or the USB Transceiver on it (default: as the port is known).\n"
        "  --profile NAME|KEY       A stored connection profile; or:\n"
        "  --server HOST:PORT       The Remote Server,\n"
        "  --user NAME              this side's user name,\n"
        "  --logon-file FILE        and the file whose first line is the logon ID (else ORBIX_LOGON_ID).\n"
        "  --tls                    Connect with TLS; --pin SHA256 trusts only that certificate.\n"
        "  --insecure               Allow a plain connection to another computer.\n"
        "  --allow NAME             A user granted access without asking (repeatable).\n"
        "  --once                   End when the first pipe ends.\n");
}

// Returns ExitUsage for option, profile or port problems, before anything connects. It returns
// ExitDone for help or a normal end, and ExitFailed when logon fails, or when the connection drops
// under --once without the pipe ending.
int RunServe(const QStringList &arguments, CliEnvironment &env)
{
    IConsole &console = *env.console;
    Host &host = *env.host;
    QString error;
    const std::optional<ServeOptions> o = parse(arguments, error);
    if (!o) {
        console.err(QStringLiteral("orbix-cli: ") + error);
        return ExitUsage;
    }
    if (o->help) {
        for (const QString &line : ServeHelpText().trimmed().split(QLatin1Char('\n')))
            console.out(line);
        return ExitDone;
    }
    const std::optional<CPipeProfile> profile = RemoteProfileOf(o->remote, error, env.profileStoreFile);
    if (!profile) {
        console.err(QStringLiteral("orbix-cli: ") + error);
        return ExitUsage;
    }
    // A parse failure leaves its message in error, and it is reported together with the prepare
    // failure at the check below. The data folder is still created and the settings loaded first.
    const std::optional<PortChoice> choice = ParsePortChoice(o->port, error);
    const AppDataFiles files = AppDataFiles::in(env.dataFolder.isEmpty() ? appDataFolder() : env.dataFolder);
    ensureFolderExists(files.folder);
    QStringList notices;
    const DownloadSettings settings = loadDownloadSettings(files.settingsFile, files.errorLogFile, &notices);
    ChosenPort port;
    if (!choice || !port.prepare(*choice, o->transceiver, env, files, settings, error)) {
        console.err(QStringLiteral("orbix-cli: ") + error);
        return ExitUsage;
    }
    // Only a transceiver can be lent. A port known as a modem or direct USB is refused until
    // --transceiver names one.
    if (port.portType() != PortSerialTransceiver && port.portType() != PortUsbTransceiver) {
        console.err(QStringLiteral("orbix-cli: serve lends a Serial or USB Transceiver: give --transceiver"));
        return ExitUsage;
    }
    // The profile has already passed RemoteProfileOf, so a plain connection to another computer
    // only draws this warning here.
    if (!profile->Tls && !IsLoopbackHost(profile->ServerName))
        console.err(QStringLiteral("orbix-cli: warning: ") + PlainConnectionSentence(profile->ServerName));

    StreamSecurity security;
    security.tls = profile->Tls;
    security.pinSha256 = profile->TlsPin;
    // The environment may supply its own socket factory; otherwise a QtStreamSocket with the same
    // TLS and pin is made.
    std::unique_ptr<IStreamSocket> socket =
        env.makeStreamSocket ? env.makeStreamSocket(security) : std::make_unique<QtStreamSocket>(security);
    HandlerErrorReport report(nullptr, nullptr);
    // socket is declared before trans and controller, so it is destroyed after both, and the
    // pointer AttachSocket receives stays valid for their lifetime.
    CTransPipeServer trans(host);
    trans.AttachSocket(socket.get());
    CPipeController controller(host, &trans);
    // Lines from the controller and the partner go to stdout, passed through TerminalSafe first.
    const auto say = [&console](const QString &line) { console.out(TerminalSafe(line)); };
    controller.SetMessageSink(say);
    // The last argument is true only for a Serial Transceiver, false for a USB one.
    CommsPartnerBus bus(host, port.makeDevice(), port.comPort(), port.portType() == PortSerialTransceiver);
    const QString comName = QStringLiteral("COM%1").arg(port.comPort());
    const QStringList allow = o->allow;
    // The grant question. Without a terminal, the --allow names decide and the decision is
    // reported on stderr. On a terminal, only "y" or "yes" in any case, trimmed, grants; no answer
    // refuses. The name is matched as received and shown through PlainOutsideText.
    CPipePartner partner(host, controller, trans, bus, [&](const QString &name) {
        const QString shown = PlainOutsideText(name);
        if (!console.interactive()) {
            const bool yes = Allowed(name, allow);
            console.err(QStringLiteral("orbix-cli: '%1' %2 access to the ORBIX network on %3.")
                            .arg(shown, yes ? QStringLiteral("is granted") : QStringLiteral("is refused"), comName));
            return yes;
        }
        const std::optional<QString> answer =
            console.ask(QStringLiteral("Grant '%1' access to the ORBIX network on %2? [y/N] ").arg(shown, comName));
        return answer && (answer->trimmed().compare(QStringLiteral("y"), Qt::CaseInsensitive) == 0 ||
                          answer->trimmed().compare(QStringLiteral("yes"), Qt::CaseInsensitive) == 0);
    });
    partner.SetMessageSink(say);

    // Ctrl-C once withdraws access; again (or SIGTERM) ends serving.
    bool stop = false;
    // Counts Ctrl-C presses during the current pipe; it is reset when a pipe ends.
    int interrupts = 0;
    std::unique_ptr<QSocketNotifier> notifier;
    // Without an interrupt descriptor from the environment, nothing here reacts to Ctrl-C.
    if (env.interruptFd >= 0) {
        const int fd = env.interruptFd;
        notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), [&, fd] {
            char c = InterruptByte;
#ifdef Q_OS_UNIX
            // A failed read ignores the wakeup. Without Q_OS_UNIX nothing is read, and c stays
            // InterruptByte.
            if (::read(fd, &c, 1) != 1)
                return;
#endif
            Guarded("serve.interrupt", [&] {
                // Stops on a terminate byte, a second interrupt, or when nothing is piped and
                // there is no access to withdraw. Example: the first Ctrl-C during a pipe
                // withdraws access and sets interrupts to 1; the next sets it to 2 and stops.
                if (c == TerminateByte || ++interrupts >= 2 || !controller.IsPiped()) {
                    stop = true;
                    return;
                }
                console.err(QStringLiteral("orbix-cli: access withdrawn; Ctrl-C again ends serving."));
                partner.Withdraw();
            });
        });
    }

    int status = ExitDone;
    while (!stop) {
        // Logs on before the first wait. It also logs on again on any later pass where the
        // controller no longer reports being logged on. A failed logon ends serving and prints the
        // error's description and its number in hex.
        if (!controller.IsLoggedOn()) {
            try {
                controller.ConnectAndLogOn(profile->ServerName, profile->ServerPort, profile->LogonID,
                                           profile->UserName);
            } catch (const CommsError &e) {
                console.err(QStringLiteral("orbix-cli: %1 (%2)").arg(e.description(), HexNumber(e.number())));
                status = ExitFailed;
                break;
            }
            console.err(QStringLiteral("orbix-cli: serving %1 as '%2'; waiting to be piped to.")
                            .arg(port.shown(), PlainOutsideText(profile->UserName)));
        }
        // Waits up to an hour per pass, returning early on stop, a pipe's end or a lost
        // connection; stop is also passed as the cancel flag. After an hour with no event, the
        // loop simply waits again.
        host.waitUntil(
            Deadline::steadyIn(host, 3600.0), [&] { return stop || partner.PipeEnded() || !controller.IsConnected(); },
            &stop);
        if (partner.PipeEnded()) {
            // The flag is cleared so the next wait does not return at once, and interrupts is
            // reset so the next pipe again starts with one Ctrl-C withdrawing access.
            partner.ClearPipeEnded();
            interrupts = 0;
            console.err(QStringLiteral("orbix-cli: the pipe has ended; the port is closed."));
            if (o->once)
                break;
        } else if (!stop && !controller.IsConnected() && o->once) {
            status = ExitFailed;
            break;
        }
    }
    // Access is withdrawn before logging off. Errors while disconnecting are ignored, so they do
    // not change the status.
    if (partner.Granted())
        partner.Withdraw();
    try {
        controller.DisconnectAndLogOff();
    } catch (const CommsError &) {
    }
    return status;
}

} // namespace orbix::cli
