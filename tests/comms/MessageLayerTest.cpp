/*
 * Drives ORBXComms through the fixture's scripted COM port and through a fake remote transceiver.
 * Sent messages go out as six-byte frames, or as single bytes in byte mode. Received bytes are
 * reassembled into messages and written into a ring inbox of InboxSize slots, whose write index
 * never waits for the reader and whose read index moves past slots once they are consumed. GetMsg
 * and the Listen and Exchange waits pick entries by a value and an ignore mask, built raw or
 * through MsgPattern, and each wait ends on a match, its timeout or UserCancel. The rest covers
 * which transport is current, what gets dropped, the errors raised without a transport, and the
 * signals emitted.
 */
#include "CommsFixture.h"
#include "support/FakeTransport.h"

#include "platform/CommsError.h"

using namespace orbix;
using namespace orbix::test;

namespace {
// The ping to node 5 and its reply serve as the standard request and answer throughout.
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
    // In byte mode SendMsg writes only the lowest byte, 0x45 of 0x12345.
    comms.SendMsg(0x12345);
    comms.BuildAndSendMsg(901, false, false, 5); // always a whole frame
    EXPECT_EQ(device.written().toHex(), "45"
                                        "00ae140005c7");
    device.clearWritten();

    // Each character becomes one byte holding its Latin-1 code, so é gives 0xE9.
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
    // Raising the last byte by one breaks the checksum while the rest of the frame stays whole.
    badSum[5] = char(badSum[5] + 1);
    const Case cases[] = {
        {"split over events", {f1.left(2), f1.mid(2, 3), f1.mid(5)}, {Reply5}},
        {"garbage before", {QByteArray::fromHex("ff00a0121314") + f1}, {Reply5}},
        {"bad checksum ignored", {badSum, f2}, {BuildMsg(950, false, true, 0x0102)}},
        {"back to back", {f1 + f2}, {Reply5, BuildMsg(950, false, true, 0x0102)}},
    };
    for (const auto &c : cases) {
        // Flushing first and noting the write index means only this case's messages are collected
        // below.
        comms.FlushInputBuffer();
        const int before = comms.WriteIndex();
        double t = 0.001;
        for (const auto &chunk : c.chunks)
            peer.sendBytes(chunk, t += 0.001);
        host.advance(0.1);
        QList<OrbixMsg> got;
        // The walk steps modulo InboxSize, so it stays right when the write index wraps past the
        // last slot.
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
    // The three bytes held for the unfinished frame are submitted one by one as messages when byte
    // mode begins.
    EXPECT_EQ(comms.PendingIn(), 3);
    EXPECT_EQ(comms.GetMsg(MsgPattern::exact(0)), 0) << "a 0x00 byte is message 0 in byte mode";
    EXPECT_EQ(comms.GetMsg(MsgPattern::exact(0xAE)), 0xAE);
    EXPECT_EQ(comms.GetMsg(MsgPattern::exact(0x14)), 0x14);

    peer.sendBytes(QByteArray::fromHex("0000"));
    host.advance(0.1);
    // A timeout of 0 still returns a message that is already in the inbox.
    EXPECT_EQ(comms.ListenForMsg(MsgPattern::exact(0), 0.0f), 0);
    EXPECT_EQ(comms.ChangeByteMode(7), 1) << "unknown value";
    EXPECT_EQ(comms.BytesPerMsg(), 1);
    // Five bytes per message is frame mode again.
    EXPECT_EQ(comms.ChangeByteMode(5), 0);
    EXPECT_EQ(comms.BytesPerMsg(), 5);
}

TEST_F(MessageLayer, RetainKeepsOlderMessagesDiscardDropsThem)
{
    const OrbixMsg a = BuildMsg(100, false, false, 1), b = BuildMsg(101, false, false, 2),
                   c = BuildMsg(102, false, false, 3);
    // The same steps run in both inbox modes, and each pass flushes first so it starts empty.
    for (bool retain : {true, false}) {
        comms.FlushInputBuffer();
        comms.SetRetainInbox(retain);
        for (OrbixMsg m : {a, b, c})
            comms.SubmitMsg(m);
        // Taking b first leaves the older a unread in front of it; what happens to a depends on
        // the inbox mode.
        EXPECT_EQ(comms.GetMsg(MsgPattern::exact(b)), b);
        if (retain) {
            EXPECT_EQ(comms.PendingIn(), 3) << "the consumed slot still counts until the read index passes it";
            EXPECT_EQ(comms.GetMsg(MsgPattern::exact(a)), a);
            EXPECT_EQ(comms.PendingIn(), 1) << "read index moved over both consumed slots";
            EXPECT_EQ(comms.GetMsg(MsgPattern::exact(c)), c);
        } else {
            EXPECT_EQ(comms.PendingIn(), 1);
            EXPECT_EQ(comms.GetMsg(MsgPattern::exact(a)), NoMsg) << "older message was discarded";
            EXPECT_EQ(comms.GetMsg(MsgPattern::exact(c)), c);
        }
        EXPECT_EQ(comms.PendingIn(), 0);
    }
}

TEST_F(MessageLayer, RawMasksIgnoreTheirSetBits)
{
    comms.SubmitMsg(BuildMsg(902, true, true, 7));
    comms.SubmitMsg(BuildMsg(950, false, false, 0x0304));
    // 0xFFFFF ignores State, Extended and data: only the number counts.
    EXPECT_EQ(comms.GetMsg(BuildMsg(950, true, false, 0), 0xFFFFF), BuildMsg(950, false, false, 0x0304));
    EXPECT_EQ(comms.GetMsg(BuildMsg(902, false, false, 7), 0), NoMsg) << "exact match needs State";
    EXPECT_EQ(comms.GetMsg(0, -1), BuildMsg(902, true, true, 7)) << "mask -1 takes whatever came first";
}

// In these masks, bit 0x80000 is State, 0x40000 is Extended and 0xFFFF is the data. So number(902)
// ignores 0xFFFFF, and adding withState clears the State bit to give 0x7FFFF. Each maker must
// equal masked() of its message with that mask.
TEST(MsgPattern, MakersGiveTheMasksTheProtocolUses)
{
    struct Case {
        const char *name;
        MsgPattern pattern;
        OrbixMsg msg;
        std::int32_t ignoreMask;
    };
    const Case cases[] = {
        {"exact", MsgPattern::exact(BuildMsg(976, true, false, 12345)), BuildMsg(976, true, false, 12345), 0},
        {"any", MsgPattern::any(), 0, -1},
        {"ping reply: number only", MsgPattern::number(902), BuildMsg(902, false, false, 0), 0xFFFFF},
        {"mount reply: number and State", MsgPattern::number(903).withState(true), BuildMsg(903, true, false, 0),
         0x7FFFF},
        {"beta reply: State clear", MsgPattern::number(950).withState(false), BuildMsg(950, false, false, 0), 0x7FFFF},
        {"bootloader version: any with State", MsgPattern::anyNumber().withState(true), 0x80000, 0x3FF7FFFF},
        {"bootloader command: any with flag", MsgPattern::anyNumber().withExtended(true), 0x40000, 0x3FFBFFFF},
        {"exact but State", MsgPattern::exact(BuildMsg(903, true, false, 99)).ignoringState(),
         BuildMsg(903, false, false, 99), 0x80000},
        {"exact but State and data", MsgPattern::exact(BuildMsg(950, false, false, 0)).ignoringState().ignoringData(),
         BuildMsg(950, false, false, 0), 0x8FFFF},
        {"exact but Extended", MsgPattern::exact(BuildMsg(910, true, false, 1)).ignoringExtended(),
         BuildMsg(910, true, false, 1), 0x40000},
        {"number and data", MsgPattern::number(902).withData(5), BuildMsg(902, false, false, 5), 0xF0000},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.pattern.ignoreMask(), c.ignoreMask) << c.name;
        EXPECT_EQ(c.pattern, MsgPattern::masked(c.msg, c.ignoreMask)) << c.name;
    }
}

