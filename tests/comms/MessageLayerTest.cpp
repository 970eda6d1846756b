#include "CommsFixture.h"

#include "platform/CommsError.h"

using namespace orbix;
using namespace orbix::test;

namespace {
const OrbixMsg Ping5 = BuildMsg(901, false, false, 5);
const OrbixMsg Reply5 = BuildMsg(902, true, false, 5);
} // namespace

class MessageLayer : public CommsFixture {};

TEST_F(MessageLayer, SendsFramesAndSingleBytesInByteMode)
{
    comms.SendMsg(Ping5);
    EXPECT_EQ(device.written().toHex(), "00ae140005c7");
    device.clearWritten();

    comms.ChangeByteMode(1);
    EXPECT_EQ(comms.BytesPerMsg(), 1);
    comms.SendMsg(0x12345);
    comms.BuildAndSendMsg(901, false, false, 5); // always a whole frame
    EXPECT_EQ(device.written().toHex(), "45"
                                        "00ae140005c7");
    device.clearWritten();

    comms.SendByteString(QStringLiteral("AB\u00e9"));
    comms.SendByteStream(QByteArray::fromHex("0001ff"));
    EXPECT_EQ(device.written().toHex(), "4142e9"
                                        "0001ff");
}

TEST_F(MessageLayer, ReassemblesFramesFromAnyByteStream)
{
    struct Case {
        const char *name;
        QList<QByteArray> chunks;
        QList<OrbixMsg> expected;
    };
    const QByteArray f1 = FrameOf(Reply5), f2 = FrameOf(BuildMsg(950, false, true, 0x0102));
    QByteArray badSum = f1;
    badSum[5] = char(badSum[5] + 1);
    const Case cases[] = {
        {"split over events", {f1.left(2), f1.mid(2, 3), f1.mid(5)}, {Reply5}},
        {"garbage before", {QByteArray::fromHex("ff00a0121314") + f1}, {Reply5}},
        {"bad checksum ignored", {badSum, f2}, {BuildMsg(950, false, true, 0x0102)}},
        {"back to back", {f1 + f2}, {Reply5, BuildMsg(950, false, true, 0x0102)}},
    };
    for (const auto &c : cases) {
        comms.FlushInputBuffer();
        const int before = comms.WriteIndex();
        double t = 0.001;
        for (const auto &chunk : c.chunks)
            peer.sendBytes(chunk, t += 0.001);
        host.advance(0.1);
        QList<OrbixMsg> got;
        for (int i = before; i != comms.WriteIndex(); i = (i + 1) % ORBXComms::InboxSize)
            got << comms.InboxSlot(i);
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST_F(MessageLayer, ByteModeTakesEveryByteAndChangeResubmitsPartialFrame)
{
    // Three bytes of a frame arrive in frame mode, then the layer switches to byte mode.
    peer.sendBytes(QByteArray::fromHex("00ae14"));
    host.advance(0.1);
    EXPECT_EQ(comms.PendingIn(), 0);
    EXPECT_EQ(comms.ChangeByteMode(1), 0);
    EXPECT_EQ(comms.PendingIn(), 3);
    EXPECT_EQ(comms.GetMsg(0, 0), 0) << "a 0x00 byte is message 0 in byte mode";
    EXPECT_EQ(comms.GetMsg(0xAE, 0), 0xAE);
    EXPECT_EQ(comms.GetMsg(0x14, 0), 0x14);

    peer.sendBytes(QByteArray::fromHex("0000"));
    host.advance(0.1);
    EXPECT_EQ(comms.ListenForMsg(0, 0, 0.0f), 0);
    EXPECT_EQ(comms.ChangeByteMode(7), 1) << "unknown value";
    EXPECT_EQ(comms.BytesPerMsg(), 1);
    EXPECT_EQ(comms.ChangeByteMode(5), 0);
    EXPECT_EQ(comms.BytesPerMsg(), 5);
}

TEST_F(MessageLayer, RetainKeepsOlderMessagesDiscardDropsThem)
{
    const OrbixMsg a = BuildMsg(100, false, false, 1), b = BuildMsg(101, false, false, 2),
                   c = BuildMsg(102, false, false, 3);
    for (bool retain : {true, false}) {
        comms.FlushInputBuffer();
        comms.SetRetainInbox(retain);
        for (OrbixMsg m : {a, b, c})
            comms.SubmitMsg(m);
        EXPECT_EQ(comms.GetMsg(b, 0), b);
        if (retain) {
            EXPECT_EQ(comms.PendingIn(), 3) << "the consumed slot still counts until the read index passes it";
            EXPECT_EQ(comms.GetMsg(a, 0), a);
            EXPECT_EQ(comms.PendingIn(), 1) << "read index moved over both consumed slots";
            EXPECT_EQ(comms.GetMsg(c, 0), c);
        } else {
            EXPECT_EQ(comms.PendingIn(), 1);
            EXPECT_EQ(comms.GetMsg(a, 0), NoMsg) << "older message was discarded";
            EXPECT_EQ(comms.GetMsg(c, 0), c);
        }
        EXPECT_EQ(comms.PendingIn(), 0);
    }
}

TEST_F(MessageLayer, MasksSelectWhichBitsCount)
{
    comms.SubmitMsg(BuildMsg(902, true, true, 7));
    comms.SubmitMsg(BuildMsg(950, false, false, 0x0304));
    // 0xFFFFF ignores State, Extended and data: only the number counts.
    EXPECT_EQ(comms.GetMsg(BuildMsg(950, true, false, 0), 0xFFFFF), BuildMsg(950, false, false, 0x0304));
    EXPECT_EQ(comms.GetMsg(BuildMsg(902, false, false, 7), 0), NoMsg) << "exact match needs State";
    EXPECT_EQ(comms.GetMsg(0, -1), BuildMsg(902, true, true, 7)) << "mask -1 takes whatever came first";
}

TEST_F(MessageLayer, InboxOverwritesOldestWhenFull)
{
    for (int i = 0; i < ORBXComms::InboxSize + 5; ++i)
        comms.SubmitMsg(BuildMsg(100, false, false, i));
    EXPECT_EQ(comms.WriteIndex(), 5);
    EXPECT_EQ(comms.PendingIn(), 5) << "the writer never waits; the count wraps";
    EXPECT_EQ(comms.InboxSlot(0), BuildMsg(100, false, false, ORBXComms::InboxSize));
    EXPECT_EQ(comms.GetMsg(BuildMsg(100, false, false, 2), 0), NoMsg) << "overwritten";
    EXPECT_EQ(comms.GetMsg(BuildMsg(100, false, false, 1024 + 3), 0), BuildMsg(100, false, false, 1024 + 3));
}

TEST_F(MessageLayer, WaitsEndByReplyTimeOrCancel)
{
    answer([](OrbixMsg m) { return m == Ping5; }, [](OrbixMsg) { return Reply5; }, 0.3);
    const double t0 = host.elapsed();
    EXPECT_EQ(comms.ExchangeMsg(Ping5, Reply5, 0, 1.0f), Reply5);
    EXPECT_NEAR(host.elapsed() - t0, 0.3, 0.01) << "returns as soon as the reply is in";

    peer.onMsg = nullptr;
    const double t1 = host.elapsed();
    EXPECT_EQ(comms.ListenForMsg(Reply5, 0, 2.5f), NoMsg);
    EXPECT_NEAR(host.elapsed() - t1, 2.5, 0.01);

    // A message already waiting counts for ListenForMsg but not for ListenForNewMsg.
    comms.SubmitMsg(Reply5);
    EXPECT_EQ(comms.ListenForNewMsg(Reply5, 0, 0.5f), NoMsg);
    EXPECT_EQ(comms.ListenForMsg(Reply5, 0, 0.5f), Reply5);

    // Mask -1 returns the first message of any kind after the send.
    comms.SubmitMsg(BuildMsg(1, false, false, 1));
    answer([](OrbixMsg) { return true; }, [](OrbixMsg) { return BuildMsg(903, false, false, 0); }, 0.05);
    EXPECT_EQ(comms.ExchangeMsg(Ping5, NoMsg, -1, 1.0f), BuildMsg(903, false, false, 0));

    host.post(0.2, [this] { comms.UserCancel(); });
    const double t2 = host.elapsed();
    EXPECT_EQ(comms.ListenForMsg(Reply5, 0, 10.0f), NoMsg);
    EXPECT_NEAR(host.elapsed() - t2, 0.2, 0.01) << "cancel ends the wait at once";
    comms.SubmitMsg(Reply5);
    EXPECT_EQ(comms.ListenForMsg(Reply5, 0, 10.0f), NoMsg) << "after cancel every wait returns -1";
    EXPECT_EQ(comms.ExchangeMsg(Ping5, Reply5, 0, 10.0f), NoMsg);
    EXPECT_NEAR(host.elapsed() - t2, 0.2, 0.05);
}

TEST_F(MessageLayer, WaitAcrossMidnight)
{
    VirtualHost late(86399.5);
    VirtualSerialDevice dev(late);
    ORBXComms layer(late, &dev);
    const double t0 = late.elapsed();
    EXPECT_EQ(layer.ListenForMsg(Reply5, 0, 1.0f), NoMsg);
    EXPECT_NEAR(late.elapsed() - t0, 1.0, 0.01);
    EXPECT_LT(late.now(), 1.0f);
}

TEST_F(MessageLayer, TransportSelectionAndErrors)
{
    EXPECT_EQ(comms.PortName(), "COM Port 1");
    EXPECT_TRUE(comms.PortOpen());
    comms.SetTargetPort(TransportModem); // no modem transport is plugged in here
    EXPECT_EQ(comms.TargetPort(), TransportNone);
    EXPECT_EQ(comms.PortName(), "Unspecified COM Port");
    EXPECT_FALSE(comms.PortOpen());
    EXPECT_EQ(comms.BaudRate(), 0);

    struct Case {
        const char *name;
        std::function<void()> call;
        QString description, procedure;
    };
    const Case cases[] = {
        {"SendMsg", [&] { comms.SendMsg(Ping5); }, "ORBIX Message could not be sent", "SendMsg"},
        {"BuildAndSendMsg", [&] { comms.BuildAndSendMsg(901, false, false, 5); }, "ORBIX Message could not be sent",
         "BuildAndSendMsg"},
        {"SendByteStream", [&] { comms.SendByteStream("x"); }, "data could not be sent", "SendByteStream"},
        {"SendByteString", [&] { comms.SendByteString("x"); }, "data could not be sent", "SendByteString"},
        {"SendPing", [&] { comms.IsLiveSystem(1, 1); }, "Ping Command could not be sent", "SendPing"},
    };
    for (const auto &c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.name << " did not raise";
        } catch (const CommsError &e) {
            EXPECT_EQ(e.number(), 0x80040201u) << c.name;
            EXPECT_EQ(e.description(), c.description) << c.name;
            EXPECT_EQ(e.source(), errorSource("ORBXComms", c.procedure.toLatin1().constData())) << c.name;
        }
    }

    comms.SetTargetPort(TransportComPort);
    EXPECT_EQ(comms.TargetPort(), TransportComPort);
    std::vector<bool> status;
    QObject::connect(&comms, &ORBXComms::PortStatusUpdate, [&](bool up) { status.push_back(up); });
    comms.ClosePort();
    EXPECT_EQ(status, std::vector<bool>{false});
    try {
        comms.SendMsg(Ping5);
        ADD_FAILURE() << "sending on a closed port must raise";
    } catch (const CommsError &e) {
        EXPECT_EQ(e.number(), 0x80040103u);
        EXPECT_EQ(e.source(), errorSource("CTransCOMPort", "ITransceiver_WriteDataOut"));
    }
}

TEST_F(MessageLayer, EventsForReceivedAndSentBytes)
{
    int rx = 0, tx = 0;
    QObject::connect(&comms, &ORBXComms::NetEventRX, [&] { ++rx; });
    QObject::connect(&comms, &ORBXComms::NetEventTX, [&] { ++tx; });
    comms.SendMsg(Ping5);
    EXPECT_EQ(tx, 6) << "byte by byte, each confirmed";
    peer.sendBytes(FrameOf(Reply5));
    host.advance(0.1);
    EXPECT_EQ(rx, 6) << "one receive event per byte on a COM port";
    EXPECT_EQ(comms.GetMsg(Reply5, 0), Reply5);
}
