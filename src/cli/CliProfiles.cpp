// orbix-cli profiles: the connection profiles of the Remote Downloader.
#include "cli/CliProfiles.h"

#include "cli/CliCommands.h"
#include "cli/CliOptions.h"
#include "cli/CliPrompts.h"
#include "cli/CliSystem.h"
#include "cli/Console.h"
#include "remote/ProfileStore.h"
#include "remote/RemoteSettingsDialogModel.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <optional>

namespace orbix::cli {

namespace {

// What one profiles command line asks for. A value not given stays empty (nothing).
struct ProfileOptions {
    // Set from the first word that is not an option: list, add, edit or delete; key comes from the
    // second word, and only for edit and delete.
    QString action; // list, add, edit, delete
    QString key;    // edit, delete: the profile's key (or its name)
    // Each stays nothing when its option is absent, so apply leaves that field of the profile
    // alone; pin holds an empty string after --no-pin, which clears the stored pin.
    std::optional<QString> user, server, port, logonFile, pin;
    // Nothing keeps the profile's value; --tls/--insecure give true and --no-tls/--no-insecure
    // give false, and the last one written wins.
    std::optional<bool> tls, insecure;
    bool json = false;
    bool help = false;
};

// On success options is set, also for a help request; otherwise error holds the message that
// RunProfiles prints before exiting with the usage status.
struct Parsed {
    std::optional<ProfileOptions> options;
    QString error;
};

// Walks the arguments once: words without a leading dash are collected in order, options are read
// as they come, and the first bad option ends the walk. The action, key and option combinations
// are then checked against the collected words.
Parsed parseProfileArguments(const QStringList &arguments)
{
    ProfileOptions o;
    Parsed result;
    QStringList words;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        if (!a.startsWith(QLatin1String("-"))) {
            words << a;
            continue;
        }
        // An option's value is never repeated in an error: it could be a logon ID typed in the wrong place.
        const qsizetype equals = a.indexOf(QLatin1Char('='));
        // For "--port=48051" name is "--port" and the value is "48051"; without '=' the whole word
        // is the name.
        const QString name = equals < 0 ? a : a.left(equals);
        // An inline value wins; otherwise the next argument is consumed by advancing i, even one
        // that starts with a dash, so "--user -x" sets user "-x".
        auto value = [&]() -> std::optional<QString> {
            if (equals >= 0)
                return a.mid(equals + 1);
            if (i + 1 < arguments.size())
                return arguments[++i];
            return std::nullopt;
        };
        // A switch written with '=' (as in "--tls=yes") is refused by returning false, which the
        // check below turns into a "takes no value" error.
        auto flag = [&](std::optional<bool> &target, bool on) {
            if (equals >= 0)
                return false;
            target = on;
            return true;
        };
        // ok turns false only for a switch written with '='; the --json and --no-pin branches use
        // && so their assignment runs only when there was no '='.
        bool ok = true;
        if (name == QLatin1String("-h") || name == QLatin1String("--help"))
            o.help = true;
        else if (name == QLatin1String("--json"))
            ok = equals < 0 && (o.json = true);
        else if (name == QLatin1String("--tls"))
            ok = flag(o.tls, true);
        else if (name == QLatin1String("--no-tls"))
            ok = flag(o.tls, false);
        else if (name == QLatin1String("--insecure"))
            ok = flag(o.insecure, true);
        else if (name == QLatin1String("--no-insecure"))
            ok = flag(o.insecure, false);
        else if (name == QLatin1String("--no-pin"))
            ok = equals < 0 && (o.pin = QString(), true);
        else {
            // Maps a value option to its field; giving one twice keeps the later value, and --pin
            // after --no-pin replaces the cleared pin.
            std::optional<QString> *target = name == QLatin1String("--user")         ? &o.user
                                             : name == QLatin1String("--server")     ? &o.server
                                             : name == QLatin1String("--port")       ? &o.port
                                             : name == QLatin1String("--logon-file") ? &o.logonFile
                                             : name == QLatin1String("--pin")        ? &o.pin
                                                                                     : nullptr;
            if (!target) {
                result.error = QStringLiteral("profiles: unknown option %1").arg(name);
                return result;
            }
            // Only value options call value(), so only they can move i past the next argument.
            const std::optional<QString> v = value();
            if (!v) {
                result.error = QStringLiteral("profiles: %1 needs a value").arg(name);
                return result;
            }
            *target = *v;
        }
        if (!ok) {
            result.error = QStringLiteral("profiles: %1 takes no value").arg(name);
            return result;
        }
    }
    // Help skips every check on the words, so "profiles frobnicate --help" still prints the help.
    if (o.help) {
        result.options = o;
        return result;
    }
    if (words.isEmpty()) {
        result.error = QStringLiteral("profiles: list, add, edit or delete?");
        return result;
    }
    o.action = words.takeFirst();
    // edit and delete need a key as the second word; list and add take none.
    const bool keyed = o.action == QLatin1String("edit") || o.action == QLatin1String("delete");
    if (!keyed && o.action != QLatin1String("list") && o.action != QLatin1String("add")) {
        result.error = QStringLiteral("profiles: unknown action %1 (list, add, edit or delete)").arg(o.action);
        return result;
    }
    if (keyed) {
        if (words.isEmpty()) {
            result.error =
                QStringLiteral("profiles %1: which profile? Give its key (orbix-cli profiles list shows them)")
                    .arg(o.action);
            return result;
        }
        o.key = words.takeFirst();
    }
    // Leftover words are refused, e.g. "profiles list x" gives "profiles list: unexpected x".
    if (!words.isEmpty()) {
        result.error = QStringLiteral("profiles %1: unexpected %2").arg(o.action, words.join(QLatin1Char(' ')));
        return result;
    }
    // --no-pin counts as a change because it sets pin to an empty string; --json does not count.
    const bool changes = o.user || o.server || o.port || o.logonFile || o.pin || o.tls || o.insecure;
    if ((o.action == QLatin1String("list") || o.action == QLatin1String("delete")) && changes) {
        result.error = QStringLiteral("profiles %1 takes no profile values").arg(o.action);
        return result;
    }
    // --json is refused on add, edit and delete as well as with stray values on list.
    if (o.json && o.action != QLatin1String("list")) {
        result.error = QStringLiteral("profiles %1: --json goes with list").arg(o.action);
        return result;
    }
    // add needs user, server and logon file; the port falls back to the default in RunProfiles.
    // The first missing one is reported, checked in the order user, server, logon file.
    if (o.action == QLatin1String("add")) {
        for (const auto &[given, name] : {std::pair{o.user.has_value(), "--user"},
                                          {o.server.has_value(), "--server"},
                                          {o.logonFile.has_value(), "--logon-file"}})
            if (!given) {
                result.error = QStringLiteral("profiles add needs %1").arg(QLatin1String(name));
                return result;
            }
    }
    result.options = o;
    return result;
}

// The certificate's SHA-256 as 64 hexadecimal digits (colons and spaces between them allowed), kept
// in lower case without separators; nothing when it is not one.
std::optional<QString> pinOf(const QString &text)
{
    // Colons and spaces are removed before matching, so 32 pairs such as "AB:cd:..." pass; any
    // other separator, or a length other than 64, fails.
    QString hex = text;
    hex.remove(QLatin1Char(':')).remove(QLatin1Char(' '));
    static const QRegularExpression sha256(QStringLiteral("^[0-9A-Fa-f]{64}$"));
    if (!sha256.match(hex).hasMatch())
        return std::nullopt;
    return hex.toLower();
}

// The logon ID from its file: the first line, without its line break.
std::optional<QString> logonFromFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Only the first line is read, and a longer line is cut at the limit; a file that opens but is
    // empty gives an empty string, not nothing.
    const QByteArray firstLine = f.readLine(65536);
    QString text = QString::fromUtf8(firstLine);
    // Strips every trailing CR and LF, so "abc\r\n" becomes "abc".
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    return text;
}

