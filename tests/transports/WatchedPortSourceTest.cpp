#include "transports/WatchedPortSource.h"

#include "FakePortSource.h"
#include "platform/QtHost.h"
#include "support/QtTestMain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace orbix;
using test::FakePortSource;

namespace {

// The platform's list as a test sets it, counting how often it is asked.
class CountingSource : public FakePortSource {
public:
    QList<SerialPortEntry> ports() const override
    {
        ++asked;
        return list;
    }
    mutable int asked = 0;
};

struct WatchedFixture : ::testing::Test {
    void SetUp() override
    {
        test::ensureQtApp();
        ASSERT_TRUE(dir.isValid());
    }
    // Runs events until the source has noticed a change, for at most five seconds.
    bool waitForChange(const WatchedPortSource &source)
    {
        const double end = host.steadySeconds() + 5.0;
        while (!source.stale() && host.steadySeconds() < end)
            host.waitEvents(0.1);
        return source.stale();
    }

    QTemporaryDir dir;
    QtHost host;
    CountingSource platform;
};

} // namespace

TEST_F(WatchedFixture, AsksThePlatformOnlyAfterAChange)
{
    platform.list = {FakePortSource::plain("/dev/ttyS0")};
    WatchedPortSource source(platform, {dir.path()});
    ASSERT_TRUE(source.watching());
    EXPECT_EQ(platform.asked, 1) << "one look when it is made";
    EXPECT_EQ(source.ports(), platform.list);

    // Nothing changed: every refresh is answered from the list kept.
    platform.list << FakePortSource::usb("/dev/ttyUSB0", kUsbTransceiverUsbId);
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(source.refresh());
    EXPECT_EQ(platform.asked, 1);
    EXPECT_EQ(source.ports().size(), 1);

    // A change: the next refresh looks, and the one after looks once more, as the device may
    // not have been fully described at the first look; then the list is kept again.
    source.noteChange();
    EXPECT_TRUE(source.refresh());
    EXPECT_EQ(source.ports(), platform.list);
    platform.list.last().serialNumber = "FT12345";
    EXPECT_TRUE(source.refresh());
    EXPECT_EQ(source.ports().last().serialNumber, "FT12345") << "the second look sees the finished description";
    EXPECT_FALSE(source.refresh());
    EXPECT_EQ(platform.asked, 3);

    // A change during the two looks starts the two looks afresh.
    source.noteChange();
    EXPECT_TRUE(source.refresh());
    source.noteChange();
    EXPECT_TRUE(source.refresh());
    EXPECT_TRUE(source.refresh());
    EXPECT_FALSE(source.refresh());
}

TEST_F(WatchedFixture, WithoutAWatchEveryRefreshLooks)
{
    // No folder can be watched (another platform, or the watcher refused): the list is never
    // trusted and the platform is asked every time, as before.
    WatchedPortSource source(platform, {dir.filePath("missing")});
    EXPECT_FALSE(source.watching());
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(source.refresh());
    EXPECT_EQ(platform.asked, 4);
}

TEST_F(WatchedFixture, DeviceFoldersOnDisk)
{
    // dev/ stands for /dev; dev/serial/by-id does not exist until the first USB serial
    // device arrives, and must be watched from then on.
    const QString dev = dir.filePath("dev");
    const QString serial = dev + "/serial";
    const QString byId = serial + "/by-id";
    ASSERT_TRUE(QDir().mkpath(dev));
    WatchedPortSource source(platform, {dev, serial, byId});
    EXPECT_EQ(source.watchedFolders(), QStringList{dev});

    // A device node appears.
    QFile node(dev + "/ttyUSB0");
    ASSERT_TRUE(node.open(QIODevice::WriteOnly));
    node.close();
    ASSERT_TRUE(waitForChange(source)) << "a new node in the device folder is noticed";
    EXPECT_TRUE(source.refresh());
    EXPECT_TRUE(source.refresh());
    EXPECT_FALSE(source.stale());

    // udev makes the by-id folder and its link; the new folders are watched.
    ASSERT_TRUE(QDir().mkpath(byId));
    ASSERT_TRUE(waitForChange(source));
    while (source.refresh()) {
    }
    // The folders may be noticed one after the other; wait until both are watched.
    const double end = host.steadySeconds() + 5.0;
    while (source.watchedFolders().size() < 3 && host.steadySeconds() < end) {
        host.waitEvents(0.1);
        while (source.refresh()) {
        }
    }
    EXPECT_TRUE(source.watchedFolders().contains(byId));

    // Only a change inside by-id now: a link made there after the folder is watched.
    ASSERT_TRUE(QFile::link(dev + "/ttyUSB0", byId + "/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0"));
    EXPECT_TRUE(waitForChange(source)) << "a link in by-id is noticed";
}
