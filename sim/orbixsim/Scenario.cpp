#include "orbixsim/Scenario.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <functional>
#include <stdexcept>

namespace orbix::sim {

namespace {

struct BadScenario : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const QString &what)
{
    throw BadScenario(what.toStdString());
}

void checkKeys(const QJsonObject &object, const QString &where, const QSet<QString> &allowed)
{
    // A misspelt key would otherwise be ignored silently and the scenario would not do what
    // its author meant.
    for (auto it = object.begin(); it != object.end(); ++it)
        if (!allowed.contains(it.key()))
            fail(QStringLiteral("%1: unknown key \"%2\"").arg(where, it.key()));
}

// Integers may be written as numbers or as texts such as "0x8000".
int toInt(const QJsonValue &value, const QString &where)
{
    if (value.isDouble()) {
        const double d = value.toDouble();
        if (d != double(qint64(d)) || d < -2147483648.0 || d > 4294967295.0)
            fail(QStringLiteral("%1: not an integer").arg(where));
        return int(qint64(d));
    }
    if (value.isString()) {
        bool ok = false;
        const qlonglong v = value.toString().trimmed().toLongLong(&ok, 0);
        if (!ok || v < -2147483648LL || v > 4294967295LL)
            fail(QStringLiteral("%1: \"%2\" is not an integer").arg(where, value.toString()));
        return int(v);
    }
    fail(QStringLiteral("%1: an integer is expected").arg(where));
}

int intIn(const QJsonValue &value, const QString &where, int low, int high)
{
    const int v = toInt(value, where);
    if (v < low || v > high)
        fail(QStringLiteral("%1: %2 is outside %3..%4").arg(where).arg(v).arg(low).arg(high));
    return v;
}

double toSeconds(const QJsonValue &value, const QString &where)
{
    if (!value.isDouble() || value.toDouble() < 0 || value.toDouble() > 3600)
        fail(QStringLiteral("%1: seconds between 0 and 3600 are expected").arg(where));
    return value.toDouble();
}

bool toBool(const QJsonValue &value, const QString &where)
{
    if (!value.isBool())
        fail(QStringLiteral("%1: true or false is expected").arg(where));
    return value.toBool();
}

// "6.02", "3.7" or "6.02.1": major, minor and an optional beta; a plain number is a version word.
struct Version {
    int major = 0, minor = 0, beta = 0;
};
Version toVersion(const QJsonValue &value, const QString &where)
{
    if (value.isDouble()) {
        const int word = intIn(value, where, 0, 0xFFFF);
        return {word >> 8, word & 0xFF, 0};
    }
    const QStringList parts = value.toString().split(QLatin1Char('.'));
    if (!value.isString() || parts.size() < 2 || parts.size() > 3)
        fail(QStringLiteral("%1: a version such as \"1.7\" or \"6.02\" is expected").arg(where));
    Version v;
    int *fields[] = {&v.major, &v.minor, &v.beta};
    for (int i = 0; i < parts.size(); ++i) {
        bool ok = false;
        *fields[i] = parts[i].toInt(&ok);
        if (!ok || *fields[i] < 0 || *fields[i] > 255)
            fail(QStringLiteral("%1: \"%2\" is not a version").arg(where, value.toString()));
    }
    return v;
}

TransceiverMode toMode(const QString &text, const QString &where)
{
    static const std::pair<const char *, TransceiverMode> names[] = {
        {"absent", TransceiverMode::Absent},
        {"present", TransceiverMode::Present},
        {"passthrough", TransceiverMode::AlreadyPassthrough},
        {"refuses", TransceiverMode::RefusesPassthrough},
    };
    for (const auto &[name, mode] : names)
        if (text == QLatin1String(name))
            return mode;
    fail(QStringLiteral("%1: \"%2\" is not one of absent, present, passthrough, refuses").arg(where, text));
}

FaultAction toAction(const QString &text, const QString &where)
{
    for (FaultAction a : {FaultAction::Drop, FaultAction::Corrupt, FaultAction::Nak, FaultAction::Refuse,
                          FaultAction::Busy, FaultAction::Delay})
        if (text == faultActionName(a))
            return a;
    fail(QStringLiteral("%1: \"%2\" is not one of drop, corrupt, nak, refuse, busy, delay").arg(where, text));
}

TransceiverSpec readTransceiver(const QJsonObject &o)
{
    const QString w = QStringLiteral("transceiver");
    checkKeys(o, w, {"mode", "maxBaudCode", "version", "date", "confirmAtNewSpeed"});
    TransceiverSpec t;
    if (o.contains("mode"))
        t.mode = toMode(o["mode"].toString(), w + ".mode");
    if (o.contains("maxBaudCode"))
        t.maxBaudCode = intIn(o["maxBaudCode"], w + ".maxBaudCode", 1, 2);
    if (o.contains("version")) {
        const Version v = toVersion(o["version"], w + ".version");
        t.versionMajor = v.major;
        t.versionMinor = v.minor;
    }
    if (o.contains("date")) {
        const QJsonArray d = o["date"].toArray();
        if (d.size() != 3)
            fail(w + QStringLiteral(".date: [month, day, year byte] is expected"));
        t.month = intIn(d[0], w + ".date", 0, 255);
        t.day = intIn(d[1], w + ".date", 0, 255);
        t.year = intIn(d[2], w + ".date", 0, 255);
    }
    if (o.contains("confirmAtNewSpeed"))
        t.confirmAtNewSpeed = toBool(o["confirmAtNewSpeed"], w + ".confirmAtNewSpeed");
    return t;
}

NodeSpec readNode(const QJsonObject &o, int index)
{
    const QString w = QStringLiteral("nodes[%1]").arg(index);
    checkKeys(o, w,
              {"number",
               "type",
               "live",
               "os",
               "osValid",
               "hardwareRevision",
               "quillonVersion",
               "regionCompatible",
               "protocolRevision",
               "safeMode",
               "maxBaudCode",
               "oldBaudReply",
               "replies12345",
               "nodeTypeReplyZero",
               "supportsClock",
               "supportsStartupSets",
               "supportsParameters",
               "startupSetCount",
               "startupAddress",
               "confirmsInvalidate",
               "refusesInvalidate",
               "refusesMount",
               "refusedParameters",
               "refusedRegions",
               "bootDelay",
               "regionBusySeconds",
               "finalBusySeconds",
               "readyRepeats",
               "numberAfterDownload"});
    NodeSpec n;
    if (!o.contains("number") || !o.contains("type"))
        fail(w + QStringLiteral(": \"number\" and \"type\" are required"));
    n.number = intIn(o["number"], w + ".number", 1, 127);
    n.nodeType = intIn(o["type"], w + ".type", 0, 253);
    auto flag = [&](const char *key, bool &field) {
        if (o.contains(key))
            field = toBool(o[key], w + "." + key);
    };
    auto integer = [&](const char *key, int &field, int low, int high) {
        if (o.contains(key))
            field = intIn(o[key], w + "." + key, low, high);
    };
    auto seconds = [&](const char *key, double &field) {
        if (o.contains(key))
            field = toSeconds(o[key], w + "." + key);
    };
    flag("live", n.live);
    flag("osValid", n.osValid);
    if (o.contains("os")) {
        const Version v = toVersion(o["os"], w + ".os");
        n.osMajor = v.major;
        n.osMinor = v.minor;
        n.osBeta = v.beta;
    }
    integer("hardwareRevision", n.hardwareRevision, 0, 0xFFFF);
    if (o.contains("quillonVersion")) {
        const Version v = toVersion(o["quillonVersion"], w + ".quillonVersion");
        n.quillonVersion = v.major * 256 + v.minor;
    }
    flag("regionCompatible", n.regionCompatible);
    integer("protocolRevision", n.protocolRevision, 0, 0xFFFF);
    integer("safeMode", n.safeMode, 0, 0xFFFF);
    integer("maxBaudCode", n.maxBaudCode, 1, 5);
    flag("oldBaudReply", n.oldBaudReply);
    flag("replies12345", n.replies12345);
    flag("nodeTypeReplyZero", n.nodeTypeReplyZero);
    flag("supportsClock", n.supportsClock);
    flag("supportsStartupSets", n.supportsStartupSets);
    flag("supportsParameters", n.supportsParameters);
    integer("startupSetCount", n.startupSetCount, 0, 0xFFFF);
    integer("startupAddress", n.startupAddress, 0, 0xFFFF);
    flag("confirmsInvalidate", n.confirmsInvalidate);
    flag("refusesInvalidate", n.refusesInvalidate);
    flag("refusesMount", n.refusesMount);
    if (o.contains("refusedParameters"))
        for (const QJsonValue &v : o["refusedParameters"].toArray())
            n.refusedParameters.push_back(intIn(v, w + ".refusedParameters", 0, 6));
    if (o.contains("refusedRegions"))
        for (const QJsonValue &v : o["refusedRegions"].toArray()) {
            if (!v.isString())
                fail(w + QStringLiteral(".refusedRegions: texts such as \"0.0\" or \"0x8000\" are expected"));
            n.refusedRegions.push_back(v.toString());
        }
    seconds("bootDelay", n.bootDelay);
    seconds("regionBusySeconds", n.regionBusySeconds);
    seconds("finalBusySeconds", n.finalBusySeconds);
    integer("readyRepeats", n.readyRepeats, 0, 16);
    integer("numberAfterDownload", n.numberAfterDownload, -1, 127);
    return n;
}

FaultSpec readFault(const QJsonObject &o, int index)
{
    const QString w = QStringLiteral("faults[%1]").arg(index);
    checkKeys(o, w,
              {"node", "replyByte", "message", "command", "sub", "handshake", "frame", "action", "count", "skip",
               "seconds", "data"});
    FaultSpec f;
    if (o.contains("node"))
        f.node = intIn(o["node"], w + ".node", 1, 127);
    int triggers = 0;
    auto trigger = [&](const char *key, int &field, int high) {
        if (o.contains(key)) {
            field = intIn(o[key], w + "." + key, 0, high);
            ++triggers;
        }
    };
    trigger("replyByte", f.replyByte, 255);
    trigger("message", f.message, 1023);
    trigger("command", f.command, 255);
    trigger("handshake", f.handshake, 255);
    if (triggers != 1)
        fail(w + QStringLiteral(": exactly one of replyByte, message, command, handshake is expected"));
    if (o.contains("sub"))
        f.subField = intIn(o["sub"], w + ".sub", 0, 7);
    if (o.contains("frame"))
        f.frame = intIn(o["frame"], w + ".frame", 0, 0xFFFFFF);
    if (!o.contains("action"))
        fail(w + QStringLiteral(": \"action\" is required"));
    f.action = toAction(o["action"].toString(), w + ".action");
    if (f.action == FaultAction::Nak && f.replyByte != 150)
        fail(w + QStringLiteral(": \"nak\" applies to replyByte 150"));
    if (o.contains("count"))
        f.count = intIn(o["count"], w + ".count", -1, 1000000);
    if (o.contains("skip"))
        f.skip = intIn(o["skip"], w + ".skip", 0, 1000000);
    if (o.contains("seconds"))
        f.seconds = toSeconds(o["seconds"], w + ".seconds");
    if (o.contains("data"))
        f.data = intIn(o["data"], w + ".data", 0, 0xFFFF);
    return f;
}

} // namespace

