#include "cli/CliOptions.h"

#include "transports/PortType.h"

#include <QRegularExpression>

#include <algorithm>
#include <iterator>

namespace orbix::cli {

namespace {

struct Reader {
    const QStringList &args;
    int at = 0;
    QString error;

    bool fail(const QString &text)
    {
        if (error.isEmpty())
            error = text;
        return false;
    }
};

std::optional<int> integerIn(const QString &text, int low, int high)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok || value < low || value > high)
        return std::nullopt;
    return value;
}

bool readPort(const QString &value, CliCommand &c, QString &error)
{
    c.port = value;
    if (value.startsWith(QLatin1String("sim:"))) {
        c.simScenario = value.mid(4);
        if (c.simScenario.isEmpty()) {
            error = QStringLiteral("--port sim: needs a scenario name or file, e.g. --port sim:demo");
            return false;
        }
        return true;
    }
    static const QRegularExpression com(QStringLiteral("^COM(\\d+)$"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = com.match(value);
    if (m.hasMatch()) {
        const std::optional<int> n = integerIn(m.captured(1), 1, 16);
        if (!n) {
            error = QStringLiteral("--port %1: COM numbers run from 1 to 16").arg(value);
            return false;
        }
        c.comNumber = *n;
        return true;
    }
    if (value.isEmpty()) {
        error = QStringLiteral("--port needs COMn, a serial device or sim:SCENARIO");
        return false;
    }
    c.devicePath = value;
    return true;
}

} // namespace

std::optional<int> BaudOptionOf(const QString &text)
{
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("fastest"))
        return -1;
    static const char *const rates[] = {"9600", "57600", "115200", "460800", "921600"};
    for (int i = 0; i < 5; ++i)
        if (t == QLatin1String(rates[i]))
            return i + 1;
    return std::nullopt;
}

