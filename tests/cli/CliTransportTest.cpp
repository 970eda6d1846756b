// orbix-cli and the port type: how --transceiver and the port itself choose it, what a type
// this version cannot use ends with, and what a run through another transport counts as sent.
#include "CliRunFixture.h"
#include "platform/VirtualHost.h"
#include "settings/AppDataFolder.h"
#include "settings/DownloadSettings.h"
#include "support/FakeTransport.h"
#include "transports/SerialPortSource.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <optional>

using namespace orbix;
using namespace orbix::test;

namespace {

class CliTransportTest : public CliRunTest {
protected:
    CliTransportTest() { env.host = &virtualHost; }

    QJsonObject lastJson() const
    {
        return console.stdoutLines.isEmpty() ? QJsonObject()
                                             : QJsonDocument::fromJson(console.stdoutLines.last().toUtf8()).object();
    }

    VirtualHost virtualHost;
};

struct TypeCase {
    const char *name;
    QStringList arguments; // after the command
    const char *command;
};

// The port type chosen, seen through what the modem transport asks first: a number to dial.
TEST_F(CliTransportTest, ThePortTypeFollowsTheChoiceOrThePort)
{
    // COM3 is the modem port of the saved settings.
    DownloadSettings saved;
    saved.modemPort = 3;
    ASSERT_EQ(saveDownloadSettings(AppDataFiles::in(data.path()).settingsFile, saved).ok, true);

    // A modem, chosen or saved, needs a number to dial: without --phone or a terminal, nothing runs.
    const TypeCase modems[] = {
        {"--transceiver modem", {"--port", "sim:invalidated", "--transceiver", "modem"}, "download"},
        {"the saved modem port", {"--port", "COM3"}, "download"},
    };
    for (const TypeCase &c : modems) {
        SCOPED_TRACE(c.name);
        console.stdoutLines.clear();
        console.stderrLines.clear();
        QStringList arguments{QString::fromLatin1(c.command), design("Cab_Node 5.bin")};
        arguments << c.arguments << QStringLiteral("--target") << QStringLiteral("5") << QStringLiteral("--yes");
        EXPECT_EQ(run(arguments), 2) << console.stderrLines.join('\n').toStdString();
        EXPECT_TRUE(console.stderrLines.contains(
            QStringLiteral("orbix-cli: a modem needs the number to dial: --phone NUMBER (no terminal to ask)")))
            << console.stderrLines.join('\n').toStdString();
    }
}

// A port type whose transport this build does not hold ends before anything is sent: its line,
// status 4 and the result "unavailable". Which line shows which port type the port gave: a
// device with the Lumen III's own USB identity, the saved modem port, or the choice. The COM-port
// types open the device itself (here none is there) and the log names the transceiver.
TEST_F(CliTransportTest, APortTypeWithoutItsTransportIsUnavailableAndTheTypeFollowsThePort)
{
    DownloadSettings saved;
    saved.modemPort = 9;
    ASSERT_EQ(saveDownloadSettings(AppDataFiles::in(data.path()).settingsFile, saved).ok, true);
    const auto device = [](const char *path, std::optional<UsbId> id) {
        SerialPortEntry e;
        e.systemLocation = QString::fromLatin1(path);
        e.portName = e.systemLocation.section(QLatin1Char('/'), -1);
        e.hasUsbId = id.has_value();
        e.usbId = id.value_or(UsbId{});
        return e;
    };
    ports.entries = {device("/dev/orbix-test-node", kDirectNodeUsbId),
                     device("/dev/orbix-test-usb", kUsbTransceiverUsbId),
                     device("/dev/orbix-test-serial", std::nullopt)};
    // Only what every build has: the COM port of the Serial and the USB Transceiver.
    env.makeTransports = [](const TransportServices &services) { return std::make_unique<TransportSet>(services); };

    const QString modemLine =
        QStringLiteral("Downloads through a modem are not available in this version yet: no data was sent.");
    const QString directLine = QStringLiteral(
        "Downloads through the Lumen III USB Direct port are not available in this version yet: no data was sent.");
    const QString invalidateDirect = QStringLiteral(
        "Invalidating a node through its Lumen III USB Direct port is not available in this version yet.");
    const QString invalidateModem =
        QStringLiteral("Invalidating a node over a modem is not available in this version yet.");
    struct Case {
        const char *name;
        QStringList arguments; // after the command and, for download, the Design
        const char *command;
        QString line;       // printed on stdout or stderr
        const char *logged; // a line of the log, or null
        const char *result; // the JSON's result
    };
    const Case cases[] = {
        {"--transceiver modem",
         {"--port", "sim:invalidated", "--transceiver", "modem", "--phone", "5551234"},
         "download",
         modemLine,
         nullptr,
         "unavailable"},
        {"--transceiver direct",
         {"--port", "sim:invalidated", "--transceiver", "direct"},
         "download",
         directLine,
         nullptr,
         "unavailable"},
        {"a device with the Lumen III USB identity",
         {"--port", "/dev/orbix-test-node"},
         "download",
         directLine,
         nullptr,
         "unavailable"},
        {"the saved modem port",
         {"--port", "COM9", "--phone", "5551234"},
         "download",
         modemLine,
         nullptr,
         "unavailable"},
        {"a device with the USB Transceiver's identity",
         {"--port", "/dev/orbix-test-usb"},
         "download",
         QString(),
         "  Transceiver: USB, Virtual ",
         "port-not-opened"},
        {"a device without a USB identity",
         {"--port", "/dev/orbix-test-serial"},
         "download",
         QString(),
         "  Transceiver: Serial Port ",
         "port-not-opened"},
        {"invalidate, --transceiver direct",
         {"--port", "sim:invalidated", "--transceiver", "direct"},
         "invalidate",
         invalidateDirect,
         nullptr,
         nullptr},
        {"invalidate, a device with the Lumen III USB identity",
         {"--port", "/dev/orbix-test-node"},
         "invalidate",
         invalidateDirect,
         nullptr,
         nullptr},
        {"invalidate, the saved modem port",
         {"--port", "COM9", "--phone", "5551234"},
         "invalidate",
         invalidateModem,
         nullptr,
         nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        console = RecordingConsole{};
        QFile::remove(logPath());
        QStringList arguments{QString::fromLatin1(c.command)};
        if (QLatin1String(c.command) == QLatin1String("download"))
            arguments << design("Cab_Node 5.bin");
        arguments << c.arguments << QStringLiteral("--target") << QStringLiteral("5") << QStringLiteral("--yes")
                  << QStringLiteral("--json");
        EXPECT_EQ(run(arguments), 4) << console.stderrLines.join('\n').toStdString();
        if (!c.line.isEmpty()) {
            EXPECT_TRUE(console.stderrLines.contains(c.line)) << console.stderrLines.join('\n').toStdString();
        }
        if (c.logged) {
            EXPECT_FALSE(
                logLines()
                    .filter(QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(QLatin1String(c.logged)) +
                                               QStringLiteral("\\d+$")))
                    .isEmpty())
                << logLines().join('\n').toStdString();
        }
        const QJsonObject json = lastJson();
        EXPECT_EQ(json[QStringLiteral("exitStatus")].toInt(), 4);
        if (c.result) {
            EXPECT_EQ(json[QStringLiteral("result")].toString(), QString::fromLatin1(c.result));
        }
    }
}

TEST_F(CliTransportTest, BytesSentAreWhatTheTransportWrote)
{
    qint64 written = -1;
    env.makeTransports = [&written](const TransportServices &services) {
        auto set = std::make_unique<TransportSet>(services);
        set->add(std::make_unique<SerialLineTransport>(TransportModem, services, &written));
        return set;
    };
    // The modem reaches the nodes directly, with no Serial Transceiver to talk to; it needs a number.
    EXPECT_EQ(run({QStringLiteral("download"), design("Cab_Node 5.bin"), QStringLiteral("--port"),
                   QStringLiteral("sim:no-transceiver"), QStringLiteral("--transceiver"), QStringLiteral("modem"),
                   QStringLiteral("--phone"), QStringLiteral("5551234"), QStringLiteral("--target"),
                   QStringLiteral("5"), QStringLiteral("--yes"), QStringLiteral("--json")}),
              0)
        << console.stdoutLines.join('\n').toStdString();
    const QJsonObject json = lastJson();
    EXPECT_EQ(json[QStringLiteral("result")].toString(), QStringLiteral("done"));
    EXPECT_GT(written, 4096);
    EXPECT_EQ(qint64(json[QStringLiteral("bytesSent")].toDouble()), written);
}

} // namespace
