/*
 * Turns an orbix-cli command line into a CliCommand or an error text, and builds the help text.
 * ParseArguments first scans every word for --help or --version, and either one wins wherever it
 * stands. After that the first word must name a command, and each later word is either positional
 * or an option. An option's name is checked against the known flags and valued options, then
 * against the options that command takes. Values are read by ReadLinkOption, readPort and
 * readRemoteOption, and the cross-checks run after the loop. HelpText joins the usage lines and
 * the sections chosen for one command.
 */
#include "cli/CliOptions.h"

#include "platform/QtStreamSocket.h"
#include "remote/PlainConnection.h"
#include "transports/CTransModem.h"
#include "transports/PortType.h"

#include <QRegularExpression>

#include <algorithm>
#include <iterator>

namespace orbix::cli {

namespace {

// A position in an argument list together with the first error met there.
struct Reader {
    const QStringList &args;
    int at = 0;
    QString error;

    // Keeps only the first error: a later failure leaves the earlier text in place and still
    // returns false.
    bool fail(const QString &text)
    {
        if (error.isEmpty())
            error = text;
        return false;
    }
};

// Parses the trimmed text as decimal. A non-number, a value too large for int (toInt then fails)
// or a value outside low..high inclusive gives nullopt. For example, " 32 " with 1..32 gives 32,
// while "33" gives nullopt.
std::optional<int> integerIn(const QString &text, int low, int high)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok || value < low || value > high)
        return std::nullopt;
    return value;
}

