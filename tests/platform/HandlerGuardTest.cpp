// Errors raised inside event handlers: reported once, never past the handler, and the program
// goes on waiting as before.

#include "platform/HandlerGuard.h"
#include "comms/CTransCOMPort.h"
#include "comms/ORBXComms.h"
#include "platform/CommsError.h"
#include "platform/VirtualHost.h"
#include "platform/VirtualSerialDevice.h"
#include "support/QtTestMain.h"
#include "support/Recorders.h"

#include <gtest/gtest.h>

namespace orbix::test {
namespace {

const QString Line = QStringLiteral("!Error (0x80040183): \"the carrier was lost\" in 'MSComm_OnComm()'");

class HandlerGuardTest : public ::testing::Test {
protected:
    HandlerGuardTest() : device(host), comms(host, &device)
    {
        ensureQtApp();
        prompts.strict = false;
        comms.SetTargetPort(TransportComPort);
        comms.LocalPortTransceiver()->Connect(1);
        // A handler of received bytes that raises, as a modem's does when the carrier drops.
        QObject::connect(comms.LocalPortTransceiver(), &ITransceiver::DataArrived, &comms, [] {
            raiseCommsError(err::ModemNoCarrier, QStringLiteral("the carrier was lost"),
                            QStringLiteral("Downloader.CTransModem.MSComm_OnComm"));
        });
    }

    VirtualHost host;
    VirtualSerialDevice device;
    ORBXComms comms;
    RecordingSink sink;
    ScriptedPrompts prompts;
};

TEST_F(HandlerGuardTest, ARaiseInADataHandlerIsReportedAndTheWaitsGoOn)
{
    for (const bool downloading : {false, true}) {
        SCOPED_TRACE(downloading ? "during a download" : "idle");
        sink.log.clear();
        sink.errorLog.clear();
        prompts.boxes.clear();
        HandlerErrorReport report(&sink, &prompts, [downloading] { return downloading; });

        device.deliver(QByteArray(1, '\x11'));
        const float before = host.now();
        // The bytes arrive while the layer waits; the wait ends when its time is up, no sooner.
        EXPECT_EQ(comms.ListenForMsg(MsgPattern::any(), 2.0f), NoMsg);
        EXPECT_NEAR(host.now() - before, 2.0f, 0.05f);

        EXPECT_EQ(sink.log, QStringList{Line});
        EXPECT_EQ(sink.errorLog, QStringList{Line + QStringLiteral(" [Downloader.CTransModem.MSComm_OnComm]")});
        // The error report shows once when nothing runs, and not at all during a download.
        ASSERT_EQ(prompts.boxes.size(), downloading ? 0u : 1u);
        if (!downloading) {
            EXPECT_EQ(prompts.boxes[0].icon, PromptIcon::Critical);
            EXPECT_TRUE(prompts.boxes[0].text.contains(QStringLiteral("Error #0x80040183: the carrier was lost")))
                << prompts.boxes[0].text.toStdString();
        }
    }
}

TEST_F(HandlerGuardTest, WithoutAReportTheErrorStillGoesNoFurther)
{
    device.deliver(QByteArray(1, '\x11'));
    EXPECT_NO_THROW(host.advance(1.0));
    EXPECT_TRUE(sink.log.isEmpty());
}

TEST(HandlerGuard, TheNewestReportIsUsedWhicheverGoesFirst)
{
    RecordingSink a, b;
    auto first = std::make_unique<HandlerErrorReport>(&a, nullptr);
    auto second = std::make_unique<HandlerErrorReport>(&b, nullptr);
    const auto raise = [] { throw CommsError(1, QStringLiteral("x"), QString()); };
    EXPECT_FALSE(Guarded("Handler", raise));
    EXPECT_EQ(b.log.size(), 1);
    // The older one goes first: the newer stays in use, and after it nothing dangles.
    first.reset();
    Guarded("Handler", raise);
    EXPECT_EQ(b.log.size(), 2);
    second.reset();
    EXPECT_EQ(HandlerErrorReport::current(), nullptr);
    EXPECT_TRUE(Guarded("Handler", [] {}));
    EXPECT_TRUE(a.log.isEmpty());
}

} // namespace
} // namespace orbix::test
