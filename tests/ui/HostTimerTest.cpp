// A timer of the window whose handler raises: the error is reported and the timer runs on.

#include "ui/HostTimer.h"
#include "platform/CommsError.h"
#include "platform/HandlerGuard.h"
#include "platform/VirtualHost.h"
#include "support/Recorders.h"

#include <gtest/gtest.h>

namespace orbix::test {
namespace {

// The handler raises a comms error on every call; the test checks that the timer reports each one
// and keeps running.
TEST(HostTimer, AHandlerThatRaisesIsReportedAndTheTimerRunsOn)
{
    VirtualHost host;
    RecordingSink sink;
    HandlerErrorReport report(&sink, nullptr);
    int calls = 0;
    // The timer runs on the virtual host's clock with an interval of 1.0, so advancing that clock
    // fires it without real waiting.
    HostTimer timer(
        host, 1.0, false,
        [&calls] {
            ++calls;
            raiseCommsError(err::PortNotAssigned, QStringLiteral("the COM Port's connection state cannot be queried"),
                            QStringLiteral("Downloader.CTransCOMPort.ITransceiver_PortOpen.Get"));
        },
        "TimerUSBDetect_Timer");
    timer.start();
    // Advancing 3.5 seconds fires the handler at 1, 2 and 3 seconds. No raised error escapes
    // advance, and each one adds a line to the sink, so three calls give three log lines.
    EXPECT_NO_THROW(host.advance(3.5));
    EXPECT_EQ(calls, 3);
    EXPECT_TRUE(timer.isActive());
    ASSERT_EQ(sink.log.size(), 3);
    // The report line holds the error code in hex, the message in quotes and the timer's given
    // name followed by "()".
    EXPECT_EQ(sink.log[0], QStringLiteral("!Error (0x80040101): \"the COM Port's connection state cannot be "
                                          "queried\" in 'TimerUSBDetect_Timer()'"));
}

} // namespace
} // namespace orbix::test
