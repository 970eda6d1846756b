// The Remote Downloader's transceiver against a scripted Remote Server: connecting, the frames it
// acts on itself, ORBIX bytes through the pipe, and every failure it raises.
#include "remote/PipeFixture.h"

using namespace orbix;
using namespace orbix::test;

namespace {

// Records each signal the transceiver sends, each kind in its own list, so a test can check what
// was reported and in what order.
class PipeTransceiver : public PipeFixture {
protected:
    PipeTransceiver()
    {
        // The transceiver alone: the controller's answers stay out of these tests.
        controller.SetChatDialog(nullptr);
        // Every connection from trans to the controller is cut, so incoming frames reach only the
        // recorders below.
        QObject::disconnect(&trans, nullptr, &controller, nullptr);
        // Each lambda uses ear as its context object, so Qt drops the connection when ear is
        // destroyed. ear is a member of this class, so it is destroyed before the PipeFixture
        // base.
        QObject::connect(&trans, &CTransPipeServer::RemoteFrameReceived, &ear, [this](const CPipeFrame &f) {
            frames.push_back({f.frameType(), f.frameData()});
        });
        QObject::connect(&trans, &ITransceiver::DataArrived, &ear, [this](const QByteArray &d) { arrived << d; });
        QObject::connect(&trans, &ITransceiver::DataSent, &ear, [this](int n) { sent.push_back(n); });
        QObject::connect(&trans, &ITransceiver::PortOpened, &ear, [this] { events << QStringLiteral("opened"); });
        QObject::connect(&trans, &ITransceiver::PortClosed, &ear, [this] { events << QStringLiteral("closed"); });
        // Every test starts with the relay's name and port already set, so open() only needs to
        // switch the port on.
        trans.SetServerName(QStringLiteral("relay.test"));
        trans.SetServerPort(kRelayPort);
    }
    // Asks for the connection, then lets the host run for 0.01 so the connection's events are
    // handled before the test checks them.
    void open()
    {
        trans.SetPortOpen(true);
        host.advance(0.01);
    }
    // The relay sends one frame, then the host runs so the transceiver reads and acts on it.
    void deliver(int type, const QByteArray &data = {})
    {
        relay.send(type, data);
        host.advance(0.01);
    }

