// orbix-cli and the port type: how --transceiver and the port itself choose it, what a type
// this version cannot use ends with, and what a run through another transport counts as sent.
#include "CliRunFixture.h"
#include "platform/VirtualHost.h"
#include "settings/AppDataFolder.h"
#include "settings/DownloadSettings.h"
#include "support/FakeTransport.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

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
    const char *line; // the line that says the type cannot be used
};

// The port type chosen, seen through the line of the transport this version cannot use.
TEST_F(CliTransportTest, ThePortTypeFollowsTheChoiceOrThePort)
{
    // A Lumen III's own USB port at /dev/ttyACM7, and COM3 the modem port of the saved settings.
    SerialPortEntry lumen;
    lumen.systemLocation = QStringLiteral("/dev/ttyACM7");
    lumen.portName = QStringLiteral("ttyACM7");
    lumen.hasUsbId = true;
    lumen.usbId = kDirectNodeUsbId;
    ports.entries = {lumen};
    DownloadSettings saved;
    saved.modemPort = 3;
    ASSERT_EQ(saveDownloadSettings(AppDataFiles::in(data.path()).settingsFile, saved).ok, true);

    const char *modemLine = "Downloads through a modem are not available in this version yet: no data was sent.";
    const char *directLine = "Downloads through the Lumen III USB Direct port are not available in this version yet: "
                             "no data was sent.";
    const TypeCase cases[] = {
        {"--transceiver modem", {"--port", "sim:invalidated", "--transceiver", "modem"}, "download", modemLine},
        {"a Lumen III's USB port", {"--port", "/dev/ttyACM7"}, "download", directLine},
        {"the saved modem port", {"--port", "COM3"}, "download", modemLine},
        {"invalidate --transceiver direct",
         {"--port", "sim:invalidated", "--transceiver", "direct"},
         "invalidate",
         "Invalidating a node through its Lumen III USB Direct port is not available in this version yet."},
    };
    for (const TypeCase &c : cases) {
        SCOPED_TRACE(c.name);
        console.stdoutLines.clear();
        console.stderrLines.clear();
        QStringList arguments{QString::fromLatin1(c.command)};
        if (QLatin1String(c.command) == QLatin1String("download"))
            arguments << design("Cab_Node 5.bin");
        arguments << c.arguments << QStringLiteral("--target") << QStringLiteral("5") << QStringLiteral("--yes")
                  << QStringLiteral("--json");
        EXPECT_EQ(run(arguments), 4) << console.stderrLines.join('\n').toStdString();
        // With --json the message lines go to stderr; stdout holds the JSON object alone.
        EXPECT_TRUE(console.stderrLines.contains(QString::fromLatin1(c.line)))
            << console.stderrLines.join('\n').toStdString();
        EXPECT_EQ(console.stdoutLines.size(), 1);
        const QJsonObject json = lastJson();
        EXPECT_EQ(json[QStringLiteral("result")].toString(), QLatin1String(c.command) == QLatin1String("download")
                                                                 ? QStringLiteral("unavailable")
                                                                 : QStringLiteral("transport-not-available"));
        if (QLatin1String(c.command) == QLatin1String("download")) {
            EXPECT_EQ(json[QStringLiteral("bytesSent")].toInt(-1), 0);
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
    // The modem reaches the nodes directly, with no Serial Transceiver to talk to.
    EXPECT_EQ(run({QStringLiteral("download"), design("Cab_Node 5.bin"), QStringLiteral("--port"),
                   QStringLiteral("sim:no-transceiver"), QStringLiteral("--transceiver"), QStringLiteral("modem"),
                   QStringLiteral("--target"), QStringLiteral("5"), QStringLiteral("--yes"), QStringLiteral("--json")}),
              0)
        << console.stdoutLines.join('\n').toStdString();
    const QJsonObject json = lastJson();
    EXPECT_EQ(json[QStringLiteral("result")].toString(), QStringLiteral("done"));
    EXPECT_GT(written, 4096);
    EXPECT_EQ(qint64(json[QStringLiteral("bytesSent")].toDouble()), written);
}

} // namespace