TEST(MsgPattern, SetMaskBitsAreIgnored)
{
    struct Case {
        const char *name;
        MsgPattern pattern;
        OrbixMsg entry;
        bool matches;
    };
    // The cases below show this mask admitting 976, 979 and message 0 with State set, and refusing
    // 902.
    const MsgPattern nodeTypeReplies = MsgPattern::masked(0, 0x3D3FFFFF);
    const Case cases[] = {
        {"number ignores flags and data", MsgPattern::number(902), BuildMsg(902, true, true, 7), true},
        {"number compares the number", MsgPattern::number(902), BuildMsg(903, true, false, 7), false},
        {"State required", MsgPattern::number(903).withState(true), BuildMsg(903, false, false, 9), false},
        {"State present", MsgPattern::number(903).withState(true), BuildMsg(903, true, true, 9), true},
        {"any number with State: 0", MsgPattern::anyNumber().withState(true), BuildMsg(0, true, false, 917), true},
        {"any number with State: 914", MsgPattern::anyNumber().withState(true), BuildMsg(914, true, false, 3), true},
        {"any number without State", MsgPattern::anyNumber().withState(true), BuildMsg(914, false, false, 3), false},
        {"exact differs in data", MsgPattern::exact(BuildMsg(902, true, false, 5)), BuildMsg(902, true, false, 4),
         false},
        {"any takes even top bits", MsgPattern::any(), OrbixMsg(0x40000005), true},
        {"any number refuses top bits", MsgPattern::anyNumber(), OrbixMsg(0x40000005), false},
        {"node type replies admit 976", nodeTypeReplies, BuildMsg(976, true, false, 3), true},
        {"node type replies admit 979", nodeTypeReplies, BuildMsg(979, true, false, 17), true},
        {"node type replies admit 0", nodeTypeReplies, BuildMsg(0, true, false, 980), true},
        {"node type replies refuse 902", nodeTypeReplies, BuildMsg(902, true, false, 3), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.pattern.matches(c.entry), c.matches) << c.name;
}

TEST_F(MessageLayer, InboxOverwritesOldestWhenFull)
{
    for (int i = 0; i < ORBXComms::InboxSize + 5; ++i)
        comms.SubmitMsg(BuildMsg(100, false, false, i));
    // InboxSize + 5 writes wrap the write index round to 5 while the read index has not moved, so
    // PendingIn, worked out from the two indices, reads 5 rather than InboxSize + 5.
    EXPECT_EQ(comms.WriteIndex(), 5);
    EXPECT_EQ(comms.PendingIn(), 5) << "the writer never waits; the count wraps";
    // Slot 0 was written over, and now holds the message whose data is InboxSize.
    EXPECT_EQ(comms.InboxSlot(0), BuildMsg(100, false, false, ORBXComms::InboxSize));
    EXPECT_EQ(comms.GetMsg(MsgPattern::exact(BuildMsg(100, false, false, 2))), NoMsg) << "overwritten";
    EXPECT_EQ(comms.GetMsg(MsgPattern::exact(BuildMsg(100, false, false, 1024 + 3))),
              BuildMsg(100, false, false, 1024 + 3));
}

TEST_F(MessageLayer, WaitsEndByReplyTimeOrCancel)
{
    // The peer answers the ping after 0.3 s.
    answer([](OrbixMsg m) { return m == Ping5; }, [](OrbixMsg) { return Reply5; }, 0.3);
    const double t0 = host.elapsed();
    EXPECT_EQ(comms.ExchangeMsg(Ping5, MsgPattern::exact(Reply5), 1.0f), Reply5);
    EXPECT_NEAR(host.elapsed() - t0, 0.3, 0.01) << "returns as soon as the reply is in";

    peer.onMsg = nullptr;
    const double t1 = host.elapsed();
    EXPECT_EQ(comms.ListenForMsg(MsgPattern::exact(Reply5), 2.5f), NoMsg);
    EXPECT_NEAR(host.elapsed() - t1, 2.5, 0.01);

    // A message already waiting counts for ListenForMsg but not for ListenForNewMsg.
    comms.SubmitMsg(Reply5);
    EXPECT_EQ(comms.ListenForNewMsg(MsgPattern::exact(Reply5), 0.5f), NoMsg);
    EXPECT_EQ(comms.ListenForMsg(MsgPattern::exact(Reply5), 0.5f), Reply5);

    // Mask -1 returns the first message of any kind after the send.
    comms.SubmitMsg(BuildMsg(1, false, false, 1));
    answer([](OrbixMsg) { return true; }, [](OrbixMsg) { return BuildMsg(903, false, false, 0); }, 0.05);
    EXPECT_EQ(comms.ExchangeMsg(Ping5, MsgPattern::any(), 1.0f), BuildMsg(903, false, false, 0));

    host.post(0.2, [this] { comms.UserCancel(); });
    const double t2 = host.elapsed();
    EXPECT_EQ(comms.ListenForMsg(MsgPattern::exact(Reply5), 10.0f), NoMsg);
    EXPECT_NEAR(host.elapsed() - t2, 0.2, 0.01) << "cancel ends the wait at once";
    comms.SubmitMsg(Reply5);
    EXPECT_EQ(comms.ListenForMsg(MsgPattern::exact(Reply5), 10.0f), NoMsg) << "after cancel every wait returns -1";
    EXPECT_EQ(comms.ExchangeMsg(Ping5, MsgPattern::exact(Reply5), 10.0f), NoMsg);
    // Both waits after the cancel return at once, so the clock has barely moved past 0.2 s.
    EXPECT_NEAR(host.elapsed() - t2, 0.2, 0.05);
}

TEST_F(MessageLayer, WaitAcrossMidnight)
{
    // The host starts half a second before the end of a day.
    VirtualHost late(86399.5);
    VirtualSerialDevice dev(late);
    ORBXComms layer(late, &dev);
    const double t0 = late.elapsed();
    EXPECT_EQ(layer.ListenForMsg(MsgPattern::exact(Reply5), 1.0f), NoMsg);
    EXPECT_NEAR(late.elapsed() - t0, 1.0, 0.01);
    // now() has wrapped round to just after 0 while elapsed() kept counting, and the wait still
    // lasted its full second.
    EXPECT_LT(late.now(), 1.0f);
}

TEST_F(MessageLayer, TransportSelectionAndErrors)
{
    EXPECT_EQ(comms.PortName(), "COM Port 1");
    EXPECT_TRUE(comms.PortOpen());
    comms.SetTargetPort(TransportModem); // no modem transport is plugged in here
    // With no modem transceiver the layer falls back to no transport, reported as an unspecified,
    // closed port with baud 0.
    EXPECT_EQ(comms.TargetPort(), TransportNone);
    EXPECT_EQ(comms.PortName(), "Unspecified COM Port");
    EXPECT_FALSE(comms.PortOpen());
    EXPECT_EQ(comms.BaudRate(), 0);

    struct Case {
        const char *name;
        std::function<void()> call;
        QString description, procedure;
    };
    // Each send without a transport raises 0x80040201 with its own description and its procedure
    // in the source; IsLiveSystem's error names SendPing.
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
    // Closing the port emits PortStatusUpdate once, with false. A write then fails in the COM port
    // itself with 0x80040103.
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
    EXPECT_EQ(comms.GetMsg(MsgPattern::exact(Reply5)), Reply5);
}

TEST_F(MessageLayer, ReadIndexWrapsAfterTheEndOfTheRing)
{
    // A download passes 1,024 messages in its first seconds: the read index must come round
    // to slot 0 with the write index, in both inbox modes.
    for (bool retain : {true, false}) {
        SCOPED_TRACE(retain ? "retain" : "discard");
        comms.SetRetainInbox(retain);
        comms.FlushInputBuffer();
        const int start = comms.WriteIndex();
        // Each message is taken as soon as it is written, for InboxSize + 76 rounds, so both
        // indices pass the end of the ring together and must match after every step.
        for (int i = 0; i < ORBXComms::InboxSize + 76; ++i) {
            const OrbixMsg m = BuildMsg(100, false, false, i);
            comms.SubmitMsg(m);
            ASSERT_EQ(comms.GetMsg(MsgPattern::exact(m)), m) << i;
            ASSERT_EQ(comms.ReadIndex(), comms.WriteIndex()) << i;
            ASSERT_EQ(comms.PendingIn(), 0) << i;
        }
        EXPECT_EQ(comms.ReadIndex(), (start + ORBXComms::InboxSize + 76) % ORBXComms::InboxSize);

        // Two messages either side of the end of the ring, the later one taken first.
        while (comms.WriteIndex() != ORBXComms::InboxSize - 1)
            comms.SubmitMsg(BuildMsg(101, false, false, 0));
        comms.FlushInputBuffer();
        const OrbixMsg older = BuildMsg(102, false, false, 1), newer = BuildMsg(102, false, false, 2);
        comms.SubmitMsg(older); // slot 1023
        comms.SubmitMsg(newer); // slot 0
        EXPECT_EQ(comms.PendingIn(), 2);
        EXPECT_EQ(comms.GetMsg(MsgPattern::exact(newer)), newer);
        if (retain) {
            // In retain mode, taking the newer message leaves the read index on the older one, so
            // both still count as pending.
            EXPECT_EQ(comms.ReadIndex(), ORBXComms::InboxSize - 1) << "the older message is kept";
            EXPECT_EQ(comms.PendingIn(), 2);
            EXPECT_EQ(comms.GetMsg(MsgPattern::exact(older)), older);
        } else {
            EXPECT_EQ(comms.GetMsg(MsgPattern::exact(older)), NoMsg) << "the older message was discarded";
        }
        // Either way the read index ends at 1, just past the newer message in slot 0.
        EXPECT_EQ(comms.ReadIndex(), 1);
        EXPECT_EQ(comms.PendingIn(), 0);
    }
}

TEST_F(MessageLayer, PendingInCountsAcrossTheEndOfTheRing)
{
    // InboxSize - 4 writes and a flush leave both indices four slots from the end, so the ten
    // messages that follow run through slot 0 and end with the write index at 6.
    for (int i = 0; i < ORBXComms::InboxSize - 4; ++i)
        comms.SubmitMsg(BuildMsg(100, false, false, i));
    comms.FlushInputBuffer();
    ASSERT_EQ(comms.ReadIndex(), ORBXComms::InboxSize - 4);
    for (int i = 0; i < 10; ++i)
        comms.SubmitMsg(BuildMsg(200, false, false, i));
    EXPECT_EQ(comms.WriteIndex(), 6);
    EXPECT_EQ(comms.PendingIn(), 10) << "write index behind the read index after a wrap";
    for (int i = 0; i < 10; ++i) {
        // GetMsg with any() takes the oldest message first, so they come back in the order they
        // were sent.
        EXPECT_EQ(comms.GetMsg(MsgPattern::any()), BuildMsg(200, false, false, i));
        EXPECT_EQ(comms.PendingIn(), 9 - i);
    }
}

TEST_F(MessageLayer, SwitchToByteModeHandsBackTheUnfinishedFrameInOrder)
{
    struct Case {
        const char *name;
        QByteArray received; // in frame mode, before the switch
        QList<OrbixMsg> handedBack;
    };
    // The third case shows that only the last six bytes of an eight-byte window holding no frame
    // are handed back; the first two have already left the window.
    const Case cases[] = {
        {"start of a frame", QByteArray::fromHex("00ae14"), {0x00, 0xAE, 0x14}},
        {"after a whole frame", FrameOf(Reply5) + QByteArray::fromHex("00a13c77"), {0x00, 0xA1, 0x3C, 0x77}},
        {"a full window that is no frame",
         QByteArray::fromHex("0102030405060708"),
         {0x03, 0x04, 0x05, 0x06, 0x07, 0x08}},
        {"one byte", QByteArray::fromHex("a1"), {0xA1}},
        {"nothing after a frame", FrameOf(Reply5), {}},
    };
    for (const auto &c : cases) {
        comms.FlushInputBuffer();
        peer.sendBytes(c.received);
        host.advance(0.1);
        (void)comms.GetMsg(MsgPattern::exact(Reply5));
        ASSERT_EQ(comms.ChangeByteMode(1), 0);
        QList<OrbixMsg> got;
        for (OrbixMsg m = comms.GetMsg(MsgPattern::any()); m != NoMsg; m = comms.GetMsg(MsgPattern::any()))
            got << m;
        EXPECT_EQ(got, c.handedBack) << c.name;
        // Switching back to frame mode lets the next case receive in frames again.
        ASSERT_EQ(comms.ChangeByteMode(5), 0);
    }
}

namespace {

// A provider whose only transceiver is the remote one; it records each selected type and counts
// cancel calls so the test can check what the layer asks of it.
class FakeProvider : public ITransportProvider {
public:
    ITransceiver *transceiverFor(int type) override { return type == TransportRemote ? &remote : nullptr; }
    int commPortOf(int) const override { return 0; }
    void selected(int type) override { selectedTypes.push_back(type); }
    void cancel() override { ++cancels; }

    FakeTransceiver remote{TransportRemote};
    std::vector<int> selectedTypes;
    int cancels = 0;
};

} // namespace

TEST_F(MessageLayer, SelectingATransportSubscribesItAndOnlyTheCurrentOneFeedsTheInbox)
{
    FakeProvider provider;
    FakeTransceiver &remote = provider.remote;
    comms.SetTransportProvider(&provider);
    int rx = 0, tx = 0;
    std::vector<bool> status;
    QObject::connect(&comms, &ORBXComms::NetEventRX, [&] { ++rx; });
    QObject::connect(&comms, &ORBXComms::NetEventTX, [&] { ++tx; });
    QObject::connect(&comms, &ORBXComms::PortStatusUpdate, [&](bool up) { status.push_back(up); });

    comms.SetTargetPort(TransportRemote);
    EXPECT_EQ(comms.TargetPort(), TransportRemote);
    EXPECT_EQ(comms.PortName(), "Remote Downloader");
    EXPECT_EQ(provider.selectedTypes, std::vector<int>{TransportRemote});
    // Selecting the remote transceiver hands it the layer's cancel flag.
    EXPECT_EQ(remote.CancelFlag(), comms.CancelFlag()) << "its waits end on the user's cancel";

    remote.SetPortOpen(true);
    EXPECT_EQ(status, std::vector<bool>{true});
    EXPECT_TRUE(comms.PortOpen());
    comms.SendMsg(Ping5);
    EXPECT_EQ(remote.written.toHex(), "00ae140005c7");
    // The remote transceiver gets the whole frame in one write, and the layer emits one TX event
    // for it, against six on the COM port; one RX event follows per receive call.
    EXPECT_EQ(tx, 1);
    remote.receive(FrameOf(Reply5));
    EXPECT_EQ(rx, 1);
    EXPECT_EQ(comms.GetMsg(MsgPattern::exact(Reply5)), Reply5);

    // The COM port is not current: what it receives is dropped, not queued for later.
    peer.sendBytes(FrameOf(BuildMsg(600, false, false, 1)));
    host.advance(0.1);
    EXPECT_EQ(comms.PendingIn(), 0);
    // The six bytes are counted in DroppedBytes instead.
    EXPECT_EQ(comms.DroppedBytes(), 6);
    EXPECT_EQ(rx, 1);

    // Back on the COM port, the remote transceiver is still heard for its port state, but
    // its bytes no longer reach the inbox.
    comms.SetTargetPort(TransportComPort);
    remote.receive(FrameOf(BuildMsg(601, false, false, 1)));
    // Its bytes are now dropped and counted, while its opening and closing still reach
    // PortStatusUpdate.
    EXPECT_EQ(comms.DroppedBytes(), 12);
    peer.sendBytes(FrameOf(Reply5));
    host.advance(0.1);
    EXPECT_EQ(comms.GetMsg(MsgPattern::any()), Reply5);
    remote.SetPortOpen(false);
    EXPECT_EQ(status, (std::vector<bool>{true, false}));

    // UserCancel calls the provider's cancel and also sets the shared flag that the remote
    // transceiver holds.
    comms.UserCancel();
    EXPECT_EQ(provider.cancels, 1);
    ASSERT_NE(remote.CancelFlag(), nullptr);
    EXPECT_TRUE(*remote.CancelFlag());
}

TEST_F(MessageLayer, TransceiversOutlivingTheLayerForgetItsCancelFlag)
{
    FakeProvider provider;
    {
        ORBXComms layer(host, nullptr);
        layer.SetTransportProvider(&provider);
        layer.SetTargetPort(TransportRemote);
        ASSERT_EQ(provider.remote.CancelFlag(), layer.CancelFlag());
    }
    // Destroying the layer cleared the flag it handed out, so the transceiver that outlives it
    // holds nullptr instead of a pointer into the destroyed layer.
    EXPECT_EQ(provider.remote.CancelFlag(), nullptr);
    provider.remote.receive(FrameOf(Reply5)); // nobody listens any more; must not crash
}
