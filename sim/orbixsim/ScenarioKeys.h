#pragma once

// The keys of a scenario file, each declared once (ScenarioKeys.cpp): its name, the member it
// fills, the values it takes, its default and its help line. Reading a file, writing one,
// checking it and the key tables of sim/README.md (`orbix-sim --keys`) all come from those
// declarations, so a key cannot be read but not written, or documented with a stale default.

#include "orbixsim/Scenario.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace orbix::sim {

// A scenario file that cannot be read; what() says where and why.
struct BadScenario : std::runtime_error {
    using std::runtime_error::runtime_error;
};
[[noreturn]] void badScenario(const QString &what);

// Readers of one JSON value; `where` names it in the error ("nodes[0].number").
int readInteger(const QJsonValue &value, const QString &where, int low, int high);
double readSeconds(const QJsonValue &value, const QString &where);
bool readFlag(const QJsonValue &value, const QString &where);
QString readText(const QJsonValue &value, const QString &where);
struct VersionParts {
    int major = 0, minor = 0, beta = 0;
};
// "6.02", "3.7" or "6.02.1": major, minor and an optional beta; a plain number is a version word.
VersionParts readVersion(const QJsonValue &value, const QString &where);
QJsonArray readArray(const QJsonValue &value, const QString &where);
QJsonObject readObject(const QJsonValue &value, const QString &where);

// One key of a scenario object of type Spec.
template <class Spec> struct ScenarioKey {
    using Reader = std::function<void(Spec &, const QJsonValue &, const QString &where)>;
    using Writer = std::function<QJsonValue(const Spec &)>;
    ScenarioKey(QString keyName, QString keyValues, QString keyHelp, Reader reader, Writer writer)
        : name(std::move(keyName)), values(std::move(keyValues)), help(std::move(keyHelp)), read(std::move(reader)),
          write(writer), show(writer)
    {
    }

    QString name;
    QString values; // what it takes, as the README says it
    QString help;
    Reader read;
    Writer write;        // an undefined value leaves the key out
    Writer show;         // the value whether written or not, for the default column
    QString defaultText; // the default column; empty: `show` of a default-made Spec
    bool required = false;
    bool trigger = false; // exactly one key marked so must be given

    ScenarioKey mandatory() const
    {
        ScenarioKey k = *this;
        k.required = true;
        return k;
    }
    ScenarioKey asTrigger() const
    {
        ScenarioKey k = *this;
        k.trigger = true;
        return k;
    }
    ScenarioKey byDefault(const QString &text) const
    {
        ScenarioKey k = *this;
        k.defaultText = text;
        return k;
    }
    // Written only when `when` holds; otherwise the reader's default stands.
    ScenarioKey writtenWhen(std::function<bool(const Spec &)> when) const
    {
        ScenarioKey k = *this;
        k.write = [w = write, when = std::move(when)](const Spec &s) {
            return when(s) ? w(s) : QJsonValue(QJsonValue::Undefined);
        };
        return k;
    }
};

// The keys of one kind of object, and the rules between them, checked once all are read.
template <class Spec> struct KeySet {
    using Check = std::function<void(const Spec &, const QString &where)>;
    KeySet(std::vector<ScenarioKey<Spec>> all, Check rules = {}) : keys(std::move(all)), check(std::move(rules)) {}

    std::vector<ScenarioKey<Spec>> keys;
    Check check;
};

const KeySet<Scenario> &scenarioKeys();
const KeySet<TransceiverSpec> &transceiverKeys();
const KeySet<ModemSpec> &modemKeys();
const KeySet<ModemNumber> &modemNumberKeys();
const KeySet<UsbSpec> &usbKeys();
const KeySet<NodeSpec> &nodeKeys();
const KeySet<FaultSpec> &faultKeys();

