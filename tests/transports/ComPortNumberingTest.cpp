/*
 * Checks how ComPortNumbering gives serial devices the numbers 1 to 16 and keeps them in a text
 * store, so that a device keeps its number from run to run. Each test builds a new
 * ComPortNumbering on the same store path to stand for a later run. update() takes the devices
 * present and returns numbered entries, and devicePath() maps a number back to a path. Bindings
 * from parseComBinding override numbers for one instance only. Damaged store lines are skipped one
 * by one, and Native mode reads the number from the port name instead of the store.
 */
#include "transports/ComPortNumbering.h"

#include "FakePortSource.h"
#include "support/FileBytes.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace orbix;
using test::FakePortSource;
using test::writeAll;

namespace {

// Collects the entries' numbers in the order update() returned them. With presentOnly false, the
// numbers kept for absent devices count too: in the first test {b, c} gives {2, 3}, but {1, 2, 3}
// when absent ttyS0 is included.
QList<int> numbers(const QList<NumberedPort> &ports, bool presentOnly = true)
{
    QList<int> result;
    for (const NumberedPort &p : ports)
        if (p.present || !presentOnly)
            result << p.number;
    return result;
}

// tmp is declared before store, so it already exists when store's path is built from it; the
// directory goes with the fixture, so each test starts without a store file.
struct NumberingFixture : ::testing::Test {
    QTemporaryDir tmp;
    QString store = tmp.filePath(QStringLiteral("COM Port Numbers.txt"));
};

} // namespace

TEST_F(NumberingFixture, DevicesKeepTheirFirstNumberAcrossRuns)
{
    const auto a = FakePortSource::plain(QStringLiteral("/dev/ttyS0"));
    const auto b = FakePortSource::plain(QStringLiteral("/dev/ttyACM0"));
    const auto c = FakePortSource::plain(QStringLiteral("/dev/ttyS1"));
    {
        // This first instance lives only inside the block, so it is gone before the next instance
        // reads what it stored.
        ComPortNumbering numbering(store);
        EXPECT_EQ(numbers(numbering.update({a, b})), (QList<int>{1, 2}));
        EXPECT_EQ(numbering.devicePath(2), QStringLiteral("/dev/ttyACM0"));
    }
    ComPortNumbering next(store); // a later run
    // ttyS0 is away: its number stays reserved, the newcomer gets 3.
    const auto ports = next.update({b, c});
    EXPECT_EQ(numbers(ports), (QList<int>{2, 3}));
    EXPECT_EQ(numbers(ports, false), (QList<int>{1, 2, 3}));
    EXPECT_EQ(next.devicePath(1), QStringLiteral("/dev/ttyS0")); // remembered
    EXPECT_EQ(numbers(next.update({a, b, c})), (QList<int>{1, 2, 3}));
    // 17 lies outside 1 to 16 and 4 was never handed out, so both give an empty path.
    EXPECT_EQ(next.devicePath(17), QString());
    EXPECT_EQ(next.devicePath(4), QString());
}

TEST_F(NumberingFixture, UsbDeviceWithSerialNumberKeepsItsNumberUnderAnotherPath)
{
    const auto other = FakePortSource::plain(QStringLiteral("/dev/ttyS0"));
    // ftdi carries a USB id and a serial number. Moving it to ttyUSB3 below stands for the same
    // device plugged in elsewhere, and it still gets 2 because ttyS0 took 1 in the first run.
    auto ftdi = FakePortSource::usb(QStringLiteral("/dev/ttyUSB0"), kUsbTransceiverUsbId, QStringLiteral("A600xyz"));
    ComPortNumbering numbering(store);
    numbering.update({other, ftdi});
    ftdi.systemLocation = QStringLiteral("/dev/ttyUSB3");
    ComPortNumbering next(store);
    const auto ports = next.update({ftdi});
    ASSERT_EQ(numbers(ports), QList<int>{2});
    EXPECT_EQ(next.devicePath(2), QStringLiteral("/dev/ttyUSB3"));
}

TEST_F(NumberingFixture, SixteenNumbersAtMost)
{
    QList<SerialPortEntry> devices;
    for (int i = 0; i < 17; ++i)
        devices << FakePortSource::plain(QStringLiteral("/dev/ttyS%1").arg(i));
    ComPortNumbering numbering(store);
    // Seventeen present: the last one gets no number.
    const auto all = numbering.update(devices);
    EXPECT_EQ(all.size(), 16);
    // Numbers go out in list order, so COM16 is ttyS15 and ttyS16 is left without one.
    EXPECT_EQ(numbering.devicePath(16), QStringLiteral("/dev/ttyS15"));
    // With ttyS4 (COM5) away, the newcomer takes its number.
    devices.removeAt(4);
    numbering.update(devices);
    // With all sixteen numbers in use, the absent ttyS4's number goes to the newcomer instead of
    // staying reserved as it did in the first test.
    EXPECT_EQ(numbering.devicePath(5), QStringLiteral("/dev/ttyS16"));
}