// Tries the cases in order: a sim: prefix, then COMn, then any other non-empty text as a device
// path. c.port keeps the raw value in every case, even on error, because checkRemoteOptions and
// the port check in ParseArguments read it. For example, "com7" matches case-insensitively and
// sets comNumber 7, "COM17" fails, and "/dev/ttyUSB0" becomes devicePath.
bool readPort(const QString &value, CliCommand &c, QString &error)
{
    c.port = value;
    if (value.startsWith(QLatin1String("sim:"))) {
        // Four is the length of "sim:", so "sim:demo" gives the scenario "demo".
        c.simScenario = value.mid(4);
        if (c.simScenario.isEmpty()) {
            error = QStringLiteral("--port sim: needs a scenario name or file, e.g. --port sim:demo");
            return false;
        }
        return true;
    }
    // Static, so the pattern is compiled only once. The anchors make "COM7X" miss the pattern, so
    // it falls through to a device path.
    static const QRegularExpression com(QStringLiteral("^COM(\\d+)$"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = com.match(value);
    if (m.hasMatch()) {
        // Digit strings too long for int also fail in integerIn, so they get the same range error.
        const std::optional<int> n = integerIn(m.captured(1), 1, 16);
        if (!n) {
            error = QStringLiteral("--port %1: COM numbers run from 1 to 16").arg(value);
            return false;
        }
        c.comNumber = *n;
        return true;
    }
    // Reached only when the value is neither sim: nor COMn, which is why an empty value is refused
    // here rather than kept as a device path.
    if (value.isEmpty()) {
        error = QStringLiteral("--port needs COMn, a serial device or sim:SCENARIO");
        return false;
    }
    c.devicePath = value;
    return true;
}

} // namespace

// Maps a --baud word to an option code: -1 for fastest, otherwise the 1-based place of the rate in
// the list. So 9600 gives 1 and 921600 gives 5. Case and surrounding spaces are ignored, and any
// other rate, such as 19200, gives nullopt.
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

namespace {

// The command words quoted in the no-command and unknown-command errors.
const QString commandList = QStringLiteral("download, invalidate, info, ports, modems or os");

// The command a word names, when it names one.
std::optional<CliCommand::Kind> commandOf(const QString &word)
{
    // Comparisons are exact and case-sensitive, so "Download" names no command and gives nullopt.
    if (word == QLatin1String("download"))
        return CliCommand::Download;
    if (word == QLatin1String("invalidate"))
        return CliCommand::Invalidate;
    if (word == QLatin1String("info"))
        return CliCommand::Info;
    if (word == QLatin1String("ports"))
        return CliCommand::Ports;
    if (word == QLatin1String("os"))
        return CliCommand::Os;
    if (word == QLatin1String("modems"))
        return CliCommand::Modems;
    return std::nullopt;
}

// The long name of a short option (-q is --quiet, ...); the argument itself otherwise.
QString longForm(const QString &arg)
{
    // Only these four short forms exist. Any other single-dash word comes back unchanged, and
    // ParseArguments then rejects it as an unknown option.
    if (arg == QLatin1String("-h"))
        return QStringLiteral("--help");
    if (arg == QLatin1String("-V"))
        return QStringLiteral("--version");
    if (arg == QLatin1String("-q"))
        return QStringLiteral("--quiet");
    if (arg == QLatin1String("-v"))
        return QStringLiteral("--verbose");
    return arg;
}

} // namespace

QString UnencryptedRefusal(const QString &server)
{
    // PlainConnectionSentence's sentence about the server, followed by the two options that get
    // past the refusal. checkRemoteOptions returns this text when PlainConnectionOf refuses a
    // server given on the command line.
    return PlainConnectionSentence(server) + QStringLiteral("  Give --tls, or --insecure to connect anyway.");
}

namespace {

// One of the Remote Downloader's valued options.
void readRemoteOption(const QString &name, const QString &value, RemoteOptions &r, QString &error)
{
    // Set before the name is checked, so every valued remote option marks the remote options as
    // given, even one whose value then fails. checkRemoteOptions uses the mark to refuse them for
    // any other transceiver.
    r.given = true;
    if (name == QLatin1String("profile")) {
        // Trimmed first, so a profile made only of spaces is refused as empty.
        r.profile = value.trimmed();
        if (r.profile.isEmpty())
            error = QStringLiteral("--profile needs a connection profile's name or key (orbix-cli profiles list)");
    } else if (name == QLatin1String("server")) {
        // ParseServer writes the host and the port only on success, so a bad value leaves
        // serverName and serverPort as they were.
        if (!ParseServer(value, r.serverName, r.serverPort))
            error = QStringLiteral("--server %1: HOST:PORT, the port a number from 1 to 65535").arg(value);
    } else if (name == QLatin1String("user")) {
        r.userName = value.trimmed();
        if (r.userName.isEmpty())
            error = QStringLiteral("--user needs the name other users see");
    } else if (name == QLatin1String("logon-file")) {
        r.logonFile = value;
        if (value.isEmpty())
            error = QStringLiteral("--logon-file needs a file that holds the logon ID");
    } else if (name == QLatin1String("partner")) {
        r.partner = value.trimmed();
        // A lone "#" is the client-ID form with no ID, so it is refused just like an empty name.
        if (r.partner.isEmpty() || r.partner == QLatin1String("#"))
            error = QStringLiteral("--partner needs a user name or #ID");
    } else if (name == QLatin1String("pin")) {
        // Kept untrimmed. checkRemoteOptions later requires --tls with it and a non-empty
        // NormalisedPin of it.
        r.pin = value;
        if (value.isEmpty())
            error = QStringLiteral("--pin needs the SHA-256 of the server's certificate");
    } else if (name == QLatin1String("grant-timeout")) {
        // From 1 to 86400 seconds. On a bad value grantTimeout keeps its earlier value, but the
        // error ends the parse anyway.
        const std::optional<int> s = integerIn(value, 1, 86400);
        if (!s)
            error = QStringLiteral("--grant-timeout %1: seconds from 1 to 86400").arg(value);
        else
            r.grantTimeout = *s;
    }
}

// The Remote Downloader needs its server, user and partner (the logon ID comes from a file or
// ORBIX_LOGON_ID), and its options mean nothing for another transceiver.
QString checkRemoteOptions(const CliCommand &c)
{
    const RemoteOptions &r = c.remote;
    // For any other transceiver the only check is that no remote option was given. An empty string
    // means no error throughout this function.
    if (c.transceiver != TransceiverChoice::Remote)
        return r.given ? QStringLiteral("--profile, --server, --user, --logon-file, --partner, --tls, --pin, "
                                        "--insecure and --grant-timeout are options of --transceiver remote")
                       : QString();
    // Any --port is refused here, sim: included.
    if (!c.port.isEmpty())
        return QStringLiteral("--transceiver remote takes no --port: the network is reached through --server");
    // A profile name replaces the server, the user and the logon ID from the command line, so the
    // two ways are exclusive. --partner, --tls, --pin, --insecure and --grant-timeout are still
    // allowed next to a profile.
    const bool stored = !r.profile.isEmpty();
    if (stored && (!r.serverName.isEmpty() || !r.userName.isEmpty() || !r.logonFile.isEmpty()))
        return QStringLiteral("--profile takes the server, the user and the logon ID from the profile: leave out "
                              "--server, --user and --logon-file");
    if (!stored && r.serverName.isEmpty())
        return QStringLiteral("--transceiver remote needs --profile NAME, or --server HOST:PORT");
    if (!stored && r.userName.isEmpty())
        return QStringLiteral("--transceiver remote needs --user NAME");
    // The partner is needed with or without a profile.
    if (r.partner.isEmpty())
        return QStringLiteral("--transceiver remote needs --partner NAME or --partner '#ID'");
    // --pin is checked for --tls before its format, so a malformed pin without --tls reports the
    // missing --tls.
    if (!r.pin.isEmpty() && !r.tls)
        return QStringLiteral("--pin needs --tls");
    if (!r.pin.isEmpty() && NormalisedPin(r.pin).isEmpty())
        return QStringLiteral("--pin: the SHA-256 of the server's certificate, 64 hex digits");
    // A stored profile's own TLS and "Insecure" choices are judged once it is read.
    if (!stored && PlainConnectionOf(r.serverName, r.tls, r.insecure) == PlainConnection::Refused)
        return UnencryptedRefusal(r.serverName);
    return {};
}

// Which options each command takes.
bool takesOption(CliCommand::Kind kind, const QString &name)
{
    // Option names are kept without their dashes, as SplitOptionWord leaves them. download takes
    // the modem and remote options whatever its transceiver, and checkRemoteOptions refuses the
    // remote ones later when the transceiver is not remote.
    static const QStringList ofDownload = {"port", "target", "transceiver", "baud", "buffer", "full", "yes", "no",
                                           "json", "quiet", "verbose", "check", "os-file",
                                           // The modem's.
                                           "phone", "modem-init", "log-modem",
                                           // The Remote Downloader's.
                                           "profile", "server", "user", "logon-file", "partner", "tls", "pin",
                                           "insecure", "grant-timeout"};
    static const QStringList ofInvalidate = {"port",  "target",  "transceiver", "yes",        "no",       "json",
                                             "quiet", "verbose", "phone",       "modem-init", "log-modem"};
    // modems takes only --init. invalidate takes none of the remote options, so for example --tls
    // on invalidate is refused here.
    static const QStringList ofModems = {"init"};
    static const QStringList ofInfo = {"yes", "no"};
    static const QStringList ofPorts = {"json"};
    static const QStringList ofOs = {"yes", "no", "json"};
    switch (kind) {
    case CliCommand::Download: return ofDownload.contains(name);
    case CliCommand::Invalidate: return ofInvalidate.contains(name);
    case CliCommand::Info: return ofInfo.contains(name);
    case CliCommand::Ports: return ofPorts.contains(name);
    case CliCommand::Os: return ofOs.contains(name);
    case CliCommand::Modems: return ofModems.contains(name);
    // Kinds without a list here, Help and Version among them, take no options.
    default: return false;
    }
}

// What os takes after its action: list nothing, set TYPE FILE, clear TYPE.
QString readOsWords(const QStringList &words, CliCommand &c)
{
    // Returns an error text, empty when the words fit. The words are the positional arguments
    // after the command word.
    if (words.isEmpty())
        return QStringLiteral("os needs list, set TYPE FILE or clear TYPE");
    // The action is stored before it is checked, so an unknown one appears in the error: "os show"
    // gives "os show: list, set TYPE FILE or clear TYPE".
    c.osAction = words.first();
    const QStringList rest = words.mid(1);
    if (c.osAction == QLatin1String("list")) {
        if (!rest.isEmpty())
            return QStringLiteral("os list takes nothing more");
        return {};
    }
    if (c.osAction == QLatin1String("set")) {
        // Exactly two words: a third word after os set is refused rather than ignored.
        if (rest.size() != 2)
            return QStringLiteral("os set needs TYPE and FILE (a node type code or name, and a Node OS file)");
        c.osType = rest[0];
        c.file = rest[1];
        return {};
    }
    if (c.osAction == QLatin1String("clear")) {
        if (rest.size() != 1)
            return QStringLiteral("os clear needs TYPE (a node type code or name)");
        c.osType = rest[0];
        return {};
    }
    return QStringLiteral("os %1: list, set TYPE FILE or clear TYPE").arg(c.osAction);
}

} // namespace

ParseResult ParseArguments(const QStringList &arguments)
{
    ParseResult result;
    // The first word is looked up before the help scan so that --help after a command word gives
    // that command's help.
    const std::optional<CliCommand::Kind> named = arguments.isEmpty() ? std::nullopt : commandOf(arguments.first());
    // Every word is scanned, including the first word and the values of options, and the first
    // --help or --version found wins. For example, "download --port --help" gives the help for
    // download, not a missing-value error.
    for (const QString &given : arguments) {
        const QString a = longForm(given);
        if (a == QLatin1String("--help")) {
            result.command = CliCommand{};
            result.command->kind = CliCommand::Help;
            // helpFor is set only when the first word is a known command, so "foo --help" gives
            // the general help instead of an unknown-command error.
            if (named)
                result.command->helpFor = arguments.first();
            return result;
        }
        if (a == QLatin1String("--version")) {
            result.command = CliCommand{};
            result.command->kind = CliCommand::Version;
            return result;
        }
    }
    // Reached only when no word asked for help or for the version.
    if (arguments.isEmpty()) {
        result.error = QStringLiteral("no command given: %1 (see orbix-cli --help)").arg(commandList);
        return result;
    }

    CliCommand c;
    const QString &word = arguments.first();
    // Options may not come before the command word, so "--port COM3 download" is reported as the
    // unknown command "--port".
    if (!named) {
        result.error = QStringLiteral("unknown command \"%1\": %2 (see orbix-cli --help)").arg(word, commandList);
        return result;
    }
    c.kind = *named;

    QStringList positional;
    bool yes = false, no = false, targetGiven = false, quiet = false, verbose = false;
    QString error;
    // The loop stops at the first error. Each branch below leaves at most one error text, so the
    // error reported is the first one met.
    for (int i = 1; i < arguments.size() && error.isEmpty(); ++i) {
        const QString arg = longForm(arguments[i]);
        // Words without a leading dash become positional, and so does a lone "-". A bare "--",
        // like any unmapped short option such as "-x" or a negative number, is an unknown option,
        // not an end-of-options marker.
        if (!arg.startsWith(QLatin1String("--")) || arg == QLatin1String("--")) {
            if (arg.size() > 1 && arg.startsWith(QLatin1Char('-'))) {
                error = QStringLiteral("unknown option %1").arg(arg);
                break;
            }
            positional << arg;
            continue;
        }
        // The name is the text between the two dashes and any "=", so "--target=5" gives the name
        // target with the inline value 5.
        const OptionWord option = SplitOptionWord(arg);
        const QString &name = option.name;
        static const QStringList flags = {
            QStringLiteral("full"),  QStringLiteral("yes"),     QStringLiteral("no"),    QStringLiteral("json"),
            QStringLiteral("quiet"), QStringLiteral("verbose"), QStringLiteral("check"), QStringLiteral("log-modem"),
            QStringLiteral("tls"),   QStringLiteral("insecure")};
        static const QStringList valued = {
            QStringLiteral("port"),         QStringLiteral("target"),     QStringLiteral("transceiver"),
            QStringLiteral("baud"),         QStringLiteral("buffer"),     QStringLiteral("os-file"),
            QStringLiteral("phone"),        QStringLiteral("modem-init"), QStringLiteral("init"),
            QStringLiteral("profile"),      QStringLiteral("server"),     QStringLiteral("user"),
            QStringLiteral("logon-file"),   QStringLiteral("partner"),    QStringLiteral("pin"),
            QStringLiteral("grant-timeout")};
        // Names are checked against all known options before the command's own list, so a
        // misspelling and another command's option give different errors.
        const bool isFlag = flags.contains(name);
        if (!isFlag && !valued.contains(name)) {
            error = QStringLiteral("unknown option --%1").arg(name);
            break;
        }
        if (!takesOption(c.kind, name)) {
            error = QStringLiteral("--%1 is not an option of %2").arg(name, word);
            break;
        }
        if (isFlag) {
            // Flags refuse any inline value, even an empty one from "--json=". A flag never takes
            // the next word.
            if (option.inlineValue) {
                error = QStringLiteral("--%1 takes no value").arg(name);
                break;
            }
            // json is the only flag not named in this chain, so the final else sets it. --tls and
            // --insecure also mark the remote options as given, for checkRemoteOptions.
            if (name == QLatin1String("full"))
                c.full = true;
            else if (name == QLatin1String("yes"))
                yes = true;
            else if (name == QLatin1String("no"))
                no = true;
            else if (name == QLatin1String("quiet"))
                quiet = true;
            else if (name == QLatin1String("verbose"))
                verbose = true;
            else if (name == QLatin1String("check"))
                c.checkOnly = true;
            else if (name == QLatin1String("log-modem"))
                c.logModem = true;
            else if (name == QLatin1String("tls"))
                c.remote.tls = c.remote.given = true;
            else if (name == QLatin1String("insecure"))
                c.remote.insecure = c.remote.given = true;
            else
                c.json = true;
            continue;
        }
        // OptionValue advances i when it takes the next word, so "--port COM3" uses two words. The
        // next word is taken whatever it is, so "--port --json" gives the port "--json". At the
        // end of the line it sets the error and the loop breaks.
        const std::optional<QString> given = OptionValue(option, arguments, i, error);
        if (!given)
            break;
        const QString &value = *given;
        // True for transceiver, baud and buffer whether or not the value was valid. An error it
        // sets ends the loop through the loop's condition.
        if (ReadLinkOption(name, value, c.transceiver, c.baudOption, c.bufferSize, error))
            continue;
        if (name == QLatin1String("port")) {
            // The result of readPort is not needed: its error text stops the loop the same way.
            readPort(value, c, error);
        } else if (name == QLatin1String("target")) {
            // Node numbers 1 to 32. The later --target check reads targetGiven, not c.target.
            const std::optional<int> n = integerIn(value, 1, 32);
            if (!n)
                error = QStringLiteral("--target %1: the target node is a number from 1 to 32").arg(value);
            else
                c.target = *n, targetGiven = true;
        } else if (name == QLatin1String("phone")) {
            // The three-digit minimum applies to what PhoneNumberDigits returns, not to the text
            // given. c.phone is set even when it is too short.
            c.phone = PhoneNumberDigits(value);
            if (c.phone->size() < 3)
                error = QStringLiteral("--phone %1: a phone number of at least 3 digits").arg(value);
        } else if (name == QLatin1String("modem-init") || name == QLatin1String("init")) {
            // --init (modems) and --modem-init (download, invalidate) share one check and both
            // fill modemInit. The value is stored even when it has a problem, but the error then
            // ends the parse.
            const QString problem = ModemInitStringProblem(value);
            if (!problem.isEmpty())
                error = QStringLiteral("--%1: %2").arg(name, problem);
            c.modemInit = value;
        } else if (name == QLatin1String("os-file")) {
            // An empty value, as from "--os-file=", is refused.
            if (value.isEmpty())
                error = QStringLiteral("--os-file needs a Node OS file");
            c.osFile = value;
        } else {
            // The valued names left at this point are the Remote Downloader's, since takesOption
            // and the known list have already filtered the rest.
            readRemoteOption(name, value, c.remote, error);
        }
    }
    // Conflicts are judged after the whole line, so --yes and --no clash wherever they stand,
    // while repeating one flag is harmless.
    if (error.isEmpty() && yes && no)
        error = QStringLiteral("--yes and --no cannot be given together");
    if (error.isEmpty() && quiet && verbose)
        error = QStringLiteral("-q and -v cannot be given together");
    // Positional words are checked per command: os reads its action words, ports, invalidate and
    // modems take none, and download and info take exactly one FILE.
    if (error.isEmpty()) {
        if (c.kind == CliCommand::Os) {
            error = readOsWords(positional, c);
        } else if (c.kind == CliCommand::Ports || c.kind == CliCommand::Invalidate || c.kind == CliCommand::Modems) {
            if (!positional.isEmpty())
                error = QStringLiteral("%1 takes no file").arg(word);
        } else if (positional.size() != 1) {
            // For example, "download a b" gives "download takes one FILE, not 2".
            error = positional.isEmpty() ? QStringLiteral("%1 needs a FILE").arg(word)
                                         : QStringLiteral("%1 takes one FILE, not %2").arg(word).arg(positional.size());
        } else {
            c.file = positional.first();
        }
    }
    // Runs after the positional checks, so a missing FILE is reported before a remote problem.
    // invalidate accepts --transceiver remote without this check, and it then needs only --target.
    if (error.isEmpty() && c.kind == CliCommand::Download)
        error = checkRemoteOptions(c);
    // Both commands need --target, and they need --port unless the transceiver is remote. The port
    // is checked first, so with neither given only the port error is shown.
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
    // --yes and --no cannot both be set by now, and neither of them means Ask. -q and -v work the
    // same way.
    c.answers = yes ? AnswerMode::Yes : no ? AnswerMode::No : AnswerMode::Ask;
    c.level = quiet ? OutputLevel::Quiet : verbose ? OutputLevel::Verbose : OutputLevel::Normal;
    result.command = c;
    return result;
}

// Splits at the last colon: no colon, or one at the start, fails. Square brackets around the host
// are removed, and an unbracketed host containing a colon is refused. For example, "[::1]:8443"
// gives host ::1 and port 8443, "::1:8443" fails, and "relay:0" fails the port range. host and
// port are written only on success.
bool ParseServer(const QString &value, QString &host, int &port)
{
    const QString v = value.trimmed();
    const qsizetype colon = v.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    QString name = v.left(colon);
    if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
        name = name.mid(1, name.size() - 2);
    else if (name.contains(QLatin1Char(':')))
        return false; // an IPv6 address needs its brackets
    const std::optional<int> n = integerIn(v.mid(colon + 1), 1, 65535);
    if (name.isEmpty() || !n)
        return false;
    host = name;
    port = *n;
    return true;
}

// Expects arg to begin with "--", and only the first "=" splits. So "--modem-init=AT&F=1" gives
// the name modem-init and the value "AT&F=1". "--name=" gives an inline value that is present but
// empty.
OptionWord SplitOptionWord(const QString &arg)
{
    OptionWord word;
    word.name = arg.mid(2);
    const qsizetype eq = word.name.indexOf(QLatin1Char('='));
    if (eq >= 0) {
        word.inlineValue = word.name.mid(eq + 1);
        word.name = word.name.left(eq);
    }
    return word;
}

// An inline value wins even when it is empty. Otherwise the next word is taken and i is moved onto
// it, so the caller's loop resumes after the value.
std::optional<QString> OptionValue(const OptionWord &word, const QStringList &arguments, int &i, QString &error)
{
    if (word.inlineValue)
        return word.inlineValue;
    if (i + 1 < arguments.size())
        return arguments[++i];
    error = QStringLiteral("--%1 needs a value").arg(word.name);
    return std::nullopt;
}

// The result says whether the name was one of transceiver, baud and buffer, not whether the value
// was valid. On a bad value the transceiver is left unchanged, while baudOption and bufferSize are
// reset to nullopt.
bool ReadLinkOption(const QString &name, const QString &value, TransceiverChoice &transceiver,
                    std::optional<int> &baudOption, std::optional<int> &bufferSize, QString &error)
{
    if (name == QLatin1String("transceiver")) {
        if (!ParseTransceiverChoice(value, transceiver))
            error = QStringLiteral("--transceiver %1: serial, usb, direct, modem or remote").arg(value);
    } else if (name == QLatin1String("baud")) {
        baudOption = BaudOptionOf(value);
        if (!baudOption)
            error = QStringLiteral("--baud %1: fastest, 9600, 57600, 115200, 460800 or 921600").arg(value);
    } else if (name == QLatin1String("buffer")) {
        // 0 to 8 inclusive. 0 is a valid size, which is why the result is tested as an optional
        // and not as a number.
        bufferSize = integerIn(value, 0, 8);
        if (!bufferSize)
            error = QStringLiteral("--buffer %1: a number from 0 to 8").arg(value);
    } else {
        return false;
    }
    return true;
}

// An exact, case-sensitive match against the five words. With no match, choice is left as it was.
// FromPort has no word here.
bool ParseTransceiverChoice(const QString &value, TransceiverChoice &choice)
{
    static const std::pair<const char *, TransceiverChoice> choices[] = {
        {"serial", TransceiverChoice::Serial}, {"usb", TransceiverChoice::Usb},
        {"direct", TransceiverChoice::Direct}, {"modem", TransceiverChoice::Modem},
        {"remote", TransceiverChoice::Remote},
    };
    const auto it = std::find_if(std::begin(choices), std::end(choices),
                                 [&value](const auto &c) { return value == QLatin1String(c.first); });
    if (it == std::end(choices))
        return false;
    choice = it->second;
    return true;
}

std::optional<int> PortTypeOfChoice(TransceiverChoice choice)
{
    // Each explicit choice maps to one PortType constant. FromPort has none and gives nullopt, and
    // so does a value outside the enum, through the return after the switch.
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

namespace {

// An empty command gives every usage line in table order, and a named command gives only its own
// entry. A name not in the table gives empty text.
QString usageOf(const QString &command)
{
    // A list of pairs rather than a map keeps the order in which the general help shows the
    // commands.
    static const QList<std::pair<QString, QString>> lines = {
        {"download", "  orbix-cli download FILE --port COMn|DEVICE|sim:SCENARIO --target N\n"
                     "            [--transceiver serial|usb|direct|modem|remote]\n"
                     "            [--baud fastest|9600|57600|115200|460800|921600] [--buffer 0..8] [--full]\n"
                     "            [--os-file OSFILE] [--check] [--yes|--no] [--json] [-q|-v]\n"
                     "            [--phone NUMBER] [--modem-init TEXT] [--log-modem]\n"
                     "  orbix-cli download FILE --transceiver remote (--profile NAME | --server HOST:PORT --user NAME\n"
                     "            --logon-file FILE) --partner NAME|#ID [--tls] [--pin SHA256] [--insecure]\n"
                     "            [--grant-timeout S] --target N [--yes|--no] [--json] [-q|-v]\n"},
        {"invalidate", "  orbix-cli invalidate --port COMn|DEVICE|sim:SCENARIO --target N\n"
                       "            [--transceiver serial|usb|direct|modem|remote] [--yes|--no] [--json] [-q|-v]\n"
                       "            [--phone NUMBER] [--modem-init TEXT] [--log-modem]\n"},
        {"modems", "  orbix-cli modems [--init TEXT]\n"},
        {"download-system",
         "  orbix-cli download-system (DIR | FILE...) --port PORT [--system NAME] [--keep-going] [--dry-run]\n"
         "            [options of download] (orbix-cli download-system --help)\n"},
        {"station", "  orbix-cli station --port PORT --port PORT ... (FILE... | --system DIR) [options]\n"
                    "            (orbix-cli station --help)\n"},
        {"profiles", "  orbix-cli profiles list|add|edit|delete ... (orbix-cli profiles --help)\n"},
        {"serve", "  orbix-cli serve --port PORT (--profile NAME | --server HOST:PORT --user NAME) [--allow NAME]\n"
                  "            [--once] (orbix-cli serve --help)\n"},
        {"info", "  orbix-cli info FILE [--yes|--no]\n"},
        {"ports", "  orbix-cli ports [--json]\n"},
        {"os", "  orbix-cli os list [--json]\n"
               "  orbix-cli os set TYPE OSFILE [--yes|--no]\n"
               "  orbix-cli os clear TYPE [--yes|--no]\n"},
    };
    QString text;
    for (const auto &[name, line] : lines)
        if (command.isEmpty() || command == name)
            text += line;
    return text;
}

// Shared by the os section and the download help, so both describe the same search for a missing
// Node OS file.
QString nodeOSFolders()
{
    return QStringLiteral(
        "Node OS files: each node type's file is the one `orbix-cli os set` (or the window's Node OS\n"
        "Versions dialog) chose; `orbix-cli os list` shows them. A file that has gone missing is looked\n"
        "for again, by its name and then by the type's OS prefix (ox7231*.bin, ...), in its own folder,\n"
        "then in the default design folder (\"$USERPROFILE/My Documents/ORBIX\" when USERPROFILE is set,\n"
        "else the platform's documents folder followed by ORBIX).\n");
}

// Used by the download help and the general help. It lists download's own options, except the
// modem ones, which modemSection adds.
QString downloadSection()
{
    return QStringLiteral(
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
        "  --os-file OSFILE    use this Node OS file for the Design's node type, for this run only\n"
        "  --check             search the network and run every compatibility check with its questions,\n"
        "                      say what a download would send, and stop before the node is changed\n"
        "                      (no jump into its bootloader, nothing written); exit status 0 when a\n"
        "                      download would go ahead\n"
        "  --yes               answer every question with the choice that goes on with the download\n"
        "  --no                answer every question with the other choice\n"
        "  --json              stdout holds one JSON object and nothing else (the message lines go to\n"
        "                      stderr): result (done, already-updated, checked, unconfirmed, failed,\n"
        "                      cancelled, declined, ...), exitStatus, errorCode, errorNumber, explanation,\n"
        "                      node, nodeType, nodeTypeCode, versions, bytesSent, phases (per phase: file,\n"
        "                      regions, dataBytes, bytesSent), osSkipped, seconds, log, and\n"
        "                      unconfirmedFrames (the frames, as phase.region.frame, whose checksum the\n"
        "                      node left unanswered)\n"
        "  -q, --quiet         print only the error lines and one result line (\"Result: done\"); of\n"
        "                      the message boxes, only warnings, errors and questions to be asked\n"
        "  -v, --verbose       also print every line of the log, on stderr\n"
        "The options hold for this run only; the saved settings do not change.\n"
        "The Remote Downloader (--transceiver remote) reaches the partner's network through a relay:\n"
        "  --server HOST:PORT  the relay (the Remote Server)\n"
        "  --user NAME         the name other users see\n"
        "  --logon-file FILE   a file whose first line is the logon ID (else ORBIX_LOGON_ID); the logon\n"
        "                      ID is never given on the command line\n"
        "  --partner NAME|#ID  the user whose network is programmed: a unique name, or a client ID\n"
        "  --tls               TLS around the connection, the certificate checked against the system's\n"
        "                      CAs, or only against --pin SHA256 (the certificate's SHA-256, hex)\n"
        "  --insecure          allow an unencrypted connection to a relay that is not this computer\n"
        "  --grant-timeout S   how long the partner has to grant access (default 120 seconds)\n"
        "  Status 4: the relay was not reached or refused the logon; 1: no such partner, access\n"
        "  denied or not granted in time; 5: Ctrl-C.\n");
}

// Joined to the download help, the invalidate help and the general help, since both commands take
// --phone, --modem-init and --log-modem.
QString modemSection()
{
    return QStringLiteral(
        "Through a modem (--transceiver modem, or the modem port of the saved settings):\n"
        "  --phone NUMBER      the number to dial (its digits are kept); without it a terminal is asked,\n"
        "                      and without a terminal the run ends with exit status 2\n"
        "  --modem-init TEXT   an AT command sent before dialling (default: the saved init string); one\n"
        "                      line of printable characters\n"
        "  --log-modem         write the modem's traffic to the log (\"Modem OUT: \", \"Modem IN: \")\n"
        "A dial that fails ends with exit status 4 and the modem's reason. The closing step hangs up.\n"
        "The modem port is stored by the window's Modem Settings dialog; orbix-cli saves no settings.\n");
}

// Used by the invalidate help and the general help.
QString invalidateSection()
{
    return QStringLiteral(
        "Options of invalidate: --port, --target, --transceiver, --yes, --no, --json, -q and -v as for\n"
        "download (the JSON object: result, exitStatus, node, nodeType, nodeTypeCode, message,\n"
        "invalidateSent, errorNumber, log; result is invalidated, declined, cancelled, port-not-opened,\n"
        "target-not-found, duplicate-target, not-mounted, invalidated-node-present, multiple-bootloaders,\n"
        "rejected, not-invalidated, lumen-check-failed, passthrough-failed or error). It first asks\n"
        "\"Are you sure you want to invalidate Node N?\"; --yes answers Yes, --no answers No. Each\n"
        "message of the procedure is printed as it is shown. Ctrl-C cancels it until the node has\n"
        "taken the invalidate command; after that it is refused once, and a second Ctrl-C stops\n"
        "waiting for the confirmation.\n");
}

// Ends with nodeOSFolders, so the os help and the general help also carry the folder search.
QString osSection()
{
    return QStringLiteral(
               "The Node OS files, as the window's Node OS Versions dialog keeps them:\n"
               "  os list             every node type with a Node OS of its own: the file and version chosen,\n"
               "                      and whether the file is found (--json: one object)\n"
               "  os set TYPE OSFILE  use OSFILE for node type TYPE (its code or its name, as os list shows\n"
               "                      them), checked and saved as the dialog does it\n"
               "  os clear TYPE       forget the file chosen for TYPE; a file with the type's OS prefix in\n"
               "                      the design folder is then taken, as on a fresh install\n"
               "os set and os clear are the only orbix-cli commands that change a Node OS choice of yours:\n"
               "they save \"DL File Resources.res\" (whole, replacing it at once). Besides them only\n"
               "profiles add, edit and delete change a choice (the connection profiles); every other\n"
               "command leaves your choices as they are (it only creates or repairs \"DL File\n"
               "Resources.res\" as the window does at start).\n") +
           nodeOSFolders();
}

// Used by the download help and the general help, not by the invalidate help.
QString outputSection()
{
    return QStringLiteral(
        "Output: every line of the window's message list goes to stdout as it is added (a line the\n"
        "window replaces is printed again); a download that did not end as done says why in a line\n"
        "\"Download failed: ...\" before \"Done.\". After a cancel nothing more is printed. On a\n"
        "terminal a progress bar (phase, frames, bytes per second, time left) goes to stderr; without\n"
        "one a progress line goes to stderr for every 10 % of the transfer (\"Phase 3: 40 %, 26.2 kB/s,\n"
        "3 s left\"). Message boxes and the explanation of a failure go to stderr, and at the end the\n"
        "path of the log (\"Log: ...\").\n"
        "\n"
        "Questions: on a terminal each question is asked with its text and buttons. --yes and --no\n"
        "print the question and the answer taken; --yes answers \"continue waiting for the node\" with\n"
        "Retry at most three times in a row, then Cancel. Without a terminal and without --yes or\n"
        "--no, the first question ends the run (status 5) with its text and a hint, and nothing more.\n"
        "\n"
        "Ctrl-C cancels the download, as Esc pressed twice does in the window. While the node is\n"
        "being programmed it is refused, because the node would be left without a program; a second\n"
        "Ctrl-C then closes the port and ends. SIGTERM and SIGHUP cancel as Ctrl-C does, but while\n"
        "the node is being programmed the transfer always runs to its end first.\n");
}

// Appended last to the download, invalidate and os help, and near the end of the general help.
QString exitSection()
{
    return QStringLiteral(
        "Exit status:\n"
        "  0  done (also when the node already had the file, and a --check that would go ahead)\n"
        "  1  the download or the invalidation failed on the network or at the node (also frames the\n"
        "     node did not confirm, or a node that never said it finished programming)\n"
        "  2  wrong usage\n"
        "  3  a file problem: missing, not recognised, or no usable Node OS\n"
        "  4  the port could not be opened\n"
        "  5  cancelled or declined by the user (also a question that could not be asked); a No to\n"
        "     a question that goes on either way, such as setting the node's clock, is no decline\n");
}

// Used only at the end of the general help.
QString filesSection()
{
    return QStringLiteral(
        "Files: the data folder is $APPDATALOCAL/ORBIX, else $APPDATA/ORBIX, else the platform's data\n"
        "folder; it holds \"Download Settings.res\" (with \"Node Default Options.txt\"), \"DL File\n"
        "Resources.res\" (the Node OS files), \"Node Default Settings.res\" (the node parameters a\n"
        "Lumen III download writes), \"DLog.wri\" (the download log), \"Downloader Error Log.wri\" and\n"
        "\"COM Port Numbers.txt\".\n");
}

} // namespace

// modems, info and ports carry their text inline. download, invalidate and os join their sections
// with a blank line between them. Any other name, the empty one included, gets its own usage lines
// followed by the general text and every section.
QString HelpText(const QString &command)
{
    const QString usage = QStringLiteral("Usage:\n") + usageOf(command);
    if (command == QLatin1String("modems"))
        return usage +
               QStringLiteral("\nProbes COM1 to COM16 for a modem (\"AT\", then \"ATI3\") and lists each one found as\n"
                              "\"COMn - \" and its answer, then how many were found. The ports known as a USB\n"
                              "Transceiver or a Lumen III's USB port are skipped. --init TEXT is checked as an\n"
                              "init string would be.\n");
    if (command == QLatin1String("download"))
        return usage + QLatin1Char('\n') + downloadSection() + QLatin1Char('\n') + modemSection() + QLatin1Char('\n') +
               outputSection() + QLatin1Char('\n') + nodeOSFolders() + QLatin1Char('\n') + exitSection();
    if (command == QLatin1String("invalidate"))
        return usage + QLatin1Char('\n') + invalidateSection() + QLatin1Char('\n') + modemSection() +
               QLatin1Char('\n') + exitSection();
    if (command == QLatin1String("info"))
        return usage + QStringLiteral("\nWhat the window says when FILE is selected, with its phases and regions. "
                                      "Its\nquestions are answered with --yes or --no; without a terminal the "
                                      "choice that goes on\nis taken (selecting a file changes nothing).\n");
    if (command == QLatin1String("ports"))
        return usage +
               QStringLiteral("\nThe serial ports with their COM numbers, labels and devices (--json: one "
                              "object,\n{\"ports\": [{\"com\", \"label\", \"kind\", \"path\", \"present\"}]}).\n");
    if (command == QLatin1String("os"))
        return usage + QLatin1Char('\n') + osSection() + QLatin1Char('\n') + exitSection();

    return usage +
           QStringLiteral(
               "  orbix-cli -h|--help | -V|--version\n"
               "  orbix-cli COMMAND --help   the options of one command\n"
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
               "  modems              the modems found on COM1 to COM16\n"
               "  os                  the Node OS file of each node type: list, set, clear\n"
               "  download-system     every node of one system, the node waiting at 99 first\n"
               "  station             download-system on several ports at once, one vehicle per port\n"
               "  profiles            the Remote Downloader's connection profiles: list, add, edit, delete\n"
               "  serve               lends this ORBIX network to a Remote Downloader user it grants access\n"
               "\n") +
           downloadSection() + QLatin1Char('\n') + modemSection() + QLatin1Char('\n') + invalidateSection() +
           QLatin1Char('\n') + osSection() + QLatin1Char('\n') + outputSection() + QLatin1Char('\n') + exitSection() +
           QLatin1Char('\n') + filesSection();
}

} // namespace orbix::cli
