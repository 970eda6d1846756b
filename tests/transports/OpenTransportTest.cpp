// Opening a port type's transport, the one way a download and an invalidation both do it.

#include "transports/OpenTransport.h"
#include "comms/ORBXComms.h"
#include "platform/VirtualHost.h"
#include "platform/VirtualSerialDevice.h"
#include "support/FakeTransport.h"
#include "support/QtTestMain.h"
#include "support/Recorders.h"

#include <gtest/gtest.h>

namespace orbix::test {
namespace {

// Fixture with one fake modem transport on port 2, owned by a transport set that the comms layer
// uses as its transport provider.
class OpenTransportTest : public ::testing::Test {
protected:
    OpenTransportTest()
        : device(host), comms(host, &device), set([this] {
              TransportServices s;
              s.host = &host;
              return s;
          }())
    {
        ensureQtApp();
        auto t = std::make_unique<FakeTransport>(TransportModem);
        t->port = 2;
        // The raw pointer stays usable after the move because the set owns the transport for the
        // fixture's whole life.
        modem = t.get();
        set.add(std::move(t));
        comms.SetTransportProvider(&set);
    }

    // Target node 5 and the "AT&F" init string are fixed here so tests can check that they reach
    // the connect step; messages go to log.
    OpenResult open(int portType, int comPort = 1)
    {
        ConnectRequest request;
        request.portType = portType;
        request.comPort = comPort;
        request.targetNode = 5;
        request.modemInitString = QStringLiteral("AT&F");
        return OpenTransport(comms, &set, request, &log);
    }

