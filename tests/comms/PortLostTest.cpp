// A serial device that goes away while the port is open (an adapter pulled): the control closes
// and says so once, the COM-port transceiver reports PortLost and PortClosed, and every wait of
// the message layer ends at that moment with the port error instead of running to its time-out.
#include "CommsFixture.h"

#include "platform/CommsError.h"

#include <functional>
#include <optional>

using namespace orbix;
using namespace orbix::test;

namespace {

class PortLost : public CommsFixture {
protected:
    PortLost()
    {
        QObject::connect(&comms, &ORBXComms::PortStatusUpdate, [this](bool up) { status.push_back(up); });
        QObject::connect(&device, &ISerialDevice::deviceLost, [this](const QString &why) { lost << why; });
    }

    // Runs the operation with the device pulled `after` seconds into it; the error it raised,
    // and when (seconds after the pull).
    std::optional<CommsError> pullDuring(const std::function<void()> &operation, double after, double *late)
    {
        double pulledAt = -1.0;
        host.post(after, [this, &pulledAt] {
            pulledAt = host.elapsed();
            device.unplug(QStringLiteral("Input/output error"));
        });
        try {
            operation();
        } catch (const CommsError &e) {
            *late = host.elapsed() - pulledAt;
            return e;
        }
        *late = host.elapsed() - pulledAt;
        return std::nullopt;
    }

    std::vector<bool> status;
    QStringList lost;
};

} // namespace

TEST_F(PortLost, EveryWaitEndsWithThePortErrorWhenTheDeviceGoes)
{
    const OrbixMsg never = BuildMsg(950, false, false, 0);
    struct Case {
        const char *what;
        std::function<void(ORBXComms &)> operation;
    };
    const Case cases[] = {
        {"a listen", [&](ORBXComms &c) { c.ListenForMsg(MsgPattern::exact(never), 5.0f); }},
        {"an exchange",
         [&](ORBXComms &c) { c.ExchangeMsg(BuildMsg(901, false, false, 3), MsgPattern::exact(never), 5.0f); }},
        {"a checked exchange with tries left",
         [&](ORBXComms &c) {
             Exchange x;
             x.operation = QStringLiteral("Get Node Type Query");
             x.request = BuildMsg(901, false, false, 3);
             x.reply = MsgPattern::exact(never);
             x.tries = 5;
             x.timeout = 2.0f;
             c.CheckedExchange(x);
         }},
        {"the Serial Transceiver's ping", [](ORBXComms &c) { c.TransceiverPing(); }},
        {"a node ping",
         [](ORBXComms &c) {
             std::int32_t data = 0;
             bool single = true;
             c.PingNode(3, data, 3, 1.5f, single);
         }},
        {"the live-system search", [](ORBXComms &c) { c.IsLiveSystem(5, 10); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        device.setPresent(true);
        comms.LocalPortTransceiver()->SetPortOpen(true);
        status.clear(); // opened
        lost.clear();
        sink.log.clear();

        double late = -1.0;
        const std::optional<CommsError> e = pullDuring([&] { c.operation(comms); }, 0.3, &late);
        ASSERT_TRUE(e) << "the operation ended without an error";
        EXPECT_EQ(e->number(), err::PortNotOpen);
        EXPECT_EQ(e->description(), QStringLiteral("data could not be received"));
        EXPECT_EQ(late, 0.0) << "the wait went on after the device had gone";
        EXPECT_FALSE(comms.PortOpen());
        EXPECT_EQ(lost, QStringList{"Input/output error"});
        EXPECT_EQ(status, std::vector<bool>{false}) << "closed, once";
        EXPECT_EQ(sink.log.filter(QStringLiteral("has been lost")),
                  QStringList{"!Error: COM Port 1 has been lost: Input/output error"});

        // Whatever comes next fails at once too: a listen raises before it waits, a send finds
        // the port closed.
        const double before = host.elapsed();
        EXPECT_THROW(comms.ListenForMsg(MsgPattern::any(), 3.0f), CommsError);
        EXPECT_EQ(host.elapsed(), before);
        try {
            comms.SendMsg(BuildMsg(901, false, false, 3));
            ADD_FAILURE() << "sent on a lost port";
        } catch (const CommsError &e) {
            EXPECT_EQ(e.number(), err::PortNotOpen);
        }
    }
}

// The handshake's direct exchange is left idle by the loss, so bytes that arrive after the
// port is opened again reach the inbox.
TEST_F(PortLost, HandshakeExchangeIsLeftIdle)
{
    double late = -1.0;
    QByteArray reply;
    ASSERT_TRUE(pullDuring([&] { comms.TransceiverExchangeByte(0x96, reply, 3, 0.5f); }, 0.2, &late));
    device.setPresent(true);
    comms.LocalPortTransceiver()->SetPortOpen(true);
    peer.sendMsg(BuildMsg(902, true, false, 3));
    EXPECT_EQ(comms.ListenForMsg(MsgPattern::number(902), 1.0f), BuildMsg(902, true, false, 3));
}

// A pause is no listen: it waits out its time (a node's own USB port goes while the node
// restarts, and comes back); the next listen tells of the loss.
TEST_F(PortLost, PauseWaitsOutItsTime)
{
    double late = -1.0;
    EXPECT_FALSE(pullDuring([&] { EXPECT_EQ(comms.Pause(1.0f), WaitResult::TimedOut); }, 0.2, &late));
    EXPECT_NEAR(late, 0.8, 0.01); // the program's clock is a 32-bit float
    EXPECT_TRUE(comms.PortLost());
    EXPECT_THROW(comms.ListenForMsg(MsgPattern::any(), 1.0f), CommsError);
}

// Opened again, the port works as before; a port closed on purpose is no loss.
TEST_F(PortLost, OpenedAgainTheWaitsWork)
{
    double late = -1.0;
    ASSERT_TRUE(pullDuring([&] { comms.ListenForMsg(MsgPattern::any(), 2.0f); }, 0.1, &late));
    device.setPresent(true);
    comms.LocalPortTransceiver()->SetPortOpen(true);
    EXPECT_FALSE(comms.PortLost());
    answer([](OrbixMsg m) { return MsgCmd(m) == 901; },
           [](OrbixMsg m) { return BuildMsg(902, true, false, MsgData(m)); });
    EXPECT_EQ(comms.ExchangeMsg(BuildMsg(901, false, false, 4), MsgPattern::number(902), 1.0f),
              BuildMsg(902, true, false, 4));

    comms.ClosePort();
    EXPECT_FALSE(comms.PortLost());
    const double before = host.elapsed();
    EXPECT_EQ(comms.ListenForMsg(MsgPattern::any(), 0.5f), NoMsg);
    EXPECT_NEAR(host.elapsed() - before, 0.5, 0.01);
    EXPECT_EQ(lost.size(), 1);
}

// A device pulled while the port is closed reports nothing: there was no link to lose.
TEST_F(PortLost, NothingToLoseWhileClosed)
{
    comms.ClosePort();
    status.clear();
    device.unplug();
    EXPECT_TRUE(lost.isEmpty());
    EXPECT_TRUE(status.empty());
    EXPECT_FALSE(comms.PortLost());
}