QString yesNo(bool on)
{
    return on ? QStringLiteral("yes") : QStringLiteral("no");
}

// The JSON form prints one compact line {"profiles":[...]} with pin null when unset; the logon ID
// is never included in either form. The table shows no pin or insecure column, and passes the
// stored text through TerminalSafe.
int list(IConsole &console, const ProfileCollection &profiles, bool json)
{
    if (json) {
        QJsonArray array;
        for (const CPipeProfile &p : profiles)
            array.append(QJsonObject{{QStringLiteral("name"), p.UserName},
                                     {QStringLiteral("server"), p.ServerName},
                                     {QStringLiteral("port"), p.ServerPort},
                                     {QStringLiteral("key"), p.key()},
                                     {QStringLiteral("tls"), p.Tls},
                                     {QStringLiteral("pin"), p.TlsPin.isEmpty() ? QJsonValue() : QJsonValue(p.TlsPin)},
                                     {QStringLiteral("insecure"), p.Insecure}});
        console.out(QString::fromUtf8(
            QJsonDocument(QJsonObject{{QStringLiteral("profiles"), array}}).toJson(QJsonDocument::Compact)));
        return ExitDone;
    }
    QList<QStringList> rows;
    for (const CPipeProfile &p : profiles)
        rows << QStringList{TerminalSafe(p.UserName), TerminalSafe(p.ServerName), QString::number(p.ServerPort),
                            TerminalSafe(p.key()), yesNo(p.Tls)};
    for (const QString &line : TextTable({QStringLiteral("Name"), QStringLiteral("Server"), QStringLiteral("Port"),
                                          QStringLiteral("Key"), QStringLiteral("TLS")},
                                         rows))
        console.out(line);
    return ExitDone;
}

