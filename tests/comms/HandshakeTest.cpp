/*
 * Checks the single-byte handshake that ORBXComms runs with the transceiver on the fixture's COM
 * port. Everything runs on a virtual clock, so timeouts can be measured exactly. A table installed
 * on the peer's byte hook answers chosen bytes, and each exchange is judged by its return value,
 * the bytes written to the device and the time it took. The tests cover the raw exchange and its
 * timeout, retry and cancel rules, the ping, the version and date query, and the two passthrough
 * steps. They also check that handshake replies stay out of the ORBIX inbox while ordinary frames
 * reach it again afterwards.
 */
#include "CommsFixture.h"

using namespace orbix;
using namespace orbix::test;

class Handshake : public CommsFixture {
protected:
    // The transceiver answers handshake bytes from a table; bytes not in it go unanswered.
    void replies(std::map<std::uint8_t, QByteArray> table, double delay = 0.02)
    {
        // Each call replaces the whole hook, so only the latest table answers. A byte not in it
        // gets no reply, and the exchange runs out its time.
        peer.onByte = [this, table, delay](std::uint8_t b) {
            auto it = table.find(b);
            if (it != table.end())
                peer.sendBytes(it->second, delay);
        };
    }
};

TEST_F(Handshake, ExchangeByteReturnsWholeReplyAndListensWithZero)
{
    replies({{0x96, QByteArray::fromHex("0307")}});
    QByteArray reply;
    // The arguments are the byte to send, the buffer for the reply, the number of tries and the
    // seconds per try.
    EXPECT_TRUE(comms.TransceiverExchangeByte(0x96, reply, 1, 0.5f));
    EXPECT_EQ(reply.toHex(), "0307") << "several bytes of one receive event come back whole";
    EXPECT_EQ(comms.PendingIn(), 0) << "handshake replies are not ORBIX traffic";

    device.clearWritten();
    peer.sendBytes(QByteArray::fromHex("80"), 0.3);
    const double t0 = host.elapsed();
    // The reply is scheduled 0.3 s ahead, so the exchange returns then instead of after its full
    // second.
    EXPECT_TRUE(comms.TransceiverExchangeByte(0, reply, 1, 1.0f));
    EXPECT_EQ(reply.toHex(), "80");
    EXPECT_TRUE(device.written().isEmpty()) << "0 only listens";
    EXPECT_NEAR(host.elapsed() - t0, 0.3, 0.01);

    // After the exchange, bytes are ORBIX traffic again.
    peer.sendBytes(FrameOf(BuildMsg(902, true, false, 1)));
    host.advance(0.1);
    EXPECT_EQ(comms.PendingIn(), 1);
}

TEST_F(Handshake, SpuriousEventEndsExchangeWhichThenTimesOut)
{
    // The spurious event at 0.1 s ends the listening before the 0x80 arrives at 0.2 s, so that
    // byte is not taken as the reply.
    host.post(0.1, [this] { device.emitSpuriousEvent(); });
    peer.sendBytes(QByteArray::fromHex("80"), 0.2); // arrives after the exchange state was dropped
    QByteArray reply;
    const double t0 = host.elapsed();
    EXPECT_FALSE(comms.TransceiverExchangeByte(0, reply, 1, 0.5f));
    EXPECT_NEAR(host.elapsed() - t0, 0.5, 0.01);
    EXPECT_TRUE(reply.isEmpty());
}

TEST_F(Handshake, TriesAndTimeOuts)
{
    QByteArray reply;
    const double t0 = host.elapsed();
    EXPECT_FALSE(comms.TransceiverPing());
    EXPECT_NEAR(host.elapsed() - t0, 1.5, 0.02) << "2 tries of 0.75 s";
    EXPECT_EQ(device.written().toHex(), "9090");

    // A cancel 0.05 s into a five-try exchange ends it at once, instead of after up to five
    // seconds.
    host.post(0.05, [this] { comms.UserCancel(); });
    const double t1 = host.elapsed();
    EXPECT_FALSE(comms.TransceiverExchangeByte(0x90, reply, 5, 1.0f));
    EXPECT_NEAR(host.elapsed() - t1, 0.05, 0.01);
}

TEST_F(Handshake, PingVersionAndDate)
{
    replies({{0x90, QByteArray::fromHex("80")},
             {0x96, QByteArray::fromHex("020b")},
             {0x98, QByteArray::fromHex("0c1f05")}});
    EXPECT_TRUE(comms.TransceiverPing());
    // Both start at 9 so that a call which left them alone would show.
    std::uint8_t major = 9, minor = 9;
    QDate date;
    // The version reply gives major 2 and minor 0x0b, which is 11. The date reply is read as
    // month, day and two-digit year, so 0c 1f 05 becomes 31 December 2005.
    EXPECT_TRUE(comms.TransceiverGetVersionInfo(major, minor, date));
    EXPECT_EQ(major, 2);
    EXPECT_EQ(minor, 11);
    EXPECT_EQ(date, QDate(2005, 12, 31));

    // This table has no ping entry, yet the version query below succeeds, so the query does not
    // depend on a ping reply.
    replies({{0x96, QByteArray::fromHex("0102")}, {0x98, QByteArray::fromHex("060f63")}});
    EXPECT_TRUE(comms.TransceiverGetVersionInfo(major, minor, date));
    EXPECT_EQ(date, QDate(1999, 6, 15)) << "years 98 and above are of the 1900s";

    replies({{0x90, QByteArray::fromHex("81")}, {0x96, QByteArray::fromHex("0102")}});
    EXPECT_FALSE(comms.TransceiverPing()) << "only 0x80 is a ping reply";
    EXPECT_FALSE(comms.TransceiverGetVersionInfo(major, minor, date)) << "date query unanswered";
    // An unanswered date query makes the call return false and leaves the date at 1 January 1900.
    EXPECT_EQ(date, QDate(1900, 1, 1));
}