// Makers of the usual kinds of key.
namespace key {

template <class S> ScenarioKey<S> flag(const char *name, bool S::*member, const char *help)
{
    return {name, QStringLiteral("true, false"), help,
            [member](S &s, const QJsonValue &v, const QString &where) { s.*member = readFlag(v, where); },
            [member](const S &s) { return QJsonValue(s.*member); }};
}

template <class S> ScenarioKey<S> integer(const char *name, int S::*member, int low, int high, const char *help)
{
    return {name, QStringLiteral("%1..%2").arg(low).arg(high), help,
            [member, low, high](S &s, const QJsonValue &v, const QString &where) {
                s.*member = readInteger(v, where, low, high);
            },
            [member](const S &s) { return QJsonValue(s.*member); }};
}

// An integer that may be left out: -1 stands for "not given" and is not written.
template <class S>
ScenarioKey<S> optionalInteger(const char *name, int S::*member, int low, int high, const char *absent,
                               const char *help)
{
    return integer(name, member, low, high, help)
        .writtenWhen([member](const S &s) { return s.*member >= 0; })
        .byDefault(QString::fromUtf8(absent));
}

template <class S> ScenarioKey<S> seconds(const char *name, double S::*member, const char *help)
{
    return {name, QStringLiteral("seconds, 0..3600"), help,
            [member](S &s, const QJsonValue &v, const QString &where) { s.*member = readSeconds(v, where); },
            [member](const S &s) { return QJsonValue(s.*member); }};
}

template <class S> ScenarioKey<S> text(const char *name, QString S::*member, const char *help)
{
    return {name, QStringLiteral("text"), help,
            [member](S &s, const QJsonValue &v, const QString &where) { s.*member = readText(v, where); },
            [member](const S &s) { return QJsonValue(s.*member); }};
}

template <class S>
ScenarioKey<S> integerList(const char *name, std::vector<int> S::*member, int low, int high, const char *help)
{
    return {name, QStringLiteral("list of %1..%2").arg(low).arg(high), help,
            [member, low, high](S &s, const QJsonValue &v, const QString &where) {
                for (const QJsonValue &item : readArray(v, where))
                    (s.*member).push_back(readInteger(item, where, low, high));
            },
            [member](const S &s) {
                QJsonArray a;
                for (int i : s.*member)
                    a.append(i);
                return QJsonValue(a);
            }};
}

// `expected` says what the texts look like, for the error.
template <class S>
ScenarioKey<S> textList(const char *name, std::vector<QString> S::*member, const char *expected, const char *help)
{
    return {name, QStringLiteral("list of texts"), help,
            [member, expected](S &s, const QJsonValue &v, const QString &where) {
                for (const QJsonValue &item : readArray(v, where)) {
                    if (!item.isString())
                        badScenario(QStringLiteral("%1: %2 are expected").arg(where, QString::fromUtf8(expected)));
                    (s.*member).push_back(item.toString());
                }
            },
            [member](const S &s) {
                QJsonArray a;
                for (const QString &t : s.*member)
                    a.append(t);
                return QJsonValue(a);
            }};
}

// One of a few names, each standing for a value of E.
template <class S, class E>
ScenarioKey<S> choice(const char *name, E S::*member, std::vector<std::pair<QString, E>> names, const char *help)
{
    QStringList all;
    for (const auto &n : names)
        all << n.first;
    const QString list = all.join(QStringLiteral(", "));
    return {name, list, help,
            [member, names, list](S &s, const QJsonValue &v, const QString &where) {
                const QString text = v.toString();
                for (const auto &[word, value] : names)
                    if (text == word) {
                        s.*member = value;
                        return;
                    }
                badScenario(QStringLiteral("%1: \"%2\" is not one of %3").arg(where, text, list));
            },
            [member, names](const S &s) {
                for (const auto &[word, value] : names)
                    if (value == s.*member)
                        return QJsonValue(word);
                return QJsonValue(QJsonValue::Undefined);
            }};
}

// A version kept as major and minor: "2.1".
template <class S> ScenarioKey<S> version(const char *name, int S::*major, int S::*minor, const char *help)
{
    return {name, QStringLiteral("version"), help,
            [major, minor](S &s, const QJsonValue &v, const QString &where) {
                const VersionParts p = readVersion(v, where);
                s.*major = p.major;
                s.*minor = p.minor;
            },
            [major, minor](const S &s) { return QJsonValue(QStringLiteral("%1.%2").arg(s.*major).arg(s.*minor)); }};
}

// A version with a beta number, minor in two digits: "6.02.1".
template <class S>
ScenarioKey<S> versionWithBeta(const char *name, int S::*major, int S::*minor, int S::*beta, const char *help)
{
    return {name, QStringLiteral("version"), help,
            [major, minor, beta](S &s, const QJsonValue &v, const QString &where) {
                const VersionParts p = readVersion(v, where);
                s.*major = p.major;
                s.*minor = p.minor;
                s.*beta = p.beta;
            },
            [major, minor, beta](const S &s) {
                return QJsonValue(
                    QStringLiteral("%1.%2.%3").arg(s.*major).arg(s.*minor, 2, 10, QLatin1Char('0')).arg(s.*beta));
            }};
}

// A version kept as one word, major in the high byte: "3.2" is 0x0302.
template <class S> ScenarioKey<S> versionWord(const char *name, int S::*word, const char *help)
{
    return {name, QStringLiteral("version"), help,
            [word](S &s, const QJsonValue &v, const QString &where) {
                const VersionParts p = readVersion(v, where);
                s.*word = p.major * 256 + p.minor;
            },
            [word](const S &s) { return QJsonValue(QStringLiteral("%1.%2").arg(s.*word >> 8).arg(s.*word & 0xFF)); }};
}

} // namespace key