ParseResult ParseArguments(const QStringList &arguments)
{
    ParseResult result;
    for (const QString &a : arguments) {
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            result.command = CliCommand{};
            result.command->kind = CliCommand::Help;
            return result;
        }
        if (a == QLatin1String("--version")) {
            result.command = CliCommand{};
            result.command->kind = CliCommand::Version;
            return result;
        }
    }
    if (arguments.isEmpty()) {
        result.error = QStringLiteral("no command given: download, invalidate, info or ports (see orbix-cli --help)");
        return result;
    }

    CliCommand c;
    const QString word = arguments.first();
    if (word == QLatin1String("download"))
        c.kind = CliCommand::Download;
    else if (word == QLatin1String("invalidate"))
        c.kind = CliCommand::Invalidate;
    else if (word == QLatin1String("info"))
        c.kind = CliCommand::Info;
    else if (word == QLatin1String("ports"))
        c.kind = CliCommand::Ports;
    else {
        result.error =
            QStringLiteral("unknown command \"%1\": download, invalidate, info or ports (see orbix-cli --help)")
                .arg(word);
        return result;
    }

    QStringList positional;
    bool yes = false, no = false, targetGiven = false;
    QString error;
    for (int i = 1; i < arguments.size() && error.isEmpty(); ++i) {
        const QString arg = arguments[i];
        if (!arg.startsWith(QLatin1String("--")) || arg == QLatin1String("--")) {
            positional << arg;
            continue;
        }
        QString name = arg.mid(2);
        std::optional<QString> inlineValue;
        const qsizetype eq = name.indexOf(QLatin1Char('='));
        if (eq >= 0) {
            inlineValue = name.mid(eq + 1);
            name = name.left(eq);
        }
        static const QStringList flags = {QStringLiteral("full"), QStringLiteral("yes"), QStringLiteral("no"),
                                          QStringLiteral("json")};
        static const QStringList valued = {QStringLiteral("port"), QStringLiteral("target"),
                                           QStringLiteral("transceiver"), QStringLiteral("baud"),
                                           QStringLiteral("buffer")};
        const bool isFlag = flags.contains(name);
        if (!isFlag && !valued.contains(name)) {
            error = QStringLiteral("unknown option --%1").arg(name);
            break;
        }
        const bool answerFlag = name == QLatin1String("yes") || name == QLatin1String("no");
        // invalidate takes what names the port and the node, the answers and --json.
        static const QStringList ofInvalidate = {QStringLiteral("port"),        QStringLiteral("target"),
                                                 QStringLiteral("transceiver"), QStringLiteral("yes"),
                                                 QStringLiteral("no"),          QStringLiteral("json")};
        const bool allowed = c.kind == CliCommand::Download || (c.kind == CliCommand::Info && answerFlag) ||
                             (c.kind == CliCommand::Invalidate && ofInvalidate.contains(name));
        if (!allowed) {
            error = QStringLiteral("--%1 is not an option of %2").arg(name, word);
            break;
        }
        if (isFlag) {
            if (inlineValue) {
                error = QStringLiteral("--%1 takes no value").arg(name);
                break;
            }
            if (name == QLatin1String("full"))
                c.full = true;
            else if (name == QLatin1String("yes"))
                yes = true;
            else if (name == QLatin1String("no"))
                no = true;
            else
                c.json = true;
            continue;
        }
        QString value;
        if (inlineValue) {
            value = *inlineValue;
        } else if (i + 1 < arguments.size()) {
            value = arguments[++i];
        } else {
            error = QStringLiteral("--%1 needs a value").arg(name);
            break;
        }
        if (name == QLatin1String("port")) {
            readPort(value, c, error);
        } else if (name == QLatin1String("target")) {
            const std::optional<int> n = integerIn(value, 1, 32);
            if (!n)
                error = QStringLiteral("--target %1: the target node is a number from 1 to 32").arg(value);
            else
                c.target = *n, targetGiven = true;
        } else if (name == QLatin1String("transceiver")) {
            static const std::pair<const char *, TransceiverChoice> choices[] = {
                {"serial", TransceiverChoice::Serial}, {"usb", TransceiverChoice::Usb},
                {"direct", TransceiverChoice::Direct}, {"modem", TransceiverChoice::Modem},
                {"remote", TransceiverChoice::Remote},
            };
            const auto it = std::find_if(std::begin(choices), std::end(choices),
                                         [&value](const auto &choice) { return value == QLatin1String(choice.first); });
            if (it != std::end(choices))
                c.transceiver = it->second;
            else
                error = QStringLiteral("--transceiver %1: serial, usb, direct, modem or remote").arg(value);
        } else if (name == QLatin1String("baud")) {
            c.baudOption = BaudOptionOf(value);
            if (!c.baudOption)
                error = QStringLiteral("--baud %1: fastest, 9600, 57600, 115200, 460800 or 921600").arg(value);
        } else if (name == QLatin1String("buffer")) {
            c.bufferSize = integerIn(value, 0, 8);
            if (!c.bufferSize)
                error = QStringLiteral("--buffer %1: a number from 0 to 8").arg(value);
        }
    }
    if (error.isEmpty() && yes && no)
        error = QStringLiteral("--yes and --no cannot be given together");
    if (error.isEmpty()) {
        if (c.kind == CliCommand::Ports || c.kind == CliCommand::Invalidate) {
            if (!positional.isEmpty())
                error = QStringLiteral("%1 takes no file").arg(word);
        } else if (positional.size() != 1) {
            error = positional.isEmpty() ? QStringLiteral("%1 needs a FILE").arg(word)
                                         : QStringLiteral("%1 takes one FILE, not %2").arg(word).arg(positional.size());
        } else {
            c.file = positional.first();
        }
    }
    if (error.isEmpty() && (c.kind == CliCommand::Download || c.kind == CliCommand::Invalidate)) {
        // The Remote Downloader reaches its network through the relay, not through a port here.
        if (c.port.isEmpty() && c.transceiver != TransceiverChoice::Remote)
            error = QStringLiteral("%1 needs --port COMn, a serial device or sim:SCENARIO").arg(word);
        else if (!targetGiven)
            error = QStringLiteral("%1 needs --target N (1 to 32)").arg(word);
    }
    if (!error.isEmpty()) {
        result.error = error;
        return result;
    }
    c.answers = yes ? AnswerMode::Yes : no ? AnswerMode::No : AnswerMode::Ask;
    result.command = c;
    return result;
}