// Applies the options to the profile; the error, when one cannot be used as given.
QString apply(const ProfileOptions &o, CPipeProfile &p)
{
    // Text values are trimmed; a port that does not parse as a decimal number, such as "abc",
    // becomes 0, while " 8080 " gives 8080.
    if (o.user)
        p.UserName = o.user->trimmed();
    if (o.server)
        p.ServerName = o.server->trimmed();
    if (o.port) {
        bool ok = false;
        const int port = o.port->trimmed().toInt(&ok, 10);
        p.ServerPort = ok ? port : 0; // as the dialog's port field: anything else is no port
    }
    // Returning here leaves the pin, TLS and insecure values unapplied, but p is a copy in
    // RunProfiles, so nothing reaches the store.
    if (o.logonFile) {
        const std::optional<QString> logon = logonFromFile(*o.logonFile);
        if (!logon)
            return QStringLiteral("--logon-file %1: cannot be read").arg(*o.logonFile);
        p.LogonID = *logon;
    }
    if (o.pin) {
        // An empty pin can only come from --no-pin, since pinOf never accepts an empty text.
        if (o.pin->isEmpty()) {
            p.TlsPin.clear();
        } else {
            const std::optional<QString> pin = pinOf(*o.pin);
            if (!pin)
                return QStringLiteral("--pin: expected the server certificate's SHA-256 as 64 hexadecimal digits");
            p.TlsPin = *pin;
        }
    }
    if (o.tls)
        p.Tls = *o.tls;
    if (o.insecure)
        p.Insecure = *o.insecure;
    return QString();
}

// The dialog's check before saving, on this one profile: its words when it cannot be saved.
QString invalidProfileText(const CPipeProfile &p)
{
    // The model is given only this profile, so the check sees none of the stored ones; an empty
    // message means it may be saved.
    RemoteSettingsDialogModel model;
    model.SetLocalProfileCollection({p});
    return model.CheckForSave().message;
}

} // namespace

QString ProfilesHelpText()
{
    return QStringLiteral(
        "Usage:\n"
        "  orbix-cli profiles list [--json]\n"
        "  orbix-cli profiles add --user NAME --server HOST [--port N] --logon-file FILE [--tls] [--pin SHA256]\n"
        "            [--insecure]\n"
        "  orbix-cli profiles edit KEY [--user NAME] [--server HOST] [--port N] [--logon-file FILE]\n"
        "            [--tls|--no-tls] [--pin SHA256|--no-pin] [--insecure|--no-insecure]\n"
        "  orbix-cli profiles delete KEY\n"
        "\n"
        "The Remote Downloader's connection profiles, as the window's Remote Downloader Settings dialog\n"
        "keeps them. KEY is the key `profiles list` shows (a profile's name also finds it).\n"
        "  --user NAME         the name other users see\n"
        "  --server HOST       the Remote Server's host name or address\n"
        "  --port N            its TCP port, 1 to 65535 (add: 48051 when not given)\n"
        "  --logon-file FILE   the logon ID, the first line of FILE; a logon ID is never given on the\n"
        "                      command line, and never printed\n"
        "  --tls               connect inside TLS, the server checked against the system's CAs\n"
        "  --pin SHA256        ... or against this SHA-256 of its certificate (64 hexadecimal digits)\n"
        "  --insecure          allow a plain connection to a server that is not on this computer: the\n"
        "                      logon ID and the Design data travel in clear\n"
        "  --json              list: one JSON object on stdout\n"
        "A profile that cannot be used is refused with the dialog's words and exit status 2; nothing is\n"
        "written then. These commands write the profile store and nothing else.\n");
}

