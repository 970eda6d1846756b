// Every key of a scenario file, declared once. A new key is one line here (and its member in
// Scenario.h); sim/README.md's tables are then brought in step with `orbix-sim --keys`, which a
// test checks.
#include "orbixsim/ScenarioKeys.h"

namespace orbix::sim {

namespace {

// [month, day, year byte], as the Serial Transceiver answers 0x98.
ScenarioKey<TransceiverSpec> dateKey()
{
    using T = TransceiverSpec;
    // The date key is built by hand because none of the key makers reads three separate integers
    // from one array. The values text and help given here fill this key's row in the key table,
    // like any other key.
    return {"date", "[month, day, year byte]", "the three bytes of the 0x98 answer (year byte 4: 2004)",
            [](T &t, const QJsonValue &v, const QString &where) {
                // A value that is not an array converts to an empty array. Either test then
                // reaches badScenario, which does not return, so d[0], d[1] and d[2] are only
                // indexed when exactly three elements exist.
                const QJsonArray d = v.toArray();
                // The isArray test lets the error name `where` even for a non-array that would
                // also fail the size test.
                if (!v.isArray() || d.size() != 3)
                    badScenario(where + QStringLiteral(": [month, day, year byte] is expected"));
                // Each byte gets the same 0..255 range and the same `where`, so an error does not
                // say which of the three elements is wrong.
                t.month = readInteger(d[0], where, 0, 255);
                t.day = readInteger(d[1], where, 0, 255);
                t.year = readInteger(d[2], where, 0, 255);
            },
            [](const T &t) {
                // The writer mirrors the reader: three integers in the order month, day, year. A
                // file written here reads back to the same TransceiverSpec.
                return QJsonValue(QJsonArray{t.month, t.day, t.year});
            }};
}

// Writes each spec as one object, in the vector's order. Keys whose writer yields Undefined are
// dropped per object by writeKeys. An empty vector gives an empty array.
template <class Spec> QJsonArray writeAll(const KeySet<Spec> &set, const std::vector<Spec> &all)
{
    // The array is built locally and returned, so the specs themselves are only read.
    QJsonArray a;
    // Each element goes through the same KeySet, so every object in the list has the same shape.
    for (const Spec &s : all)
        a.append(writeKeys(set, s));
    // The caller wraps this array in a QJsonValue for its key's writer.
    return a;
}

// Reads a list key into `into`, one readKeys call per element. It appends and does not clear
// `into`, so any elements already there stay in front of the file's.
template <class Spec>
void readAll(const KeySet<Spec> &set, const QJsonValue &v, const QString &where, std::vector<Spec> &into)
{
    // readArray is given the key's own `where` ("nodes"), so an error about the list as a whole
    // names the key rather than an element.
    const QJsonArray a = readArray(v, where);
    // The index is the element's 0-based position in the file, which is how errors name it.
    for (int i = 0; i < a.size(); ++i) {
        // For "nodes" and i = 2 this gives "nodes[2]". Errors about unknown or missing keys name
        // that, and, with the dot added as prefix, value errors name "nodes[2].number".
        const QString at = QStringLiteral("%1[%2]").arg(where).arg(i);
        // readObject rejects an element that is not an object before readKeys sees it. Each
        // element starts from a default-made Spec, so no element inherits values from the one
        // before.
        into.push_back(readKeys(set, readObject(a[i], at), at, at + QLatin1Char('.')));
    }
}

} // namespace

// The KeySet is a function-local static, built on the first call and kept for the program's life,
// so the returned reference stays valid. Its order is the order in which readKeys reads the keys
// and writeKeys writes them, whatever their order in the file.
const KeySet<Scenario> &scenarioKeys()
{
    using S = Scenario;
    // `farSide` precedes the nested objects, but none of these readers looks at another key's
    // value, so reading in declared order only fixes the output order.
    static const KeySet<S> set{{
        key::text("name", &S::name, "the scenario's name in the summary").byDefault("the file's name"),
        key::text("description", &S::description, "what the scenario holds, in a line"),
        key::choice("farSide", &S::farSide, farSideNames(),
                    "what sits between the program's port and the network: `serial-transceiver`, the Serial "
                    "Transceiver of `transceiver` (in any of its modes, `absent` included); `modem`, a dial-up "
                    "modem that calls the vehicle's modem module of `modem`; `usb-lumen3`, a Lumen III's own "
                    "USB interface (`usb`) in front of one node"),
        ScenarioKey<S>{"transceiver", "object", "the Serial Transceiver of `serial-transceiver` (keys below)",
                       [](S &s, const QJsonValue &v, const QString &where) {
                           // The nested object is read through transceiverKeys with this key's
                           // `where` ("transceiver"). Its own keys are then named
                           // "transceiver.mode" and so on. This key has no writtenWhen, so it is
                           // written whatever `farSide` is.
                           s.transceiver =
                               readKeys(transceiverKeys(), readObject(v, where), where, where + QLatin1Char('.'));
                       },
                       [](const S &s) { return QJsonValue(writeKeys(transceiverKeys(), s.transceiver)); }}
            .byDefault("a Serial Transceiver"),
        ScenarioKey<S>{"modem", "object", "the modem of `farSide` `modem` and the call it makes (keys below)",
                       [](S &s, const QJsonValue &v, const QString &where) {
                           // Only this nested object is written conditionally: the writtenWhen
                           // below keeps `modem` out of files whose `farSide` is not the modem.
                           // Reading such a file back leaves a default-made ModemSpec, which the
                           // default column describes.
                           s.modem = readKeys(modemKeys(), readObject(v, where), where, where + QLatin1Char('.'));
                       },
                       [](const S &s) { return QJsonValue(writeKeys(modemKeys(), s.modem)); }}
            .writtenWhen([](const S &s) { return s.farSide == FarSide::Modem; })
            .byDefault("a modem that reaches no number"),
        ScenarioKey<S>{"usb", "object", "the Lumen III USB interface of `usb-lumen3` (keys below)",
                       [](S &s, const QJsonValue &v, const QString &where) {
                           // Like `transceiver`, `usb` is always written, even when `farSide` does
                           // not use it.
                           s.usb = readKeys(usbKeys(), readObject(v, where), where, where + QLatin1Char('.'));
                       },
                       [](const S &s) { return QJsonValue(writeKeys(usbKeys(), s.usb)); }}
            .byDefault("in front of the first node"),
        ScenarioKey<S>{"nodes", "list of objects", "the nodes of the network (keys below)",
                       [](S &s, const QJsonValue &v, const QString &where) { readAll(nodeKeys(), v, where, s.nodes); },
                       [](const S &s) { return QJsonValue(writeAll(nodeKeys(), s.nodes)); }},
        ScenarioKey<S>{
            "faults", "list of objects", "misbehaviours on cue (keys below)",
            [](S &s, const QJsonValue &v, const QString &where) { readAll(faultKeys(), v, where, s.faults); },
            [](const S &s) { return QJsonValue(writeAll(faultKeys(), s.faults)); }},
        key::seconds("replyDelay", &S::replyDelay, "how long a device takes to react"),
        key::seconds("endQuietSeconds", &S::endQuietSeconds,
                     "a bootloader without region configuration ends the download when no new region follows a "
                     "region end within this time"),
        key::flag("silentUntilDownloadEnds", &S::silentUntilDownloadEnds,
                  "true: live nodes silenced by a download to 99 stay silent until a bootloader's download session "
                  "ends; false: they also speak again when the node at 99 is released or nothing was sent to 99 "
                  "for 10 s"),
    }};
    // The same KeySet serves reading, writing and the key table, so a key added to the list above
    // is handled by all three.
    return set;
}

// Gives the keys of the `transceiver` object, read by the reader of `transceiver` in scenarioKeys.
const KeySet<TransceiverSpec> &transceiverKeys()
{
    using T = TransceiverSpec;
    // dateKey() sits among the makers' keys as one more ScenarioKey<TransceiverSpec>, so order and
    // handling are the same for it.
    static const KeySet<T> set{{
        key::choice("mode", &T::mode, transceiverModeNames(),
                    "`present`: waits for the handshake; `absent`: the port reaches the network directly; "
                    "`passthrough`: left in passthrough, silent to the handshake; `refuses`: answers its ping "
                    "but never enters passthrough"),
        key::integer("maxBaudCode", &T::maxBaudCode, 1, 2,
                     "2: answers 0xA5 with 0xA7 (57,600 capable); 1: answers only 0x9E with 0x8A"),
        key::version("version", &T::versionMajor, &T::versionMinor, "the two bytes of the 0x96 answer"),
        dateKey(),
        key::flag("confirmAtNewSpeed", &T::confirmAtNewSpeed, "sends the unsolicited 0x80 after raising its speed"),
        key::flag("keepsSpeedUntilRecycled", &T::keepsSpeedUntilRecycled,
                  "true: a passthrough that no bootloader's download session ended keeps its speed until the "
                  "power is recycled (SIGUSR2); false: silent to a ping, it passes bytes at whatever speed the "
                  "program's port uses"),
    }};
    // Returned by reference to the static, like every KeySet getter in this file.
    return set;
}

// Gives the keys of the `modem` object.
const KeySet<ModemSpec> &modemKeys()
{
    using M = ModemSpec;
    // `numbers` nests a list through readAll and modemNumberKeys. `dropAfterBytes` and
    // `dropAfterSeconds` are both left out when negative: the first through optionalInteger, the
    // second through its own writtenWhen. Both then show "never" as their default.
    static const KeySet<M> set{{
        ScenarioKey<M>{
            "numbers", "list of objects", "numbers it reaches and how each call ends (keys below)",
            [](M &m, const QJsonValue &v, const QString &where) { readAll(modemNumberKeys(), v, where, m.numbers); },
            [](const M &m) { return QJsonValue(writeAll(modemNumberKeys(), m.numbers)); }},
        key::text("otherResult", &M::otherResult, "the final result line for a number not in `numbers`"),
        key::textList("intermediate", &M::intermediate, "texts such as \"RINGING\"",
                      "lines the modem sends before the final result (\"RINGING\", \"CARRIER 28800\")"),
        key::seconds("dialDelay", &M::dialDelay, "seconds from ATD to the final result"),
        key::text("identity", &M::identity, "the answer to ATI3"),
        key::choice("module", &M::module, modemModuleModeNames(),
                    "the vehicle's modem module: `present`; `absent` (nothing answers); `refuses-passthrough` "
                    "(no ACK to \"\\p\"); `silent-to-version` (no answer to \"\\v\")"),
        key::text("moduleVersion", &M::moduleVersion, "the module's answer to \"\\v\""),
        key::integer("lineRate", &M::lineRate, 300, 115200, "bits per second through the call"),
        key::optionalInteger("dropAfterBytes", &M::dropAfterBytes, 0, 100000000, "never",
                             "the carrier drops after this many data bytes from the program"),
        key::seconds("dropAfterSeconds", &M::dropAfterSeconds, "the carrier drops this long after connecting")
            .writtenWhen([](const M &m) { return m.dropAfterSeconds >= 0; })
            .byDefault("never"),
    }};
    // Shared by every read and write of a `modem` object.
    return set;
}

// Gives the keys of one element of `modem.numbers`.
const KeySet<ModemNumber> &modemNumberKeys()
{
    using N = ModemNumber;
    // `number` is mandatory, so readKeys rejects an element without it before any value is read.
    // `result` may be left out, leaving the default-made text.
    static const KeySet<N> set{{
        key::text("number", &N::number, "the digits dialled").mandatory(),
        key::text("result", &N::result,
                  "the final result line: \"CONNECT ...\" connects; \"BUSY\", \"NO CARRIER\", \"NO ANSWER\", "
                  "\"NO DIALTONE\", \"ERROR\" and any other text end the dial"),
    }};
    // Each `numbers` element is checked against this one set.
    return set;
}

// Gives the keys of the `usb` object.
const KeySet<UsbSpec> &usbKeys()
{
    using U = UsbSpec;
    // `node`, `refuseBlock` and `lateBlock` use -1 as "none" within plain integer ranges, not
    // optionalInteger. So they are always written, -1 included, and the file can give -1
    // explicitly.
    static const KeySet<U> set{{
        key::integer("node", &U::node, -1, 127, "the number of the node it belongs to; -1: the first node"),
        key::seconds("restartSeconds", &U::restartSeconds,
                     "after the node's jump to its bootloader the interface restarts: input is lost this long"),
        key::flag("recreateDevice", &U::recreateDevice,
                  "true: the device goes away while the interface restarts and is made again (a pseudo-terminal "
                  "at the same `--link` path)"),
        key::seconds("latency", &U::latency, "added to every transfer, as USB adds it"),
        key::choice("identifySilent", &U::identifySilent, identifySilenceNames(),
                    "when identity requests go unanswered: `never`, `always`, `after-jump`"),
        key::flag("refuseNetworkAccess", &U::refuseNetworkAccess, "true: a request for network access is refused"),
        key::integer("refuseBlock", &U::refuseBlock, -1, 1000000,
                     "this region block (0-based over the download) is refused; -1: none"),
        key::integer("refuseTimes", &U::refuseTimes, 1, 1000, "how many times `refuseBlock` is refused"),
        key::seconds("splitReplySeconds", &U::splitReplySeconds,
                     "above 0: every reply comes in two pieces this far apart"),
        key::integer("lateBlock", &U::lateBlock, -1, 1000000,
                     "the reply to this region block (0-based) comes only after `lateSeconds`; -1: none"),
        key::seconds("lateSeconds", &U::lateSeconds, "how late the reply to `lateBlock` comes"),
    }};
    // The same set reads the `usb` object and lists its keys.
    return set;
}

// Gives the keys of one element of `nodes`.
const KeySet<NodeSpec> &nodeKeys()
{
    using N = NodeSpec;
    // `number` and `type` are mandatory. `startupSetCountAfterMove` and `bootDelay` are written
    // only when non-negative. A negative value, which the 0-based range of the first cannot
    // produce from a file, stands for the "startupSetCount" and "by type" defaults shown in the
    // table.
    static const KeySet<N> set{{
        key::integer("number", &N::number, 1, 127, "the node's number").mandatory(),
        key::integer("type", &N::nodeType, 0, 253, "its node type").mandatory(),
        key::flag("live", &N::live, "false: invalidated, waiting in its bootloader at 99"),
        key::flag("osValid", &N::osValid, "false: no valid OS; its bootloader answers the OS query with 903"),
        key::versionWithBeta("os", &N::osMajor, &N::osMinor, &N::osBeta,
                             "the Node OS version, with an optional beta number (\"4.03.2\")"),
        key::integer("hardwareRevision", &N::hardwareRevision, 0, 0xFFFF, "the answer to 919"),
        key::versionWord("quillonVersion", &N::quillonVersion, "the bootloader version word (\"3.2\" is 0x0302)"),
        key::flag("regionCompatible", &N::regionCompatible,
                  "the bootloader takes region configuration (answers 914 itself; else message 0)"),
        key::integer("protocolRevision", &N::protocolRevision, 0, 0xFFFF,
                     "the answer to 240/1; 0: the first region starts with the frame offset byte"),
        key::integer("safeMode", &N::safeMode, 0, 0xFFFF,
                     "bits of the Safe Mode answer; bit 1 locks the bootloader area (phase 0, addresses below "
                     "0x10000) until 231"),
        key::integer("maxBaudCode", &N::maxBaudCode, 1, 5,
                     "highest baud-rate code accepted; higher requests are answered with 950"),
        key::flag("oldBaudReply", &N::oldBaudReply, "answers every 909 with 910 data 12345 and runs at 57,600"),
        key::flag("replies12345", &N::replies12345, "answers pings and mounts with 12345"),
        key::flag("nodeTypeReplyZero", &N::nodeTypeReplyZero,
                  "the bootloader answers node type queries with message 0 instead of 979"),
        key::flag("supportsClock", &N::supportsClock, "false: the clock commands 224/225 are refused with 240"),
        key::flag("supportsStartupSets", &N::supportsStartupSets,
                  "false: the Startup Command Set commands 226/228 and 227/2 are refused with 240"),
        key::flag("supportsParameters", &N::supportsParameters, "false: parameter writes 227/3 are refused with 240"),
        key::integer("startupSetCount", &N::startupSetCount, 0, 0xFFFF, "the answer to 226/1"),
        key::integer("startupAddress", &N::startupAddress, 0, 0xFFFF, "the answer to 228/0"),
        key::integer("startupSetCountAfterMove", &N::startupSetCountAfterMove, 0, 0xFFFF,
                     "the answer to 226/1 after a 228/0 whose answer was not 126 (the sets moved)")
            .writtenWhen([](const N &n) { return n.startupSetCountAfterMove >= 0; })
            .byDefault("startupSetCount"),
        key::flag("confirmsInvalidate", &N::confirmsInvalidate,
                  "the bootloader answers 911 (when mounted) with 903 State set"),
        key::flag("refusesInvalidate", &N::refusesInvalidate,
                  "the live node ignores 912 State set and answers 911 with 903 State clear"),
        key::flag("refusesMount", &N::refusesMount, "no answer to mounts"),
        key::integerList("refusedParameters", &N::refusedParameters, 0, 6, "parameter numbers refused with 240 data 2"),
        key::textList("refusedRegions", &N::refusedRegions, "texts such as \"0.0\" or \"0x8000\"",
                      "regions refused with 240 data 0x6000: \"phase.region\" or an address \"0x8000\""),
        key::seconds("bootDelay", &N::bootDelay,
                     "seconds from a jump to answering at 99; by type: 1.0 for types 0, 2, 3, 5, else 0.2")
            .writtenWhen([](const N &n) { return n.bootDelay >= 0; })
            .byDefault("by type"),
        key::seconds("regionBusySeconds", &N::regionBusySeconds,
                     "busy (107 every half second) this long before acknowledging a region end"),
        key::seconds("finalBusySeconds", &N::finalBusySeconds, "busy this long before the final 108"),
        key::integer("readyRepeats", &N::readyRepeats, 0, 16, "how many 115 answer one 99"),
        key::integer("numberAfterDownload", &N::numberAfterDownload, -1, 127,
                     "the number it answers at after a complete download; -1: its own"),
    }};
    // Every element of `nodes` is read and written through this set.
    return set;
}

// Gives the keys of one element of `faults`, with a rule checked after all of its keys are read.
const KeySet<FaultSpec> &faultKeys()
{
    using F = FaultSpec;
    // Four keys are marked asTrigger (replyByte, message, command, handshake), so readKeys rejects
    // a fault that gives none of them or more than one. `action` is mandatory. The optional keys
    // are left out when negative and show their absent text as the default.
    static const KeySet<F> set{
        {
            key::optionalInteger("node", &F::node, 1, 127, "any",
                                 "only this node's answers (its number, or 99 for a bootloader)"),
            key::optionalInteger("replyByte", &F::replyByte, 0, 255, "—",
                                 "trigger: a byte of the frame dialogue the node answers with (115, 130, 150, ...)")
                .asTrigger(),
            key::optionalInteger("message", &F::message, 0, 1023, "—",
                                 "trigger: the message number of a request (901, 909, ...)")
                .asTrigger(),
            key::optionalInteger("command", &F::command, 0, 255, "—",
                                 "trigger: a bootloader command of a request (243, 247, ...)")
                .asTrigger(),
            key::optionalInteger("sub", &F::subField, 0, 7, "any", "with `command`: only this sub-field"),
            key::optionalInteger("handshake", &F::handshake, 0, 255, "—",
                                 "trigger: a Serial Transceiver handshake byte (0x90, 0xA5, ...)")
                .asTrigger(),
            key::optionalInteger("frame", &F::frame, 0, 0xFFFFFF, "any",
                                 "with `replyByte`: only at this frame (the 0-based count of frames accepted so far)"),
            key::choice("action", &F::action, faultActionNames(), "what it does (see below)").mandatory(),
            key::integer("count", &F::count, -1, 1000000, "how many times it acts; -1: every time"),
            key::integer("skip", &F::skip, 0, 1000000, "matches let pass before it first acts"),
            key::seconds("seconds", &F::seconds, "how long `busy` and `delay` last").writtenWhen([](const F &f) {
                // `seconds` is left out unless above 0, so a fault that is neither busy nor delay
                // writes no seconds.
                return f.seconds > 0;
            }),
            key::integer("data", &F::data, 0, 0xFFFF, "the reason `refuse` gives").writtenWhen([](const F &f) {
                // `data` is read for any action but written back only for `refuse`. A `data` given
                // with another action is lost on rewriting.
                return f.action == FaultAction::Refuse;
            }),
        },
        [](const F &f, const QString &where) {
            // The rule runs on the finished FaultSpec with the element's `where` ("faults[1]"). A
            // `nak` whose replyByte is anything but 150, including a replyByte that was not given,
            // is rejected.
            if (f.action == FaultAction::Nak && f.replyByte != 150)
                badScenario(where + QStringLiteral(": \"nak\" applies to replyByte 150"));
        }};
    // The check is stored in the set, so readKeys applies it to every fault after its keys are
    // read.
    return set;
}

} // namespace orbix::sim