TEST_F(Handshake, PassthroughInitCodes)
{
    struct Case {
        std::map<std::uint8_t, QByteArray> table;
        int code;
        const char *sent;
    };
    // The cases trace the sequence: 0xA5 is tried up to three times, and a 0xA7 reply gives code
    // 2. Any other reply, or none after three tries, moves on to 0x9E, also tried up to three
    // times, where 0x8A gives code 1 and anything else code 0. In the third case the wrong replies
    // 0xA6 and 0x8B each end their step after one try.
    const Case cases[] = {
        {{{0xA5, QByteArray::fromHex("a7")}}, 2, "a5"},
        {{{0x9E, QByteArray::fromHex("8a")}}, 1, "a5a5a59e"},
        {{{0xA5, QByteArray::fromHex("a6")}, {0x9E, QByteArray::fromHex("8b")}}, 0, "a59e"},
        {{}, 0, "a5a5a59e9e9e"},
    };
    for (const auto &c : cases) {
        replies(c.table);
        device.clearWritten();
        EXPECT_EQ(comms.TransceiverPassthroughInit(), c.code) << c.sent;
        EXPECT_EQ(device.written().toHex(), c.sent);
        host.advance(1.0);
    }
}

TEST_F(Handshake, PassthroughConfirmRaisesSpeed)
{
    device.clearWritten();
    // Code 1 from the init step is confirmed without sending anything and returns 2.
    EXPECT_EQ(comms.TransceiverPassthroughConfirm(1), 2);
    EXPECT_TRUE(device.written().isEmpty()) << "code 1 needs no traffic";

    // The transceiver acknowledges, then greets at the new speed with 0x80.
    peer.onByte = [this](std::uint8_t b) {
        if (b != 0xA5)
            return;
        // The acknowledgement ends in 0xA7, which is what counts. The greeting is delivered
        // straight into the device only if the layer has switched it to 57600 by then.
        peer.sendBytes(QByteArray::fromHex("00a7"), 0.01);
        host.post(0.2, [this] {
            if (device.baud() == 57600)
                device.deliver(QByteArray::fromHex("80"));
        });
    };
    EXPECT_EQ(comms.TransceiverPassthroughConfirm(2), 2);
    EXPECT_EQ(device.baud(), 57600);

    // Going back to 9600 makes the next confirm switch speed again.
    device.setSettings("9600,n,8,1");
    peer.onByte = [this](std::uint8_t b) {
        if (b == 0xA5)
            peer.sendBytes(QByteArray::fromHex("a7"), 0.01);
    };
    const double t0 = host.elapsed();
    EXPECT_EQ(comms.TransceiverPassthroughConfirm(2), 1) << "no greeting at the new speed";
    // The acknowledgement at 0.01 s plus the wait for a greeting that never comes make about 2.01
    // s before the call gives up with 1.
    EXPECT_NEAR(host.elapsed() - t0, 2.01, 0.02);

    peer.onByte = [this](std::uint8_t b) {
        if (b == 0xA5)
            peer.sendBytes(QByteArray::fromHex("a700"), 0.01);
    };
    EXPECT_EQ(comms.TransceiverPassthroughConfirm(2), 0) << "0xA7 must be the last reply byte";
}

TEST(HandshakeAtMidnight, ATryThatSpansMidnightLastsItsFullTime)
{
    // The host clock starts 0.2 s before 86,400 s, the end of a day, so the first try runs across
    // the wrap.
    VirtualHost late(86399.8);
    VirtualSerialDevice device(late);
    ORBXComms layer(late, &device);
    layer.SetTargetPort(TransportComPort);
    layer.LocalPortTransceiver()->SetPortOpen(true);
    // Midnight falls 0.2 s into the first try; at 0.3 s some other event (a timer of the
    // window) wakes the wait, which must then go on listening.
    late.post(0.3, [] {});
    QByteArray reply;
    EXPECT_FALSE(layer.TransceiverExchangeByte(0x90, reply, 2, 0.5f));
    EXPECT_NEAR(late.elapsed(), 1.0, 0.01) << "two tries of 0.5 s, the first across midnight";
    EXPECT_EQ(device.written().toHex(), "9090");
}