QString transceiverModeName(TransceiverMode mode)
{
    switch (mode) {
    case TransceiverMode::Absent: return QStringLiteral("absent");
    case TransceiverMode::Present: return QStringLiteral("present");
    case TransceiverMode::AlreadyPassthrough: return QStringLiteral("passthrough");
    case TransceiverMode::RefusesPassthrough: return QStringLiteral("refuses");
    }
    return {};
}

QString faultActionName(FaultAction action)
{
    switch (action) {
    case FaultAction::Drop: return QStringLiteral("drop");
    case FaultAction::Corrupt: return QStringLiteral("corrupt");
    case FaultAction::Nak: return QStringLiteral("nak");
    case FaultAction::Refuse: return QStringLiteral("refuse");
    case FaultAction::Busy: return QStringLiteral("busy");
    case FaultAction::Delay: return QStringLiteral("delay");
    }
    return {};
}

std::optional<Scenario> scenarioFromJsonObject(const QJsonObject &o, QString *error)
{
    try {
        checkKeys(o, QStringLiteral("scenario"),
                  {"name", "description", "transceiver", "nodes", "faults", "replyDelay", "endQuietSeconds"});
        Scenario s;
        s.name = o["name"].toString();
        s.description = o["description"].toString();
        if (o.contains("transceiver")) {
            if (!o["transceiver"].isObject())
                fail(QStringLiteral("transceiver: an object is expected"));
            s.transceiver = readTransceiver(o["transceiver"].toObject());
        }
        if (o.contains("nodes") && !o["nodes"].isArray())
            fail(QStringLiteral("nodes: an array is expected"));
        const QJsonArray nodes = o["nodes"].toArray();
        for (int i = 0; i < nodes.size(); ++i) {
            if (!nodes[i].isObject())
                fail(QStringLiteral("nodes[%1]: an object is expected").arg(i));
            s.nodes.push_back(readNode(nodes[i].toObject(), i));
        }
        if (o.contains("faults") && !o["faults"].isArray())
            fail(QStringLiteral("faults: an array is expected"));
        const QJsonArray faults = o["faults"].toArray();
        for (int i = 0; i < faults.size(); ++i) {
            if (!faults[i].isObject())
                fail(QStringLiteral("faults[%1]: an object is expected").arg(i));
            s.faults.push_back(readFault(faults[i].toObject(), i));
        }
        if (o.contains("replyDelay"))
            s.replyDelay = toSeconds(o["replyDelay"], QStringLiteral("replyDelay"));
        if (o.contains("endQuietSeconds"))
            s.endQuietSeconds = toSeconds(o["endQuietSeconds"], QStringLiteral("endQuietSeconds"));
        return s;
    } catch (const BadScenario &e) {
        if (error)
            *error = QString::fromStdString(e.what());
        return std::nullopt;
    }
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
    auto version = [](int major, int minor) { return QStringLiteral("%1.%2").arg(major).arg(minor); };
    QJsonObject t{{"mode", transceiverModeName(s.transceiver.mode)},
                  {"maxBaudCode", s.transceiver.maxBaudCode},
                  {"version", version(s.transceiver.versionMajor, s.transceiver.versionMinor)},
                  {"date", QJsonArray{s.transceiver.month, s.transceiver.day, s.transceiver.year}},
                  {"confirmAtNewSpeed", s.transceiver.confirmAtNewSpeed}};
    QJsonArray nodes;
    for (const NodeSpec &n : s.nodes) {
        QJsonArray params, regions;
        for (int p : n.refusedParameters)
            params.append(p);
        for (const QString &r : n.refusedRegions)
            regions.append(r);
        nodes.append(QJsonObject{
            {"number", n.number},
            {"type", n.nodeType},
            {"live", n.live},
            {"os", QStringLiteral("%1.%2.%3").arg(n.osMajor).arg(n.osMinor, 2, 10, QLatin1Char('0')).arg(n.osBeta)},
            {"osValid", n.osValid},
            {"hardwareRevision", n.hardwareRevision},
            {"quillonVersion", version(n.quillonVersion >> 8, n.quillonVersion & 0xFF)},
            {"regionCompatible", n.regionCompatible},
            {"protocolRevision", n.protocolRevision},
            {"safeMode", n.safeMode},
            {"maxBaudCode", n.maxBaudCode},
            {"oldBaudReply", n.oldBaudReply},
            {"replies12345", n.replies12345},
            {"nodeTypeReplyZero", n.nodeTypeReplyZero},
            {"supportsClock", n.supportsClock},
            {"supportsStartupSets", n.supportsStartupSets},
            {"supportsParameters", n.supportsParameters},
            {"startupSetCount", n.startupSetCount},
            {"startupAddress", n.startupAddress},
            {"confirmsInvalidate", n.confirmsInvalidate},
            {"refusesInvalidate", n.refusesInvalidate},
            {"refusesMount", n.refusesMount},
            {"refusedParameters", params},
            {"refusedRegions", regions},
            {"regionBusySeconds", n.regionBusySeconds},
            {"finalBusySeconds", n.finalBusySeconds},
            {"readyRepeats", n.readyRepeats},
            {"numberAfterDownload", n.numberAfterDownload},
        });
        if (n.bootDelay >= 0) {
            QJsonObject last = nodes.last().toObject();
            last["bootDelay"] = n.bootDelay;
            nodes.replace(nodes.size() - 1, last);
        }
    }
    QJsonArray faults;
    for (const FaultSpec &f : s.faults) {
        QJsonObject o{{"action", faultActionName(f.action)}, {"count", f.count}, {"skip", f.skip}};
        if (f.node >= 0)
            o["node"] = f.node;
        if (f.replyByte >= 0)
            o["replyByte"] = f.replyByte;
        if (f.message >= 0)
            o["message"] = f.message;
        if (f.command >= 0)
            o["command"] = f.command;
        if (f.subField >= 0)
            o["sub"] = f.subField;
        if (f.handshake >= 0)
            o["handshake"] = f.handshake;
        if (f.frame >= 0)
            o["frame"] = f.frame;
        if (f.seconds > 0)
            o["seconds"] = f.seconds;
        if (f.action == FaultAction::Refuse)
            o["data"] = f.data;
        faults.append(o);
    }
    return QJsonObject{{"name", s.name},
                       {"description", s.description},
                       {"transceiver", t},
                       {"nodes", nodes},
                       {"faults", faults},
                       {"replyDelay", s.replyDelay},
                       {"endQuietSeconds", s.endQuietSeconds}};
}

} // namespace orbix::sim
