/*
 * Checks port numbering and lookup against a fake platform port list. The enumerator asks the
 * source for device paths, and the numbering, in Assigned mode, gives each new path the next COM
 * number and keeps it after the device leaves. Lookups then tell numbers that are remembered apart
 * from those that are present now. Hex4 and PortLabel are checked on their own, as pure
 * formatting.
 */
#include "transports/PortEnumeration.h"

#include "FakePortSource.h"

#include <gtest/gtest.h>

using namespace orbix;
using test::FakePortSource;

namespace {

// COM1 and COM2 plain ports, COM3 unplugged now; the source list is the test's to change.
struct EnumFixture : ::testing::Test {
    FakePortSource source;
    // Assigned mode: numbers are handed out once per device path and kept, which is why an
    // unplugged COM3 still holds its number.
    ComPortNumbering numbering{QString(), ComPortNumbering::Mode::Assigned};
    PortEnumerator ports{source, numbering};

    // One look at three ports assigns COM1 to COM3 in list order; dropping the last then leaves
    // COM3 assigned but absent.
    void SetUp() override
    {
        source.list = {FakePortSource::plain("/dev/ttyS0"), FakePortSource::plain("/dev/ttyS1"),
                       FakePortSource::plain("/dev/ttyS2")};
        ports.ports();
        source.list.removeLast();
    }
};

} // namespace

TEST(PortEnumeration, Hex4)
{
    struct Case {
        std::int64_t number;
        const char *text;
    };
    // Four uppercase hex digits of the low 16 bits: 74565 is 0x12345 and prints "2345", while -1
    // prints "FFFF".
    for (const Case c : {Case{1027, "0403"}, Case{24577, "6001"}, Case{74565, "2345"}, Case{0, "0000"},
                         Case{0xabc, "0ABC"}, Case{-1, "FFFF"}})
        EXPECT_EQ(Hex4(c.number), QLatin1String(c.text)) << c.number;
}

TEST(PortEnumeration, Labels)
{
    // The first argument is the port type: -1, 0, 2 and 3 each have a caption, with "Virtual COM
    // Port n" for the USB kinds and "COMn" for the others; type 1 gets an empty string.
    EXPECT_EQ(PortLabel(-1, 4), QStringLiteral("USB Transceiver (Virtual COM Port 4)"));
    EXPECT_EQ(PortLabel(0, 1), QStringLiteral("Serial Transceiver (COM1)"));
    EXPECT_EQ(PortLabel(2, 12), QStringLiteral("Lumen III USB Direct (Virtual COM Port 12)"));
    EXPECT_EQ(PortLabel(3, 3), QStringLiteral("Modem (COM3)"));
    EXPECT_EQ(PortLabel(1, 3), QString());
}

TEST_F(EnumFixture, ParsePortNumber)
{
    struct Case {
        QVariant value;
        bool check;
        int expected;
    };
    // Text must be uppercase "COM" plus a number, with an optional space before it; bare numbers
    // and numeric text are also read, and "1e1" reads as 10. COM12 is accepted but COM17 gives 0,
    // and 0, negatives, fractions, nan, inf and 1e300 give 0 too. With check set, a port must also
    // be present now, so an unplugged COM3 yields 0.
    const Case cases[] = {
        {QVariant(), false, 0},
        {QString(), false, 0},
        {QStringLiteral("COM2"), true, 2},
        {QStringLiteral("COM3"), false, 3},
        {QStringLiteral("COM3"), true, 0}, // not present now
        {QStringLiteral("COM12"), false, 12},
        {QStringLiteral("COM17"), false, 0},
        {QStringLiteral("COM0"), false, 0},
        {QStringLiteral("COM99999999999"), false, 0},
        {QStringLiteral("COM 5"), false, 5},
        {QStringLiteral("com5"), false, 0},
        {QStringLiteral("LPT1"), false, 0},
        {QStringLiteral("COM"), false, 0},
        {7, false, 7},
        {1, true, 1},
        {16, true, 0},
        {-3, false, 0},
        {2.5, false, 0},
        {QStringLiteral("9"), false, 9},
        // Texts and numbers that read as numbers but name no port.
        {QStringLiteral("nan"), false, 0},
        {QStringLiteral("inf"), false, 0},
        {QStringLiteral("-inf"), false, 0},
        {QStringLiteral("1e300"), false, 0},
        {1e300, false, 0},
        {QStringLiteral("1e1"), false, 10},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ports.ParsePortNumber(c.value, c.check), c.expected)
            << c.value.toString().toStdString() << " check " << c.check;
    EXPECT_TRUE(ports.IsComPortPresent(1));
    EXPECT_FALSE(ports.IsComPortPresent(3));
    EXPECT_FALSE(ports.IsComPortPresent(0));
}

TEST_F(EnumFixture, UsbTransceiver)
{
    EXPECT_EQ(ports.FindUSBTransceiverPort(), 0);
    const auto ftdi = FakePortSource::usb("/dev/ttyUSB0", kUsbTransceiverUsbId, "FT1");
    // New paths are numbered in list order: the FT231X on ttyUSB1 takes COM4 and the transceiver
    // takes COM5.
    source.list << FakePortSource::usb("/dev/ttyUSB1", UsbId{0x0403, 0x6015}, "FT2") << ftdi;
    EXPECT_EQ(ports.FindUSBTransceiverPort(), 5) << "COM3 stays reserved, COM4 is an FT231X: no USB Transceiver";
    source.list.removeLast(); // unplugged: remembered but not reported
    // Unplugged, the transceiver reports 0, and plugging it back in brings back COM5 rather than a
    // new number.
    EXPECT_EQ(ports.FindUSBTransceiverPort(), 0);
    source.list << ftdi;
    EXPECT_EQ(ports.FindUSBTransceiverPort(), 5);
}

TEST_F(EnumFixture, DirectNodeUsbPorts)
{
    EXPECT_TRUE(ports.FindDirectNodeUSBPorts(false).isEmpty());
    const auto nodeA = FakePortSource::usb("/dev/ttyACM0", kDirectNodeUsbId, "N1");
    const auto nodeB = FakePortSource::usb("/dev/ttyACM1", kDirectNodeUsbId, "N2");
    source.list << nodeA << nodeB;
    // The node ports take COM4 and COM5 in list order.
    EXPECT_EQ(ports.FindDirectNodeUSBPorts(true), (QList<int>{4, 5}));
    source.list.removeAll(nodeA);
    EXPECT_EQ(ports.FindDirectNodeUSBPorts(false), (QList<int>{4, 5}));
    // With false, every remembered node port is listed; with true, an unplugged one shows as 0 in
    // its place.
    EXPECT_EQ(ports.FindDirectNodeUSBPorts(true), (QList<int>{0, 5}));
    EXPECT_FALSE(ports.IsDirectNodeUSBPortPresent(4));
    EXPECT_TRUE(ports.IsDirectNodeUSBPortPresent(5));
    EXPECT_FALSE(ports.IsDirectNodeUSBPortPresent(1)) << "a plain port is no node port";
}