// Reads an object of the set's kind over a default-made one. Errors name unknown keys with
// `where` ("nodes[0]") and values with `prefix` + key ("nodes[0].number").
template <class Spec>
Spec readKeys(const KeySet<Spec> &set, const QJsonObject &object, const QString &where, const QString &prefix)
{
    auto declared = [&](const QString &name) {
        for (const ScenarioKey<Spec> &k : set.keys)
            if (k.name == name)
                return true;
        return false;
    };
    // A misspelt key would otherwise be ignored silently and the scenario would not do what
    // its author meant.
    for (auto it = object.begin(); it != object.end(); ++it)
        if (!declared(it.key()))
            badScenario(QStringLiteral("%1: unknown key \"%2\"").arg(where, it.key()));
    QStringList required, triggers;
    bool missing = false;
    int triggersGiven = 0;
    for (const ScenarioKey<Spec> &k : set.keys) {
        if (k.required) {
            required << QStringLiteral("\"%1\"").arg(k.name);
            missing = missing || !object.contains(k.name);
        }
        if (k.trigger) {
            triggers << k.name;
            triggersGiven += object.contains(k.name) ? 1 : 0;
        }
    }
    if (missing)
        badScenario(QStringLiteral("%1: %2 %3 required")
                        .arg(where,
                             required.size() > 1 ? required.mid(0, required.size() - 1).join(QStringLiteral(", ")) +
                                                       QStringLiteral(" and ") + required.last()
                                                 : required.value(0),
                             required.size() > 1 ? QStringLiteral("are") : QStringLiteral("is")));
    if (!triggers.isEmpty() && triggersGiven != 1)
        badScenario(
            QStringLiteral("%1: exactly one of %2 is expected").arg(where, triggers.join(QStringLiteral(", "))));
    Spec spec{};
    for (const ScenarioKey<Spec> &k : set.keys)
        if (object.contains(k.name))
            k.read(spec, object.value(k.name), prefix + k.name);
    if (set.check)
        set.check(spec, where);
    return spec;
}

template <class Spec> QJsonObject writeKeys(const KeySet<Spec> &set, const Spec &spec)
{
    QJsonObject object;
    for (const ScenarioKey<Spec> &k : set.keys) {
        const QJsonValue v = k.write(spec);
        if (!v.isUndefined())
            object.insert(k.name, v);
    }
    return object;
}

} // namespace orbix::sim
