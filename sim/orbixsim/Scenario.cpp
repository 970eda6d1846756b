// Reading and writing scenario files through the declared keys (ScenarioKeys.cpp).
#include "orbixsim/Scenario.h"

#include "orbixsim/ScenarioKeys.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

namespace orbix::sim {

// Never returns. Every reader below relies on this to stop, and scenarioFromJsonObject turns the
// exception into an error text.
void badScenario(const QString &what)
{
    throw BadScenario(what.toStdString());
}

// Integers may be written as numbers or as texts such as "0x8000".
int readInteger(const QJsonValue &value, const QString &where, int low, int high)
{
    qint64 v = 0;
    if (value.isDouble()) {
        const double d = value.toDouble();
        // This rejects fractions such as 1.5, and values outside the combined signed and unsigned
        // 32-bit range.
        if (d != double(qint64(d)) || d < -2147483648.0 || d > 4294967295.0)
            badScenario(QStringLiteral("%1: not an integer").arg(where));
        v = qint64(d);
    } else if (value.isString()) {
        bool ok = false;
        // Base 0 takes a "0x" prefix as hex and a leading 0 as octal: "0x8000" gives 32768.
        v = value.toString().trimmed().toLongLong(&ok, 0);
        if (!ok || v < -2147483648LL || v > 4294967295LL)
            badScenario(QStringLiteral("%1: \"%2\" is not an integer").arg(where, value.toString()));
    } else {
        badScenario(QStringLiteral("%1: an integer is expected").arg(where));
    }
    // Values up to 0xFFFFFFFF are taken as 32-bit words: "0xFFFFFFFF" is -1.
    const int i = int(v);
    // The bounds apply after wrapping: 4294967295 becomes -1 and is rejected when low is 0.
    if (i < low || i > high)
        badScenario(QStringLiteral("%1: %2 is outside %3..%4").arg(where).arg(i).arg(low).arg(high));
    return i;
}

double readSeconds(const QJsonValue &value, const QString &where)
{
    // Only a JSON number from 0 to 3600 inclusive is accepted; a string such as "2" is refused.
    if (!value.isDouble() || value.toDouble() < 0 || value.toDouble() > 3600)
        badScenario(QStringLiteral("%1: seconds between 0 and 3600 are expected").arg(where));
    return value.toDouble();
}

bool readFlag(const QJsonValue &value, const QString &where)
{
    if (!value.isBool())
        badScenario(QStringLiteral("%1: true or false is expected").arg(where));
    return value.toBool();
}

QString readText(const QJsonValue &value, const QString &where)
{
    if (!value.isString())
        badScenario(QStringLiteral("%1: a text is expected").arg(where));
    return value.toString();
}

VersionParts readVersion(const QJsonValue &value, const QString &where)
{
    // A numeric version is a 16-bit word with major in the high byte and minor in the low byte:
    // 263 (0x0107) gives 1.7.0.
    if (value.isDouble()) {
        const int word = readInteger(value, where, 0, 0xFFFF);
        return {word >> 8, word & 0xFF, 0};
    }
    const QStringList parts = value.toString().split(QLatin1Char('.'));
    // A non-string yields an empty text, a single part, and is refused. "6.02" gives 6.2 and
    // "1.2.3" gives beta 3.
    if (!value.isString() || parts.size() < 2 || parts.size() > 3)
        badScenario(QStringLiteral("%1: a version such as \"1.7\" or \"6.02\" is expected").arg(where));
    VersionParts v;
    int *fields[] = {&v.major, &v.minor, &v.beta};
    for (int i = 0; i < parts.size(); ++i) {
        bool ok = false;
        *fields[i] = parts[i].toInt(&ok);
        if (!ok || *fields[i] < 0 || *fields[i] > 255)
            badScenario(QStringLiteral("%1: \"%2\" is not a version").arg(where, value.toString()));
    }
    return v;
}

QJsonArray readArray(const QJsonValue &value, const QString &where)
{
    if (!value.isArray())
        badScenario(QStringLiteral("%1: an array is expected").arg(where));
    return value.toArray();
}

QJsonObject readObject(const QJsonValue &value, const QString &where)
{
    if (!value.isObject())
        badScenario(QStringLiteral("%1: an object is expected").arg(where));
    return value.toObject();
}

// Each table is built once on first use and returned by reference; its texts are the values
// scenario files use.
const std::vector<std::pair<QString, ModemModuleMode>> &modemModuleModeNames()
{
    static const std::vector<std::pair<QString, ModemModuleMode>> names{
        {"present", ModemModuleMode::Present},
        {"absent", ModemModuleMode::Absent},
        {"refuses-passthrough", ModemModuleMode::RefusesPassthrough},
        {"silent-to-version", ModemModuleMode::SilentToVersion},
    };
    return names;
}

const std::vector<std::pair<QString, FarSide>> &farSideNames()
{
    static const std::vector<std::pair<QString, FarSide>> names{
        {"serial-transceiver", FarSide::SerialTransceiver},
        {"modem", FarSide::Modem},
        {"usb-lumen3", FarSide::UsbLumen3},
    };
    return names;
}

const std::vector<std::pair<QString, TransceiverMode>> &transceiverModeNames()
{
    static const std::vector<std::pair<QString, TransceiverMode>> names{
        {"absent", TransceiverMode::Absent},
        {"present", TransceiverMode::Present},
        {"passthrough", TransceiverMode::AlreadyPassthrough},
        {"refuses", TransceiverMode::RefusesPassthrough},
    };
    return names;
}

const std::vector<std::pair<QString, IdentifySilence>> &identifySilenceNames()
{
    static const std::vector<std::pair<QString, IdentifySilence>> names{
        {"never", IdentifySilence::Never},
        {"always", IdentifySilence::Always},
        {"after-jump", IdentifySilence::AfterJump},
    };
    return names;
}

const std::vector<std::pair<QString, FaultAction>> &faultActionNames()
{
    static const std::vector<std::pair<QString, FaultAction>> names{
        {"drop", FaultAction::Drop},     {"corrupt", FaultAction::Corrupt}, {"nak", FaultAction::Nak},
        {"refuse", FaultAction::Refuse}, {"busy", FaultAction::Busy},       {"delay", FaultAction::Delay},
    };
    return names;
}

namespace {

template <class E> QString nameIn(const std::vector<std::pair<QString, E>> &names, E value)
{
    // The first pair with a matching value gives its name; an unlisted value gives an empty
    // string.
    for (const auto &[name, v] : names)
        if (v == value)
            return name;
    return {};
}

// A default as the tables show it: the JSON text in code marks.
QString jsonText(const QJsonValue &value)
{
    if (value.isUndefined())
        return QStringLiteral("—");
    // A scalar cannot be a document on its own, so it is wrapped in a one-element array and the
    // brackets are cut off: 2.5 becomes "[2.5]", then `2.5`.
    const QByteArray inArray = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QStringLiteral("`%1`").arg(QString::fromUtf8(inArray.mid(1, inArray.size() - 2)));
}

template <class Spec> QString keyTable(const QString &title, const KeySet<Spec> &set)
{
    // Pipes are escaped so a value cannot split a Markdown cell.
    auto cell = [](QString text) { return text.replace(QLatin1Char('|'), QLatin1String("\\|")); };
    QString table = title + QStringLiteral(":\n\n| Key | Values | Default | Meaning |\n|---|---|---|---|\n");
    // A default-constructed spec supplies the defaults shown.
    const Spec defaults{};
    for (const ScenarioKey<Spec> &k : set.keys) {
        // The default column shows "required" first, else an explicit default text, else the
        // default value as JSON.
        const QString byDefault = k.required                 ? QStringLiteral("required")
                                  : !k.defaultText.isEmpty() ? k.defaultText
                                                             : jsonText(k.show(defaults));
        table += QStringLiteral("| `%1` | %2 | %3 | %4 |\n").arg(k.name, cell(k.values), cell(byDefault), cell(k.help));
    }
    return table;
}

} // namespace

QString farSideName(FarSide farSide)
{
    return nameIn(farSideNames(), farSide);
}

QString transceiverModeName(TransceiverMode mode)
{
    return nameIn(transceiverModeNames(), mode);
}

QString faultActionName(FaultAction action)
{
    return nameIn(faultActionNames(), action);
}

std::optional<Scenario> scenarioFromJsonObject(const QJsonObject &o, QString *error)
{
    try {
        // Errors inside readKeys surface as BadScenario; here they become nullopt and an optional
        // message.
        return readKeys(scenarioKeys(), o, QStringLiteral("scenario"), QString());
    } catch (const BadScenario &e) {
        if (error)
            *error = QString::fromStdString(e.what());
        return std::nullopt;
    }
}

std::optional<Scenario> scenarioByNameOrFile(const QString &which, bool *unreadable, QString *error)
{
    *unreadable = false;
    // A built-in name wins over a file with the same name.
    std::optional<Scenario> scenario = builtinScenario(which);
    if (scenario)
        return scenario;
    QFile file(which);
    // An unopenable file sets unreadable and leaves error untouched.
    if (!file.open(QIODevice::ReadOnly)) {
        *unreadable = true;
        return std::nullopt;
    }
    // A scenario is a few kilobytes; a huge file is not one and is read only this far.
    scenario = scenarioFromJson(file.read(qint64(4) * 1024 * 1024), error);
    if (scenario && scenario->name.isEmpty())
        scenario->name = QFileInfo(which).completeBaseName();
    return scenario;
}

std::optional<Scenario> scenarioFromJson(const QByteArray &json, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        if (error)
            *error = doc.isNull() ? QStringLiteral("not valid JSON: %1 at offset %2")
                                        .arg(parseError.errorString())
                                        .arg(parseError.offset)
                                  : QStringLiteral("a JSON object is expected");
        return std::nullopt;
    }
    return scenarioFromJsonObject(doc.object(), error);
}

QJsonObject scenarioToJson(const Scenario &s)
{
    // Written through the same key sets used for reading, so each key declared there is written
    // back.
    return writeKeys(scenarioKeys(), s);
}

QString scenarioKeyTables()
{
    // Sections come in this fixed order, separated by blank lines.
    return keyTable(QStringLiteral("Top level"), scenarioKeys()) + QLatin1Char('\n') +
           keyTable(QStringLiteral("`transceiver`"), transceiverKeys()) + QLatin1Char('\n') +
           keyTable(QStringLiteral("`modem`"), modemKeys()) + QLatin1Char('\n') +
           keyTable(QStringLiteral("`modem.numbers[]`"), modemNumberKeys()) + QLatin1Char('\n') +
           keyTable(QStringLiteral("`usb`"), usbKeys()) + QLatin1Char('\n') +
           keyTable(QStringLiteral("`nodes[]`"), nodeKeys()) + QLatin1Char('\n') +
           keyTable(QStringLiteral("`faults[]`"), faultKeys());
}

} // namespace orbix::sim