    VirtualHost host;
    VirtualSerialDevice device;
    ORBXComms comms;
    TransportSet set;
    FakeTransport *modem = nullptr;
    RecordingSink log;
};

TEST_F(OpenTransportTest, AConnectStepEndsInOneOfItsFourWays)
{
    struct Case {
        const char *name;
        std::function<ConnectResult(ORBXComms &)> step;
        // When set, the transceiver's rx flag is cleared before opening, so an open port still
        // yields NoRxTx.
        bool rxOnly;
        OpenResult::Kind kind;
        int errorCode;
    };
    // The first two cases run the same step and differ only in rxOnly, so the Opened/NoRxTx split
    // comes from the transceiver's rx flag, not from the step.
    const Case cases[] = {
        {"opened",
         [this](ORBXComms &) {
             modem->current()->SetPortOpen(true);
             return ConnectResult::opened();
         },
         false, OpenResult::Opened, 0},
        {"opened for one direction only",
         [this](ORBXComms &) {
             modem->current()->SetPortOpen(true);
             return ConnectResult::opened();
         },
         true, OpenResult::NoRxTx, 0},
        {"not opened",
         [](ORBXComms &) {
             ConnectResult r;
             r.kind = ConnectResult::NotOpened;
             r.systemReason = QStringLiteral("No such device");
             return r;
         },
         false, OpenResult::NotOpened, 0},
        {"refused",
         [](ORBXComms &) {
             ConnectResult r;
             r.kind = ConnectResult::Refused;
             r.message = QStringLiteral("not this node");
             r.errorCode = 18;
             return r;
         },
         false, OpenResult::Refused, 18},
        {"cancelled", [](ORBXComms &) { return ConnectResult::cancelled(); }, false, OpenResult::Cancelled, 0},
        // The user cancelled while the step ran, whatever the step itself made of it.
        {"opened after the user cancelled",
         [this](ORBXComms &c) {
             c.UserCancel();
             modem->current()->SetPortOpen(true);
             return ConnectResult::opened();
         },
         false, OpenResult::Cancelled, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh layer for each case keeps the last case's UserCancel from reaching another
        // case's layer.
        ORBXComms layer(host, &device);
        layer.SetTransportProvider(&set);
        // The case is captured by reference, which holds only while this iteration runs.
        modem->onConnect = [&c](ORBXComms &on, const ConnectRequest &) { return c.step(on); };
        // Clears transceivers and log lines left by earlier cases before this case makes its own.
        modem->made.clear();
        log.log.clear();
        ConnectRequest request;
        request.portType = PortModem;
        request.comPort = 2;
        // Made before the connect step runs, so the step's transceiver can be told about Rx.
        layer.SetTargetPort(TransportModem);
        modem->current()->rx = !c.rxOnly;
        const OpenResult r = OpenTransport(layer, &set, request, &log);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.errorCode, c.errorCode);
        // Only an Opened result writes the success line, worded with the modem's port name, and it
        // leaves the transceiver at 9600 baud.
        if (c.kind == OpenResult::Opened) {
            EXPECT_EQ(log.log, QStringList{QStringLiteral("Modem on COM 2 successfully opened.")});
            EXPECT_EQ(modem->current()->baud, 9600);
        } else {
            // Any other outcome, NoRxTx and Refused included, logs nothing; on failure the joined
            // log is printed.
            EXPECT_TRUE(log.log.isEmpty()) << log.log.join(QLatin1Char('|')).toStdString();
        }
        // A NotOpened result carries the step's systemReason through unchanged.
        if (c.kind == OpenResult::NotOpened) {
            EXPECT_EQ(r.systemReason, QStringLiteral("No such device"));
        }
    }
}

// The set holds only the modem, so the remote and direct USB types, and the unknown 42, find no
// transport.
TEST_F(OpenTransportTest, APortTypeWithoutItsTransportIsUnavailableAndOpensNothing)
{
    for (int portType : {int(PortRemote), int(PortDirectUsb), 42}) {
        const OpenResult r = open(portType);
        EXPECT_EQ(r.kind, OpenResult::Unavailable) << portType;
        EXPECT_EQ(comms.TargetPort(), TransportNone);
    }
    // The modem's connect step never ran, and the serial device was not opened either.
    EXPECT_EQ(modem->connects, 0);
    EXPECT_FALSE(device.isOpen());
}

TEST_F(OpenTransportTest, TheConnectStepHearsThePortTheUserChose)
{
    // Port 2 comes from the call, while node 5 and the init string come from the helper's
    // defaults.
    ASSERT_EQ(open(PortModem, 2).kind, OpenResult::Opened);
    EXPECT_EQ(modem->connects, 1);
    EXPECT_EQ(modem->lastRequest.comPort, 2);
    EXPECT_EQ(modem->lastRequest.targetNode, 5);
    EXPECT_EQ(modem->lastRequest.modemInitString, QStringLiteral("AT&F"));
    // The closing step is the transport's own.
    CloseTransport(comms, &set);
    EXPECT_EQ(modem->closes, 1);
    EXPECT_FALSE(modem->current()->open);
}

TEST_F(OpenTransportTest, TheComPortOpensOnTheChosenNumberOrSaysWhyNot)
{
    // Starting from COM 0 proves that the open itself moved the device to port 4.
    device.setCommPort(0);
    const OpenResult opened = open(PortSerialTransceiver, 4);
    ASSERT_EQ(opened.kind, OpenResult::Opened);
    EXPECT_EQ(device.commPort(), 4);
    EXPECT_TRUE(device.isOpen());
    EXPECT_EQ(log.log, QStringList{QStringLiteral("COM Port 4 successfully opened.")});
    CloseTransport(comms, &set);
    EXPECT_FALSE(device.isOpen());

    // An adapter that is not there: the port raised, and that is what the caller reports.
    device.setPresent(false);
    // The USB Transceiver type opens through the same serial device, so an absent device fails it
    // the same way, with err::PortStateFailed.
    const OpenResult refused = open(PortUsbTransceiver, 4);
    EXPECT_EQ(refused.kind, OpenResult::NotOpened);
    ASSERT_TRUE(refused.error.has_value());
    EXPECT_EQ(refused.error->number(), err::PortStateFailed);
}

} // namespace
} // namespace orbix::test