std::optional<int> PortTypeOfChoice(TransceiverChoice choice)
{
    switch (choice) {
    case TransceiverChoice::FromPort: return std::nullopt;
    case TransceiverChoice::Serial: return PortSerialTransceiver;
    case TransceiverChoice::Usb: return PortUsbTransceiver;
    case TransceiverChoice::Direct: return PortDirectUsb;
    case TransceiverChoice::Modem: return PortModem;
    case TransceiverChoice::Remote: return PortRemote;
    }
    return std::nullopt;
}

QString HelpText()
{
    return QStringLiteral(
        "Usage:\n"
        "  orbix-cli download FILE --port COMn|DEVICE|sim:SCENARIO --target N\n"
        "            [--transceiver serial|usb|direct|modem|remote]\n"
        "            [--baud fastest|9600|57600|115200|460800|921600] [--buffer 0..8] [--full]\n"
        "            [--yes|--no] [--json]\n"
        "  orbix-cli invalidate --port COMn|DEVICE|sim:SCENARIO --target N\n"
        "            [--transceiver serial|usb|direct|modem|remote] [--yes|--no] [--json]\n"
        "  orbix-cli download-system (DIR | FILE...) --port PORT [--system NAME] [--keep-going] [--dry-run]\n"
        "            [options of download] (orbix-cli download-system --help)\n"
        "  orbix-cli station --port PORT --port PORT ... (FILE... | --system DIR) [options]\n"
        "            (orbix-cli station --help)\n"
        "  orbix-cli info FILE [--yes|--no]\n"
        "  orbix-cli ports\n"
        "  orbix-cli --help | --version\n"
        "\n"
        "Programs one node of an ORBIX network with a Design or bootloader file, as the Download\n"
        "button of the ORBIX Downloader window does, or invalidates one, as its Invalidate Node\n"
        "dialog does, with the same data folder, settings, Node OS files and logs.\n"
        "\n"
        "Commands:\n"
        "  download FILE       download FILE (a Design or a bootloader file) into node N\n"
        "  invalidate          make node N drop its program, so that only its bootloader runs and\n"
        "                      it waits for a download at node 99\n"
        "  info FILE           what the window says when FILE is selected, with its phases and regions\n"
        "  ports               the serial ports with their COM numbers and labels\n"
        "  download-system     every node of one system, the node waiting at 99 first\n"
        "  station             download-system on several ports at once, one vehicle per port\n"
        "\n"
        "Options of download:\n"
        "  --port COMn         a COM number from 1 to 16, as `orbix-cli ports` lists them\n"
        "  --port DEVICE       a serial device (e.g. /dev/ttyUSB0), given a COM number for this run\n"
        "  --port sim:SCENARIO the simulated network in this process: a built-in scenario (demo, live,\n"
        "                      invalidated, empty, duplicate-node, ...; `orbix-sim --list`) or a\n"
        "                      scenario file; no hardware needed\n"
        "  --target N          the target node, 1 to 32\n"
        "  --transceiver TYPE  how the port reaches the network: serial (a Serial Transceiver), usb\n"
        "                      (a USB Transceiver), direct (a Lumen III node's own USB port), modem\n"
        "                      (a modem that dials the vehicle) or remote (the Remote Downloader;\n"
        "                      needs no --port). Default: usb for a USB Transceiver, direct for a\n"
        "                      Lumen III's USB port, modem for the modem port of the saved settings,\n"
        "                      else serial; with sim:SCENARIO, what the scenario puts behind the port.\n"
        "                      A type this version cannot use ends with exit status 4\n"
        "  --baud RATE         fastest, 9600, 57600, 115200, 460800 or 921600 (default: the saved setting)\n"
        "  --buffer N          transfer buffer size, 0 (safer) to 8 (faster) (default: the saved setting)\n"
        "  --full              reprogram the Node OS as well (Full Download)\n"
        "  --yes               answer every question with the choice that goes on with the download\n"
        "  --no                answer every question with the other choice\n"
        "  --json              end with one JSON object on stdout: result (done, already-updated,\n"
        "                      unconfirmed, failed, cancelled, declined, ...), exitStatus, errorCode,\n"
        "                      errorNumber, node, nodeType, nodeTypeCode, versions, bytesSent,\n"
        "                      seconds, log, and unconfirmedFrames (the frames, as phase.region.frame,\n"
        "                      whose checksum the node left unanswered)\n"
        "The options hold for this run only; the saved settings do not change.\n"
        "\n"
        "Options of invalidate: --port, --target, --transceiver and --json as for download (the\n"
        "JSON object: result, exitStatus, node, nodeType, nodeTypeCode, message, invalidateSent,\n"
        "errorNumber; result is invalidated, declined, cancelled, port-not-opened, target-not-found,\n"
        "duplicate-target, not-mounted, invalidated-node-present, multiple-bootloaders, rejected,\n"
        "not-invalidated, lumen-check-failed, passthrough-failed or error). It first asks\n"
        "\"Are you sure you want to invalidate Node N?\"; --yes answers Yes, --no answers No. Each\n"
        "message of the procedure goes to stdout as it is shown. Ctrl-C cancels it until the node\n"
        "has taken the invalidate command; after that it is refused once, and a second Ctrl-C stops\n"
        "waiting for the confirmation.\n"
        "\n"
        "Output: every line of the window's message list goes to stdout as it is added (a line the\n"
        "window replaces is printed again). On a terminal a progress bar (phase, frames, bytes per\n"
        "second, time left) goes to stderr. Message boxes and the explanation of a failure go to\n"
        "stderr.\n"
        "\n"
        "Questions: on a terminal each question is asked with its text and buttons. --yes and --no\n"
        "print the question and the answer taken; --yes answers \"continue waiting for the node\" with\n"
        "Retry at most three times in a row, then Cancel. Without a terminal and without --yes or\n"
        "--no, the first question ends the run (status 5) with its text.\n"
        "\n"
        "Ctrl-C cancels the download, as Esc pressed twice does in the window. While the node is\n"
        "being programmed it is refused, because the node would be left without a program; a second\n"
        "Ctrl-C then closes the port and ends. SIGTERM and SIGHUP cancel as Ctrl-C does, but while\n"
        "the node is being programmed the transfer always runs to its end first.\n"
        "\n"
        "Exit status:\n"
        "  0  done (also when the node already had the file)\n"
        "  1  the download or the invalidation failed on the network or at the node (also frames the\n"
        "     node did not confirm, or a node that never said it finished programming)\n"
        "  2  wrong usage\n"
        "  3  a file problem: missing, not recognised, or no usable Node OS\n"
        "  4  the port could not be opened\n"
        "  5  cancelled or declined by the user (also a question that could not be asked); a No to\n"
        "     a question that goes on either way, such as setting the node's clock, is no decline\n"
        "\n"
        "Files: the data folder is $APPDATALOCAL/ORBIX, else $APPDATA/ORBIX, else the platform's data\n"
        "folder; it holds \"Download Settings.res\" (with \"Node Default Options.txt\"), \"DL File\n"
        "Resources.res\" (the Node OS files), \"Node Default Settings.res\" (the node parameters a\n"
        "Lumen III download writes), \"DLog.wri\" (the download log), \"Downloader Error Log.wri\" and\n"
        "\"COM Port Numbers.txt\".\n");
}

} // namespace orbix::cli
