/*
 * Checks how PortSelection turns download settings into what the port picker shows. UsbDetect
 * takes the USB Transceiver's current port and a presence test for candidate node ports, and may
 * change the stored selection and the remembered transceiver port. Refresh then works out the port
 * type from the selected port, writes it back into the settings and returns caption, image and
 * whether the settings are enabled. TargetPortOf maps each port type to a target number.
 */
#include "transports/PortSelection.h"
#include "settings/DownloadSettings.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <set>

using namespace orbix;

TEST(PortSelection, DisplayPerTransport)
{
    struct Case {
        const char *name;
        int com, usbPort, modemPort;
        QList<int> directPresent;
        int portType;
        QString caption, image;
        bool settingsEnabled;
    };
    // The order of checks follows from the cases: a present node candidate gives type 2, the
    // remembered transceiver port gives -1, a port equal to modemPort gives 3, and anything else
    // gives 0.
    const Case cases[] = {
        {"nothing found: Serial Transceiver on the stored port",
         4,
         0,
         0,
         {},
         0,
         "Serial Transceiver (COM4)",
         "Serial",
         true},
        {"USB Transceiver", 5, 5, 0, {}, -1, "USB Transceiver (Virtual COM Port 5)", "USB", true},
        {"direct USB node", 6, 5, 0, {6}, 2, "Lumen III USB Direct (Virtual COM Port 6)", "USB", false},
        {"modem", 3, 5, 3, {}, 3, "Modem (COM3)", "Modem", true},
        {"port 0 becomes 1", 0, 0, 0, {}, 0, "Serial Transceiver (COM1)", "Serial", true},
    };
    for (const auto &c : cases) {
        PortSelection ports;
        // Ports 6 and 7 are the only ones checked for a directly attached node.
        ports.SetCandidates({6, 7});
        DownloadSettings s;
        s.comPort = std::int16_t(c.com);
        s.usbTransceiverPort = std::int16_t(c.usbPort);
        s.modemPort = std::int16_t(c.modemPort);
        s.portType = 0;
        const std::set<int> present(c.directPresent.begin(), c.directPresent.end());
        ports.UsbDetect(s, c.usbPort, [&](int n) { return present.count(n) > 0; });
        // Detection can move the selection to a detected port, so each case's own port is put back
        // before Refresh.
        s.comPort = std::int16_t(c.com); // the case's own selection
        const PortSelection::Display d = ports.Refresh(s);
        EXPECT_EQ(d.portType, c.portType) << c.name;
        EXPECT_EQ(d.caption, c.caption) << c.name;
        EXPECT_EQ(d.imageKey, c.image) << c.name;
        EXPECT_EQ(d.settingsEnabled, c.settingsEnabled) << c.name;
        EXPECT_EQ(s.portType, c.portType) << c.name;
        // The selected port never stays below 1: a stored 0 shows as COM1.
        EXPECT_GE(s.comPort, 1);
    }
}

TEST(PortSelection, RemoteKeepsItsTransport)
{
    PortSelection ports;
    DownloadSettings s;
    s.portType = PortRemote;
    s.comPort = 2;
    // A remote type keeps its transport whatever COM port is stored, and gets the "Pipe" image
    // with no caption.
    const auto d = ports.Refresh(s);
    EXPECT_TRUE(d.remote);
    EXPECT_EQ(d.imageKey, "Pipe");
    EXPECT_TRUE(d.caption.isEmpty()) << "opLocal keeps its caption";
    EXPECT_EQ(s.portType, PortRemote);
}

TEST(PortSelection, UsbDetectionRules)
{
    PortSelection ports;
    ports.SetCandidates({8});
    DownloadSettings s;
    s.portType = PortSerialTransceiver;
    s.comPort = 2;
    s.usbTransceiverPort = 0;
    bool nodePlugged = false;
    // Port 8 counts as a present node only while nodePlugged is true.
    auto direct = [&](int n) { return n == 8 && nodePlugged; };

    // A USB Transceiver plugged in becomes the selection and is remembered.
    ports.UsbDetect(s, 5, direct);
    EXPECT_EQ(s.usbTransceiverPort, 5);
    EXPECT_EQ(s.comPort, 5);

    // Unplugged: forgotten, the selection stays.
    ports.UsbDetect(s, 0, direct);
    EXPECT_EQ(s.usbTransceiverPort, 0);
    EXPECT_EQ(s.comPort, 5);

    // A Lumen III's own port appearing while idle becomes the selection...
    s.comPort = 2;
    nodePlugged = true;
    ports.UsbDetect(s, 0, direct);
    EXPECT_EQ(s.comPort, 8);
    EXPECT_TRUE(ports.entry(8).present);
    // Refresh gives the direct USB type because port 8 is both the selection and a present
    // candidate.
    ports.Refresh(s);
    EXPECT_EQ(s.portType, PortDirectUsb);

    // ...but not when the transport already is Lumen III USB Direct.
    nodePlugged = false;
    // The node is seen unplugged first, so the next call sees it arrive anew.
    ports.UsbDetect(s, 0, direct);
    s.comPort = 3;
    s.portType = PortDirectUsb;
    nodePlugged = true;
    ports.UsbDetect(s, 0, direct);
    EXPECT_EQ(s.comPort, 3);

    // A transceiver that turns up elsewhere while the remembered port is selected is left alone.
    s.usbTransceiverPort = 4;
    s.comPort = 4;
    ports.UsbDetect(s, 6, direct);
    EXPECT_EQ(s.usbTransceiverPort, 4);
    EXPECT_EQ(s.comPort, 4);
}

TEST(PortSelection, TargetPortPerPortType)
{
    // Types -1 and 0 share target 1, the next types map one up, and an unknown type maps to 0.
    const std::pair<int, int> cases[] = {{-1, 1}, {0, 1}, {1, 2}, {2, 3}, {3, 4}, {7, 0}};
    for (auto [portType, target] : cases)
        EXPECT_EQ(TargetPortOf(portType), target) << portType;
}
