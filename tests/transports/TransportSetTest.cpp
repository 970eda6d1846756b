// The transport set behind a message layer: which transceiver each selection makes current,
// who listens to it, and what the layer's PortName and cancel reach.

#include "transports/TransportSet.h"
#include "comms/CTransCOMPort.h"
#include "comms/ORBXComms.h"
#include "platform/VirtualHost.h"
#include "platform/VirtualSerialDevice.h"
#include "support/FakeTransport.h"
#include "support/QtTestMain.h"

#include <gtest/gtest.h>

namespace orbix::test {
namespace {

// Fixture with remote, direct USB and modem fake transports on ports 7 and 2; only the direct one
// is built with true, and it is the one that makes a fresh transceiver on every selection.
class TransportSetTest : public ::testing::Test {
protected:
    TransportSetTest()
        : device(host), comms(host, &device), set([this] {
              TransportServices s;
              s.host = &host;
              return s;
          }())
    {
        ensureQtApp();
        auto remote = std::make_unique<FakeTransport>(TransportRemote);
        auto direct = std::make_unique<FakeTransport>(TransportDirectUsb, true);
        auto modem = std::make_unique<FakeTransport>(TransportModem);
        direct->port = 7;
        modem->port = 2;
        this->remote = remote.get();
        this->direct = direct.get();
        this->modem = modem.get();
        set.add(std::move(remote));
        set.add(std::move(direct));
        set.add(std::move(modem));
        comms.SetTransportProvider(&set);
        // The plain COM port type uses the serial device itself, so its name reads "COM Port 3".
        device.setCommPort(3);
    }

    VirtualHost host;
    VirtualSerialDevice device;
    ORBXComms comms;
    TransportSet set;
    FakeTransport *remote = nullptr;
    FakeTransport *direct = nullptr;
    FakeTransport *modem = nullptr;
};

TEST_F(TransportSetTest, EachSelectionMakesItsTransceiverCurrentAndListensToItOnce)
{
    struct Step {
        int type;
        const char *portName;
    };
    const Step steps[] = {
        {TransportComPort, "COM Port 3"},   {TransportDirectUsb, "COM Port 7"},     {TransportDirectUsb, "COM Port 7"},
        {TransportModem, "Modem on COM 2"}, {TransportRemote, "Remote Downloader"}, {TransportComPort, "COM Port 3"},
    };
    // Selecting direct USB twice in a row counts as two selections, while selecting COM Port again
    // does not involve the set's fakes.
    for (const Step &step : steps) {
        comms.SetTargetPort(step.type);
        EXPECT_EQ(comms.TargetPort(), step.type);
        EXPECT_EQ(comms.PortName(), QString::fromLatin1(step.portName)) << step.type;
    }
    // The node's USB port got a new transceiver at its second selection; the others kept theirs.
    ASSERT_EQ(direct->made.size(), 2u);
    EXPECT_NE(direct->made[0].get(), direct->made[1].get());
    EXPECT_EQ(modem->made.size(), 1u);
    EXPECT_EQ(remote->made.size(), 1u);
    EXPECT_EQ(direct->selections, 2);
    EXPECT_EQ(modem->selections, 1);
    // Each transceiver is listened to once, however often it was selected.
    for (FakeTransport *t : {remote, direct, modem})
        for (const auto &made : t->made)
            EXPECT_EQ(made->listeners(), 1) << made->TransceiverType();
}

TEST_F(TransportSetTest, OnlyTheCurrentTransceiverFeedsTheInbox)
{
    comms.SetTargetPort(TransportDirectUsb);
    // A second selection of direct USB replaces the first transceiver, and both pointers stay
    // valid because made keeps every transceiver.
    FakeTransceiver *first = direct->current();
    comms.SetTargetPort(TransportDirectUsb);
    FakeTransceiver *second = direct->current();

    const QByteArray ping = QByteArray::fromHex("00AE140005C7");
    first->receive(ping);
    // Bytes from a transceiver that is no longer current are counted as dropped instead of queued.
    EXPECT_EQ(comms.PendingIn(), 0);
    EXPECT_EQ(comms.DroppedBytes(), ping.size());
    second->receive(ping);
    // The same six bytes from the current transceiver arrive as one pending message.
    EXPECT_EQ(comms.PendingIn(), 1);
}

TEST_F(TransportSetTest, UserCancelReachesTheTransportsAndATypeNobodyRegisteredHasNone)
{
    comms.SetTargetPort(TransportModem);
    comms.UserCancel();
    // The layer passes the cancel to the current transport and also keeps its own cancelled flag.
    EXPECT_EQ(modem->cancels, 1);
    EXPECT_TRUE(comms.Cancelled());

    TransportServices services;
    services.host = &host;
    TransportSet empty(services);
    ORBXComms bare(host, &device);
    bare.SetTransportProvider(&empty);
    // With nothing registered, every selection falls back to TransportNone and the layer's default
    // port name.
    for (int type : {TransportRemote, TransportDirectUsb, TransportModem}) {
        bare.SetTargetPort(type);
        EXPECT_EQ(bare.TargetPort(), TransportNone) << type;
        EXPECT_EQ(bare.PortName(), QStringLiteral("Unspecified COM Port"));
    }
}

TEST_F(TransportSetTest, BytesSentCountOnlyWhatTheCurrentTransportWrote)
{
    comms.SetTargetPort(TransportModem);
    modem->current()->SetPortOpen(true);
    comms.SendByteStream(QByteArray("ATZ\r"));
    // The four bytes of "ATZ\r" are counted from the current transceiver's report.
    EXPECT_EQ(comms.BytesSent(), 4);
    // A transceiver that is not current reporting sent bytes adds nothing.
    comms.SetTargetPort(TransportRemote);
    // The modem's transceiver is no longer current, so its report of 10 bytes is ignored.
    emit modem->current()->DataSent(10);
    EXPECT_EQ(comms.BytesSent(), 4);
    // A transport whose writes raise no DataSent counts them itself.
    comms.CountBytesSent(6);
    // Counting by hand adds to the same total: 4 + 6 = 10.
    EXPECT_EQ(comms.BytesSent(), 10);
}

} // namespace
} // namespace orbix::test
