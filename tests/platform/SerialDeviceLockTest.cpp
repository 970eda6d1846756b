// One serial device has one lock, whatever name it is opened under: a second control cannot
// open it through a link while the first holds it open through the device's own name (and the
// other way round), and can once the first has closed it.
#include "platform/QtSerialDevice.h"
#include "support/FixedComPort.h"
#include "support/PtyPair.h"
#include "support/QtTestMain.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace orbix;
using test::PtyPair;

TEST(SerialDeviceLock, OneDeviceHasOneLockWhateverItsName)
{
    test::ensureQtApp();
    PtyPair pty;
    ASSERT_FALSE(pty.path.isEmpty()) << "no pseudo-terminal available";
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("serial-link"));
    ASSERT_TRUE(QFile::link(pty.path, link));

    struct Case {
        const char *what;
        QString first, second;
    };
    const Case cases[] = {
        {"the device, then a link to it", pty.path, link},
        {"a link, then the device", link, pty.path},
        {"the same name twice", pty.path, pty.path},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        test::FixedComPort firstName(1, c.first), secondName(2, c.second);
        QtSerialDevice first(&firstName), second(&secondName);
        first.setCommPort(1);
        second.setCommPort(2);
        first.setOpen(true);
        ASSERT_TRUE(first.isOpen()) << first.lastError().toStdString();
        second.setOpen(true);
        EXPECT_FALSE(second.isOpen()) << "opened a device that is open already";
        EXPECT_FALSE(second.lastError().isEmpty());

        first.setOpen(false);
        second.setOpen(true);
        EXPECT_TRUE(second.isOpen()) << "the lock outlived the port: " << second.lastError().toStdString();
    }
}