// Parses, answers help, loads the store, then lists, deletes, or builds a copy of the profile,
// applies the options, checks it as the dialog would and saves. Usage problems return ExitUsage
// before anything is written, and load or save failures return ExitFailed.
int RunProfiles(const QStringList &arguments, CliEnvironment &env)
{
    IConsole &console = *env.console;
    const Parsed parsed = parseProfileArguments(arguments);
    if (!parsed.options) {
        console.err(QStringLiteral("orbix-cli: ") + parsed.error);
        return ExitUsage;
    }
    const ProfileOptions &o = *parsed.options;
    if (o.help) {
        for (const QString &line : ProfilesHelpText().trimmed().split(QLatin1Char('\n')))
            console.out(line);
        return ExitDone;
    }

    // Any question the store asks is answered with the choice that does not go on.
    CliPrompts prompts(console, AnswerMode::No);
    ProfileStore store(&prompts, env.profileStoreFile);
    ProfileCollection profiles;
    if (!store.Load(profiles))
        return ExitFailed;
    if (o.action == QLatin1String("list"))
        return list(console, profiles, o.json);

    // index stays -1 only for add, since edit and delete always carry a key after parsing.
    qsizetype index = -1;
    if (!o.key.isEmpty()) {
        const CPipeProfile *found = FindProfile(profiles, o.key);
        if (!found) {
            console.err(QStringLiteral("orbix-cli: profiles %1: no profile %2 (orbix-cli profiles list shows them)")
                            .arg(o.action, TerminalSafe(o.key)));
            return ExitUsage;
        }
        // found points into the collection's own storage, so subtracting its start gives the
        // position used by delete and edit.
        index = found - profiles.constData();
    }

    if (o.action == QLatin1String("delete")) {
        // The key is read before removeAt, since the entry is gone afterwards.
        const QString key = profiles.at(index).key();
        profiles.removeAt(index);
        if (!store.Save(profiles))
            return ExitFailed;
        console.out(QStringLiteral("Deleted profile %1 from %2").arg(TerminalSafe(key), store.location()));
        return ExitDone;
    }

    // edit starts from the stored profile so fields not given keep their values; add starts from
    // an empty profile with the dialog's default port.
    CPipeProfile p;
    if (index >= 0) {
        p = profiles.at(index);
    } else {
        p.ServerPort = RemoteSettingsDialogModel::DefaultServerPort;
    }
    const QString problem = apply(o, p);
    if (!problem.isEmpty()) {
        console.err(QStringLiteral("orbix-cli: profiles %1: ").arg(o.action) + problem);
        return ExitUsage;
    }
    // Runs after apply so that the check sees the merged result of stored and given values.
    const QString invalid = invalidProfileText(p);
    if (!invalid.isEmpty()) {
        console.err(QStringLiteral("orbix-cli: ") + invalid);
        return ExitUsage;
    }
    // Replacing at index keeps an edited profile in its place in the list; an added one goes to
    // the end.
    if (index >= 0)
        profiles[index] = p;
    else
        profiles.append(p);
    if (!store.Save(profiles))
        return ExitFailed;
    // An added profile is the last entry, since append put it there just before saving.
    const CPipeProfile &saved = index >= 0 ? profiles.at(index) : profiles.last();
    console.out(QStringLiteral("Saved profile %1 in %2").arg(TerminalSafe(saved.key()), store.location()));
    return ExitDone;
}

} // namespace orbix::cli
