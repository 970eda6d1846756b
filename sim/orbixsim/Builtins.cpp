// The scenarios built into the simulator, by name.
#include "orbixsim/Scenario.h"

#include <functional>
#include <map>

namespace orbix::sim {

namespace {

// Fills only the identity fields; every other NodeSpec field keeps its default. The bootloader
// version packs major and minor into one byte each, as the scenario texts show: 0x0302 is
// bootloader 3.2 and 0x0102 is 1.2, while osMajor 6 and osMinor 2 are described as OS 6.02.
NodeSpec liveNode(int number, int type, int osMajor, int osMinor, int quillon, int revision)
{
    NodeSpec n;
    n.number = number;
    n.nodeType = type;
    n.osMajor = osMajor;
    n.osMinor = osMinor;
    n.quillonVersion = quillon;
    n.protocolRevision = revision;
    return n;
}

// The Lumen III of the sample files, waiting in its bootloader with its OS still loaded.
NodeSpec invalidatedLumen()
{
    // Built as a live Lumen III at node 5 and then switched off, so liveLumen() can switch it back
    // on and get the same node with the same hardware revision.
    NodeSpec n = liveNode(5, 7, 4, 3, 0x0302, 3);
    n.live = false;
    n.hardwareRevision = 0x0200;
    return n;
}

// The small live system of the sample files: "Demo" nodes 1, 2 and 3.
std::vector<NodeSpec> demoLiveNodes()
{
    // Types 0, 5 and 10 are the Titan, Compact 16 and Block 24 named in the "demo" description.
    return {liveNode(1, 0, 6, 2, 0x0307, 1), liveNode(2, 5, 2, 10, 0x0203, 1), liveNode(3, 10, 1, 15, 0x0105, 1)};
}

// The whole demo: the live system and the invalidated Lumen III.
std::vector<NodeSpec> demoNodes()
{
    // The demo's node numbers come out as 1, 2, 3 and 5, with the invalidated Lumen III last.
    auto nodes = demoLiveNodes();
    nodes.push_back(invalidatedLumen());
    return nodes;
}

// A whole vehicle behind a USB Transceiver (no Serial Transceiver, so the line can run at 115,200
// and above): twelve nodes of six types, the Lumen III at node 9 invalidated and waiting at 99.
// Matches the Designs "Vehicle_Node N.bin" and the Node OS files of the sample set.
std::vector<NodeSpec> vehicleNodes()
{
    // Eleven live nodes: numbers 1 to 12 without 9, and six node types (0, 5, 10, 6, 8, 7) once
    // the Lumen III of type 7 is added.
    std::vector<NodeSpec> nodes{
        liveNode(1, 0, 6, 2, 0x0307, 1),    liveNode(2, 5, 2, 10, 0x0203, 1),  liveNode(3, 5, 2, 10, 0x0203, 1),
        liveNode(4, 10, 1, 15, 0x0105, 1),  liveNode(5, 10, 1, 15, 0x0105, 1), liveNode(6, 10, 1, 15, 0x0105, 1),
        liveNode(7, 6, 1, 0, 0x0107, 1),    liveNode(8, 8, 1, 0, 0x0107, 1),   liveNode(10, 5, 2, 10, 0x0203, 1),
        liveNode(11, 10, 1, 15, 0x0105, 1), liveNode(12, 0, 6, 2, 0x0307, 1),
    };
    // invalidatedLumen() is numbered 5, which a live Block 24 already uses here, so it is
    // renumbered to 9 before it is appended; the vector therefore ends with node 9 and is not in
    // number order.
    NodeSpec lumen = invalidatedLumen();
    lumen.number = 9;
    nodes.push_back(lumen);
    return nodes;
}

// Sets only the name, the description and the nodes; the transceiver, far side, faults and modem
// settings keep Scenario's defaults unless the caller changes them.
Scenario make(const char *name, const char *description, std::vector<NodeSpec> nodes)
{
    Scenario s;
    s.name = QString::fromLatin1(name);
    s.description = QString::fromLatin1(description);
    s.nodes = std::move(nodes);
    return s;
}

// The demo network reached by a dial-up modem: the vehicle answers 5551234; the call ends as
// `result` says.
Scenario modemCall(const char *name, const char *description, const char *result)
{
    // A modem call has no Serial Transceiver in front of the nodes.
    Scenario s = make(name, description, demoNodes());
    s.farSide = FarSide::Modem;
    s.transceiver.mode = TransceiverMode::Absent;
    // One entry only: dialling 5551234 gives `result`, and any other number has no entry in this
    // table.
    s.modem.numbers = {{QStringLiteral("5551234"), QString::fromLatin1(result)}};
    s.modem.intermediate = {QStringLiteral("RINGING"), QStringLiteral("CARRIER 28800")};
    return s;
}

// A Lumen III's own USB interface in front of node 5 of these nodes.
Scenario usb(const char *name, const char *description, std::vector<NodeSpec> nodes)
{
    // Node 5 is the number invalidatedLumen() and liveLumen() carry; "usb-other-node" moves the
    // port to 6 afterwards.
    Scenario s = make(name, description, std::move(nodes));
    s.farSide = FarSide::UsbLumen3;
    s.transceiver.mode = TransceiverMode::Absent;
    s.usb.node = 5;
    return s;
}

// The demo's Lumen III at 5, live, with a bootloader that takes blocks (3.2).
NodeSpec liveLumen()
{
    // Differs from invalidatedLumen() only in being live.
    NodeSpec n = invalidatedLumen();
    n.live = true;
    return n;
}

// Built once, on the first call, and shared by later calls. Each entry holds a factory rather than
// a Scenario, so every lookup builds a new Scenario that the caller may change freely. A std::map
// keyed by QString keeps the names sorted.
const std::map<QString, std::function<Scenario()>> &table()
{
    static const std::map<QString, std::function<Scenario()>> scenarios{
        {"demo",
         [] {
             return make("demo",
                         "Serial Transceiver; live nodes 1 (Titan, OS 6.02), 2 (Compact 16, OS 2.10), "
                         "3 (Block 24, OS 1.15); an invalidated Lumen III (node 5, OS 4.03) at 99",
                         demoNodes());
         }},
        {"live", [] { return make("live", "Serial Transceiver; live nodes 1, 2 and 3 of the demo", demoLiveNodes()); }},
        {"invalidated",
         [] {
             return make("invalidated", "Serial Transceiver; only the demo's invalidated Lumen III",
                         {invalidatedLumen()});
         }},
        {"empty", [] { return make("empty", "Serial Transceiver, no network behind it", {}); }},
        {"no-transceiver",
         [] {
             Scenario s = make("no-transceiver", "The demo nodes reached without a Serial Transceiver", demoNodes());
             s.transceiver.mode = TransceiverMode::Absent;
             return s;
         }},
        {"passthrough",
         [] {
             Scenario s =
                 make("passthrough", "The demo behind a Serial Transceiver already in passthrough", demoNodes());
             s.transceiver.mode = TransceiverMode::AlreadyPassthrough;
             return s;
         }},
        {"refuses-passthrough",
         [] {
             Scenario s =
                 make("refuses-passthrough", "A Serial Transceiver that never enters passthrough", demoLiveNodes());
             s.transceiver.mode = TransceiverMode::RefusesPassthrough;
             return s;
         }},
        {"slow-transceiver",
         [] {
             Scenario s =
                 make("slow-transceiver", "The demo behind a Serial Transceiver limited to 9600 baud", demoNodes());
             s.transceiver.maxBaudCode = 1;
             return s;
         }},
        {"old-bootloader",
         [] {
             // Bootloader 1.2 with protocol revision 0: no regions and no clock, Startup Command
             // Set or parameter support. Its answers use the old baud reply and the number 12345,
             // and it sends no confirmation of an invalidation.
             NodeSpec n = liveNode(4, 0, 0, 0, 0x0102, 0);
             n.live = false;
             n.osValid = false;
             n.regionCompatible = false;
             n.oldBaudReply = true;
             n.replies12345 = true;
             n.supportsClock = n.supportsStartupSets = n.supportsParameters = false;
             n.confirmsInvalidate = false;
             return make("old-bootloader",
                         "An invalidated Titan with a first-generation bootloader (1.2, no regions, old answers)", {n});
         }},
        {"two-invalidated",
         [] {
             // Two copies of the same node; only the number differs, 5 and 6.
             NodeSpec other = invalidatedLumen();
             other.number = 6;
             return make("two-invalidated", "Two invalidated Lumen III nodes answering at 99",
                         {invalidatedLumen(), other});
         }},
        {"duplicate-node",
         [] {
             auto nodes = demoLiveNodes();
             // An exact copy of live node 1, so two nodes answer to the same number.
             nodes.push_back(liveNode(1, 0, 6, 2, 0x0307, 1));
             return make("duplicate-node", "The live demo with two nodes numbered 1", nodes);
         }},
        {"late-target",
         [] {
             // Node 4 is not heard by the network search (its ping, then two more) and answers
             // from its fourth ping on: the program finds it when it checks again before
             // silencing the network.
             Scenario s = make("late-target",
                               "The demo and a live Compact 16 at node 4 that answers its pings only from the fourth "
                               "on",
                               demoNodes());
             s.nodes.push_back(liveNode(4, 5, 2, 10, 0x0203, 1));
             // Drops message 901 (the ping) addressed to node 4 three times, which matches the
             // existing comment's ping and two more.
             FaultSpec silent;
             silent.node = 4;
             silent.message = 901;
             silent.action = FaultAction::Drop;
             silent.count = 3;
             s.faults.push_back(silent);
             return s;
         }},
        {"any-node",
         [] {
             // Same identity as liveLumen(), but live from the start and answering with 12345
             // instead of its own number.
             NodeSpec n = liveNode(5, 7, 4, 3, 0x0302, 3);
             n.replies12345 = true;
             return make("any-node", "A live Lumen III at node 5 that answers pings and mounts with 12345", {n});
         }},
        {"vehicle",
         [] {
             Scenario s = make("vehicle",
                               "A whole vehicle behind a USB Transceiver: live nodes 1 and 12 (Titan), 2, 3 and 10 "
                               "(Compact 16), 4, 5, 6 and 11 (Block 24), 7 (Cabin Climate Unit), 8 (Hoist "
                               "Controller); node 9, a Lumen III, invalidated and waiting at 99",
                               vehicleNodes());
             // A USB Transceiver is modelled here only as the absence of the Serial Transceiver.
             s.transceiver.mode = TransceiverMode::Absent;
             return s;
         }},
        {"usb-lumen3",
         [] {
             auto nodes = demoLiveNodes();
             nodes.push_back(liveLumen());
             return usb("usb-lumen3",
                        "Lumen III USB Direct: live node 5 (Lumen III, OS 4.03) on its own USB port, "
                        "the live demo nodes 1, 2 and 3 behind it",
                        nodes);
         }},
        {"usb-invalidated",
         [] {
             return usb("usb-invalidated", "Lumen III USB Direct: the demo's invalidated Lumen III (node 5) at 99",
                        {invalidatedLumen()});
         }},
        {"usb-old-bootloader",
         [] {
             NodeSpec n = liveLumen();
             // Lowering the bootloader from 3.2 to 3.1 is what turns off blocks, per the
             // description, so the download falls back to the frame dialogue.
             n.quillonVersion = 0x0301;
             return usb("usb-old-bootloader",
                        "Lumen III USB Direct: live node 5 with bootloader 3.1 (no blocks: the frame dialogue)", {n});
         }},
        {"usb-other-node",
         [] {
             NodeSpec n = liveLumen();
             n.number = 6;
             Scenario s = usb("usb-other-node", "Lumen III USB Direct: the port belongs to live node 6, not 5",
                              {liveNode(5, 7, 4, 3, 0x0302, 3), n});
             // usb() put the port at node 5; it belongs to node 6 instead, while a live Lumen III
             // also answers at 5.
             s.usb.node = 6;
             return s;
         }},
        {"flaky",
         [] {
             Scenario s =
                 make("flaky", "The demo's invalidated Lumen III refusing frame 1 twice and busy at each region end",
                      {invalidatedLumen()});
             // In FrameDialogue::endRegion this sends busy (107) at 0, 0.5, 1.0 and 1.5 seconds,
             // and the end acknowledgement at 2 seconds.
             s.nodes[0].regionBusySeconds = 2.0;
             FaultSpec nak;
             // 150 is the checksum-OK answer. The fault turns it into a refusal for frame sequence
             // 1, the second frame accepted. A refusal does not advance the sequence, so the
             // resent frame is still number 1: it is refused twice and taken on its third try.
             nak.replyByte = 150;
             nak.frame = 1;
             nak.action = FaultAction::Nak;
             nak.count = 2;
             s.faults.push_back(nak);
             return s;
         }},
        {"modem",
         [] {
             return modemCall("modem",
                              "A modem dialling the demo vehicle at 5551234 (CONNECT 28800), its modem module "
                              "in front of the demo's network",
                              "CONNECT 28800");
         }},
        {"modem-busy",
         [] { return modemCall("modem-busy", "A modem whose call to 5551234 finds the line busy", "BUSY"); }},
        {"modem-no-carrier",
         [] { return modemCall("modem-no-carrier", "A modem whose call to 5551234 finds no carrier", "NO CARRIER"); }},
        {"modem-no-module",
         [] {
             Scenario s = modemCall("modem-no-module", "A modem that reaches 5551234, where no modem module answers",
                                    "CONNECT 28800");
             // The call connects, but nothing answers behind the modem.
             s.modem.module = ModemModuleMode::Absent;
             return s;
         }},
        {"modem-drop",
         [] {
             Scenario s =
                 modemCall("modem-drop", "The modem call to the demo vehicle loses its carrier after 600 data bytes",
                           "CONNECT 28800");
             // After 600 data bytes the carrier is lost.
             s.modem.dropAfterBytes = 600;
             return s;
         }},
    };
    return scenarios;
}

} // namespace

// The names come out in the map's sorted order, not in the order the table is written.
QStringList builtinScenarioNames()
{
    QStringList names;
    for (const auto &entry : table())
        names << entry.first;
    return names;
}

// Unknown names give nullopt. A known name runs its factory, so each call returns a freshly built
// scenario.
std::optional<Scenario> builtinScenario(const QString &name)
{
    const auto it = table().find(name);
    if (it == table().end())
        return std::nullopt;
    return it->second();
}

} // namespace orbix::sim
