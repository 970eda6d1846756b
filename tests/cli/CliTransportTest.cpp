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