TEST_F(NumberingFixture, BoundNumbersWinForTheRun)
{
    ComPortNumbering numbering(store);
    numbering.update({FakePortSource::plain(QStringLiteral("/dev/ttyS0"))}); // COM1
    // A binding gives a number a path for this instance only, ahead of the number ttyS0 got from
    // the store; the text after @ is a USB id.
    numbering.bind(*parseComBinding(QStringLiteral("1=/dev/pts/5")));
    numbering.bind(*parseComBinding(QStringLiteral("2=/dev/pts/7@1209:4f58")));
    const auto ports =
        numbering.update({FakePortSource::plain(QStringLiteral("/dev/ttyS0")), FakePortSource::plain("/dev/ttyS1")});
    EXPECT_EQ(numbering.devicePath(1), QStringLiteral("/dev/pts/5"));
    EXPECT_EQ(numbering.devicePath(2), QStringLiteral("/dev/pts/7"));
    EXPECT_EQ(numbering.devicePath(3), QStringLiteral("/dev/ttyS1")) << "new devices skip bound numbers";
    ASSERT_EQ(numbers(ports), (QList<int>{1, 2, 3}));
    // ports[1] is COM2, which comes from the binding that carries a USB id; that id is the one
    // compared with kDirectNodeUsbId.
    EXPECT_TRUE(ports[1].bound && ports[1].hasUsbId && ports[1].usbId == kDirectNodeUsbId);

    ComPortNumbering next(store); // bindings are not kept
    EXPECT_EQ(next.devicePath(1), QStringLiteral("/dev/ttyS0"));
}

TEST_F(NumberingFixture, DamagedStoreIsSkippedLineByLine)
{
    // Line by line: the comment line and the line without fields are skipped, 0 and 17 lie outside
    // 1 to 16, the second 4 finds its number taken, the 5 line repeats /dev/c already numbered at
    // 4, and the 6 line has an empty second field. Only 4 with /dev/c is kept.
    ASSERT_NO_FATAL_FAILURE(writeAll(store, "# comment\n"
                                            "garbage\n"
                                            "0\t/dev/a\t/dev/a\t\n"
                                            "17\t/dev/b\t/dev/b\t\n"
                                            "4\t/dev/c\t/dev/c\tzz\n"
                                            "4\t/dev/d\t/dev/d\t\n" // number taken
                                            "5\t/dev/c\t/dev/c\t\n" // device numbered already
                                            "6\t\t/dev/e\t\n"));
    ComPortNumbering numbering(store);
    EXPECT_EQ(numbering.devicePath(4), QStringLiteral("/dev/c"));
    // None of the refused lines leaves a number behind.
    for (int n : {1, 5, 6, 16})
        EXPECT_EQ(numbering.devicePath(n), QString()) << n;
    // The next device takes COM1 and the store is rewritten whole.
    numbering.update({FakePortSource::plain(QStringLiteral("/dev/new"))});
    // /dev/new took COM1, the lowest free number, and the rewritten store keeps both it and the
    // surviving 4.
    ComPortNumbering next(store);
    EXPECT_EQ(next.devicePath(1), QStringLiteral("/dev/new"));
    EXPECT_EQ(next.devicePath(4), QStringLiteral("/dev/c"));
}

TEST(ComPortNumbering, NativeNamesGiveTheNumber)
{
    // An empty store path in Native mode: the number comes from the port name, so COM3 gets 3 and
    // COM20, beyond 16, gets none. devicePath gives the port name, not the system location.
    ComPortNumbering numbering({}, ComPortNumbering::Mode::Native);
    SerialPortEntry com3 = FakePortSource::plain(QStringLiteral("\\\\.\\COM3"));
    com3.portName = QStringLiteral("COM3");
    SerialPortEntry com20 = com3;
    com20.portName = QStringLiteral("COM20");
    EXPECT_EQ(numbers(numbering.update({com3, com20})), QList<int>{3});
    EXPECT_EQ(numbering.devicePath(3), QStringLiteral("COM3"));
}

TEST(ComPortNumbering, BindingSyntax)
{
    struct Case {
        const char *text;
        int number; // 0: refused
        const char *path;
        bool usb;
    };
    // The accepted form is number=path with an optional @ and two hex fields as a USB id. The
    // number must lie in 1 to 16, neither side may be empty, and a USB id that is not hex refuses
    // the whole text.
    const Case cases[] = {
        {"3=/dev/pts/5", 3, "/dev/pts/5", false},
        {"16=/dev/ttyUSB0@0403:6001", 16, "/dev/ttyUSB0", true},
        {"17=/dev/pts/5", 0, "", false},
        {"0=/dev/pts/5", 0, "", false},
        {"x=/dev/pts/5", 0, "", false},
        {"3=", 0, "", false},
        {"=/dev/pts/5", 0, "", false},
        {"/dev/pts/5", 0, "", false},
        {"3=/dev/pts/5@nothex", 0, "", false},
    };
    for (const Case &c : cases) {
        const auto b = parseComBinding(QLatin1String(c.text));
        ASSERT_EQ(b.has_value(), c.number != 0) << c.text;
        if (!b)
            continue;
        EXPECT_EQ(b->number, c.number);
        EXPECT_EQ(b->path, QLatin1String(c.path));
        EXPECT_EQ(b->usbId.has_value(), c.usb);
    }
}