    // What the transceiver tells this test; it stops listening before the fixture below closes
    // the port.
    QObject ear;
    // Type and data of each RemoteFrameReceived, in the order they came.
    std::vector<RelayFrame> frames;
    QList<QByteArray> arrived;
    // The byte count of each DataSent; events holds "opened" and "closed" in the order they were
    // sent.
    std::vector<int> sent;
    QStringList events;
};

TEST_F(PipeTransceiver, OpensALowDelayConnectionToItsServer)
{
    EXPECT_FALSE(trans.PortOpen());
    open();
    EXPECT_TRUE(trans.PortOpen());
    EXPECT_TRUE(relay.clientConnected());
    // The socket must have low delay turned on so small frames go out at once.
    EXPECT_TRUE(socket->lowDelay());
    EXPECT_EQ(events, QStringList{QStringLiteral("opened")});
    EXPECT_EQ(trans.TransceiverType(), 2);
    trans.SetPortOpen(false);
    EXPECT_FALSE(trans.PortOpen());
    EXPECT_EQ(events, (QStringList{QStringLiteral("opened"), QStringLiteral("closed")}));
}

TEST_F(PipeTransceiver, AServerThatDoesNotAnswerFailsTheOpenAfterFiveSeconds)
{
    struct Row {
        const char *what;
        bool silent;
        quint16 port;
    };
    // The two rows fail differently: a listener that never answers, and a port with nothing
    // listening. Both must take the same five seconds and raise the same error.
    for (const Row row : {Row{"silent", true, kRelayPort}, Row{"refused", false, 4999}}) {
        std::unique_ptr<VirtualStreamListener> quiet;
        if (row.silent) {
            // quiet is declared in the loop body, so the silent listener is gone before the next
            // row.
            quiet = net.listen(4100);
            quiet->setSilent(true);
            trans.SetServerPort(4100);
        } else {
            trans.SetServerPort(row.port);
        }
        const double start = host.elapsed();
        const CommsError e = errorOf([&] { trans.SetPortOpen(true); });
        EXPECT_EQ(e.number(), 0x80040102u) << row.what;
        EXPECT_EQ(e.description(), QStringLiteral("the COM Port failed to open")) << row.what;
        EXPECT_TRUE(e.source().endsWith(QStringLiteral("CTransPipeServer.ITransceiver_PortOpen.Let"))) << row.what;
        // Time is read from the host's clock, so the five-second wait is checked to within 0.01.
        EXPECT_NEAR(host.elapsed() - start, 5.0, 0.01) << row.what;
        EXPECT_FALSE(trans.PortOpen()) << row.what;
        // A failed open emits no PortOpened, so no PortClosed either.
        EXPECT_TRUE(events.isEmpty()) << row.what;
    }
}

TEST_F(PipeTransceiver, EveryFailureWithItsNumberWordsAndProcedure)
{
    // bare is built with the host but never set up or opened, which gives the failures with no
    // socket.
    CTransPipeServer bare(host);
    struct Row {
        const char *what;
        std::function<void()> call;
        std::uint32_t number;
        const char *description;
        const char *procedure;
    };
    // Each row: the call, the error number, the exact description, and the procedure the source
    // must end with after "CTransPipeServer.". A frame sent through trans, set up but not opened,
    // gets a different number from one sent through bare.
    const std::vector<Row> rows = {
        {"frame, no socket", [&] { bare.sendFrame(10); }, 0x80040101, "the Remote Frame could not be sent",
         "sendFrame"},
        {"frame, not connected", [&] { trans.sendFrame(10); }, 0x80040103, "the Remote Frame could not be sent",
         "sendFrame"},
        {"state query, no socket", [&] { (void)bare.PortOpen(); }, 0x80040101,
         "the Remote Port's connection state cannot be queried", "ITransceiver_PortOpen.Get"},
        {"state change, no socket", [&] { bare.SetPortOpen(true); }, 0x80040101,
         "the Remote Port's connection state cannot be altered", "ITransceiver_PortOpen.Let"},
        {"bytes without transmit right", [&] { trans.WriteDataOut("x", false); }, 0x80040105,
         "the ORBIX message could not be sent", "ITransceiver_WriteDataOut"},
    };
    for (const Row &row : rows) {
        const CommsError e = errorOf(row.call);
        EXPECT_EQ(e.number(), row.number) << row.what;
        EXPECT_EQ(e.description(), QString::fromLatin1(row.description)) << row.what;
        EXPECT_TRUE(e.source().endsWith(QStringLiteral("CTransPipeServer.") + row.procedure))
            << row.what << ": " << e.source().toStdString();
    }
}

TEST_F(PipeTransceiver, ServerNameAndPortStayWhileConnected)
{
    open();
    // Setting the same name and port while connected raises nothing; only an actual change is
    // refused, and the old values stay.
    trans.SetServerName(QStringLiteral("relay.test"));
    trans.SetServerPort(kRelayPort);
    const CommsError name = errorOf([&] { trans.SetServerName(QStringLiteral("other")); });
    EXPECT_EQ(name.number(), 0x80040104u);
    EXPECT_EQ(name.description(), QStringLiteral("the Remote Server Name cannot be changed"));
    const CommsError port = errorOf([&] { trans.SetServerPort(4001); });
    EXPECT_EQ(port.number(), 0x80040104u);
    EXPECT_EQ(port.description(), QStringLiteral("the Remote Server Port cannot be changed"));
    EXPECT_EQ(trans.ServerName(), QStringLiteral("relay.test"));
    EXPECT_EQ(trans.ServerPort(), kRelayPort);
}

TEST_F(PipeTransceiver, FramesGoOutExactlyAsWritten)
{
    open();
    trans.sendFrame(10);
    trans.sendFrame(7, pipe::Long(3));
    host.advance(0.01);
    // Two frames written before one advance reach the relay as two separate frames, byte for byte.
    EXPECT_EQ(relay.received(), (std::vector<RelayFrame>{{10, {}}, {7, ScriptedRelay::le32(3)}}));
    // An oversized frame raises an error naming its size, and none of its bytes reach the relay.
    const CommsError tooLong = errorOf([&] { trans.sendFrame(30, QByteArray(32768, 'x')); });
    EXPECT_TRUE(tooLong.description().contains(QStringLiteral("32768"))) << tooLong.description().toStdString();
    host.advance(0.01);
    EXPECT_EQ(relay.received().size(), 2u) << "nothing of an oversized frame is sent";
}

TEST_F(PipeTransceiver, EveryFrameOfAnArrivalIsHandedOnInOrder)
{
    open();
    // Both frames are sent before the host runs, so they can come in one arrival; each is still
    // handed on, in order.
    relay.send(35);
    relay.send(33, "hello");
    host.advance(0.01);
    EXPECT_EQ(frames, (std::vector<RelayFrame>{{35, {}}, {33, "hello"}}));
}

TEST_F(PipeTransceiver, BusAccessAndDataCountOnlyInsideAPipe)
{
    open();
    // Before a type 31 frame, type 52 and type 50 frames change no rights and deliver no bytes.
    deliver(52, QByteArray(1, '\x01'));
    deliver(50, "outside");
    EXPECT_FALSE(trans.PortOpenForTx()) << "no pipe, no transmit right";
    EXPECT_FALSE(trans.PortOpenForRx());
    EXPECT_TRUE(arrived.isEmpty());
    // A type 31 frame carrying number 7 and a name gives the receive right only.
    deliver(31, ScriptedRelay::named(7, QStringLiteral("Bob")));
    EXPECT_TRUE(trans.PortOpenForRx());
    // A type 52 frame with 0x03 then gives the transmit right, and type 50 data now reaches
    // DataArrived.
    deliver(52, QByteArray(1, '\x03'));
    EXPECT_TRUE(trans.PortOpenForTx());
    deliver(50, "inside");
    EXPECT_EQ(arrived, QList<QByteArray>{QByteArray("inside")});
    // 0x02 takes the transmit right away and keeps receive; after 0x01, a type 32 frame with the
    // same number and name ends both.
    deliver(52, QByteArray(1, '\x02'));
    EXPECT_FALSE(trans.PortOpenForTx());
    EXPECT_TRUE(trans.PortOpenForRx());
    deliver(52, QByteArray(1, '\x01'));
    deliver(32, ScriptedRelay::named(7, QStringLiteral("Bob")));
    EXPECT_FALSE(trans.PortOpenForTx());
    EXPECT_FALSE(trans.PortOpenForRx());
    // Eight deliver calls above, eight frames handed on, whatever their effect on the rights.
    EXPECT_EQ(frames.size(), 8u) << "every frame is handed on, type 50 included";
}

TEST_F(PipeTransceiver, FramesTooShortForTheirTypeAreIgnoredAndLogged)
{
    open();
    // A pipe is opened first, so a type 52 frame would change the transmit right if it were read.
    deliver(31, ScriptedRelay::named(7, QStringLiteral("Bob")));
    frames.clear();
    // Each of the three frames has less data than its type needs: none for 52, two bytes for 6,
    // and a number without a name for 31. Each is dropped with one log line, and no right changes.
    deliver(52, {});
    deliver(6, "\x01\x02");
    deliver(31, ScriptedRelay::le32(7));
    EXPECT_TRUE(frames.empty());
    EXPECT_FALSE(trans.PortOpenForTx());
    ASSERT_EQ(log.log.size(), 3);
    EXPECT_EQ(log.log[0], QStringLiteral("Remote frame of type 52 with 0 data bytes is too short; ignored."));
    // A later type 35 frame with no data still comes through, so skipping a short frame uses up
    // exactly its bytes.
    deliver(35);
    EXPECT_EQ(frames.size(), 1u) << "the stream stays in step";
}

TEST_F(PipeTransceiver, DataOutOfStepIsReportedOncePerConnection)
{
    open();
    // Raw bytes skip the relay's encoder: first a header with wrong leading bytes, then one whose
    // length is FF FF.
    relay.sendRaw(QByteArray("\x41\x42\x0A\x00\x00\x00", 6));
    host.advance(0.01);
    relay.sendRaw(QByteArray("\x50\x53\x0A\x00\xFF\xFF", 6));
    host.advance(0.01);
    // Both arrivals break step, but only the first is logged, with 0x4241 shown in decimal as
    // 16961.
    ASSERT_EQ(log.log.size(), 1);
    EXPECT_EQ(log.log[0], QStringLiteral("!Error (0x80040141): \"data from the remote client [16961] was discarded\" "
                                         "in 'Winsock_DataArrival()'"));
    ASSERT_EQ(log.errorLog.size(), 1);
    EXPECT_TRUE(log.errorLog[0].contains(QStringLiteral("CTransPipeServer.mWinsock.DataArrival [")))
        << log.errorLog[0].toStdString();
    deliver(35);
    EXPECT_EQ(frames.size(), 1u) << "the next frame is read";
    EXPECT_TRUE(trans.PortOpen()) << "the connection stays";

    // Closing and opening again starts a new connection, so the next bad length, FE FF read as -2,
    // is reported again.
    trans.SetPortOpen(false);
    open();
    relay.sendRaw(QByteArray("\x50\x53\x0A\x00\xFE\xFF", 6));
    host.advance(0.01);
    EXPECT_EQ(log.log.size(), 2) << "a new connection reports again";
    EXPECT_TRUE(log.log[1].contains(QStringLiteral("[-2]")));
}

TEST_F(PipeTransceiver, BaudRateTravelsAsThePipesOwnCode)
{
    open();
    struct Row {
        std::int32_t set;
        std::int32_t code;
        std::int32_t readBack;
    };
    // Each row: the rate set, the code sent in a type 53 frame, and what BaudRate reads back.
    // 14400 and 0 send code 1 and read back 9600; 4800 sends code 0 and reads back 4800.
    for (const Row row : {Row{9600, 1, 9600}, Row{57600, 4, 57600}, Row{115200, 5, 115200}, Row{14400, 1, 9600},
                          Row{4800, 0, 4800}, Row{0, 1, 9600}}) {
        trans.SetBaudRate(row.set);
        host.advance(0.01);
        // Each SetBaudRate sends one frame, so the last frame the relay received belongs to this
        // row.
        ASSERT_FALSE(relay.received().empty());
        EXPECT_EQ(relay.received().back(), (RelayFrame{53, ScriptedRelay::le32(row.code)})) << row.set;
        EXPECT_EQ(trans.BaudRate(), row.readBack) << row.set;
    }
}

TEST_F(PipeTransceiver, OrbixBytesGoOutAsType50AndCountOnceTheyHaveLeft)
{
    open();
    // A pipe and the transmit right come first, since WriteDataOut raises without the right.
    deliver(31, ScriptedRelay::named(7, QStringLiteral("Bob")));
    deliver(52, QByteArray(1, '\x01'));
    const double start = host.elapsed();
    // The call returns only once the bytes have left, with host time moving on during it; DataSent
    // then reports 3, once.
    trans.WriteDataOut("abc", false);
    EXPECT_GT(host.elapsed(), start) << "it waited for the bytes to leave";
    EXPECT_FALSE(trans.Sending());
    EXPECT_EQ(sent, std::vector<int>{3});
    // An empty buffer still goes out as a type 50 frame with no data, but gives no DataSent.
    trans.WriteDataOut({}, false);
    host.advance(0.01);
    EXPECT_EQ(sent, std::vector<int>{3}) << "an empty send is no DataSent";
    ASSERT_GE(relay.received().size(), 2u);
    EXPECT_EQ(relay.received()[0], (RelayFrame{50, "abc"}));
    EXPECT_EQ(relay.received()[1], (RelayFrame{50, {}}));
}

TEST_F(PipeTransceiver, BytesStuckInTheSocketFailAfterFourSeconds)
{
    open();
    deliver(31, ScriptedRelay::named(7, QStringLiteral("Bob")));
    deliver(52, QByteArray(1, '\x01'));
    // The stalled socket keeps what is written, so the bytes never leave.
    socket->setStalled(true);
    const double start = host.elapsed();
    // WriteDataOut waits four seconds on the host's clock, then raises; DataSent is never sent.
    const CommsError e = errorOf([&] { trans.WriteDataOut("abc", false); });
    EXPECT_EQ(e.number(), 0x80040106u);
    EXPECT_EQ(e.description(), QStringLiteral("the ORBIX message may not have been successfully sent"));
    EXPECT_NEAR(host.elapsed() - start, 4.0, 0.01);
    EXPECT_TRUE(sent.empty());
}

TEST_F(PipeTransceiver, AConnectionTheServerEndsClosesThePortAndTheRights)
{
    open();
    deliver(31, ScriptedRelay::named(7, QStringLiteral("Bob")));
    deliver(52, QByteArray(1, '\x01'));
    // The relay closes its end while both rights are held.
    relay.closeClient();
    host.advance(0.01);
    EXPECT_FALSE(trans.PortOpen());
    EXPECT_FALSE(trans.PortOpenForRx());
    EXPECT_FALSE(trans.PortOpenForTx());
    EXPECT_EQ(events, (QStringList{QStringLiteral("opened"), QStringLiteral("closed")}));
    // After the server drops the link, a write raises the same number as a write with no transmit
    // right.
    const CommsError e = errorOf([&] { trans.WriteDataOut("x", false); });
    EXPECT_EQ(e.number(), 0x80040105u) << "a dropped link is no transmit right";
}

} // namespace
