// The stream socket seam: virtual connections on the virtual clock, and the real TCP socket
// over loopback.
#include "platform/QtStreamSocket.h"
#include "platform/VirtualHost.h"
#include "platform/VirtualStreamSocket.h"
#include "support/QtPrinters.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace orbix;

namespace {

// Every notification of a socket, in order, as "connected", "closed", "data 5", "written 3", "error ...".
struct Notes {
    // Each signal appends one entry as it fires, so tests that compare whole lists also check the
    // order of notifications across signals.
    QStringList lines;
    // The connections are never undone, so this Notes must stay alive for as long as the socket
    // can still emit; the data lambda also holds the socket by reference.
    void follow(IStreamSocket &s)
    {
        QObject::connect(&s, &IStreamSocket::connected, [this] { lines << QStringLiteral("connected"); });
        QObject::connect(&s, &IStreamSocket::closed, [this] { lines << QStringLiteral("closed"); });
        // The data entry records bytesAvailable() at the moment of the signal, which is the
        // running total waiting to be read, not the size of the piece that just arrived.
        QObject::connect(&s, &IStreamSocket::dataWaiting,
                         [this, &s] { lines << QStringLiteral("data %1").arg(s.bytesAvailable()); });
        QObject::connect(&s, &IStreamSocket::bytesWritten,
                         [this](qint64 n) { lines << QStringLiteral("written %1").arg(n); });
        QObject::connect(&s, &IStreamSocket::errorOccurred,
                         [this](const QString &why) { lines << QStringLiteral("error ") + why; });
    }
};

// Everything runs on the virtual clock of host: nothing crosses the network until a test calls
// host.advance().
class VirtualSocket : public ::testing::Test {
protected:
    // A client connected to a listener on port 4000, and the server's end of it.
    void connectPair()
    {
        // Only the port picks the listener; the host name the client passes below is not used to
        // find it.
        listener = net.listen(4000);
        client = net.makeSocket();
        clientNotes.follow(*client);
        client->connectToHost(QStringLiteral("relay.example.net"), 4000);
        // Connecting does not finish inside connectToHost; it completes only when the clock moves.
        EXPECT_EQ(client->state(), IStreamSocket::State::Connecting);
        // 0.01 s of virtual time is enough for the connection to complete, so the listener has the
        // server's end ready to take.
        host.advance(0.01);
        // takeConnection() hands over ownership through the interface pointer; it is cast back
        // because the tests use the virtual socket's own controls, such as dropLink and
        // setStalled.
        server.reset(static_cast<VirtualStreamSocket *>(listener->takeConnection()));
        ASSERT_NE(server, nullptr);
        // The server's notes are hooked up only after the accept, so they never contain
        // "connected".
        serverNotes.follow(*server);
    }

    VirtualHost host;
    // host is declared before net, so it exists when net is constructed with a reference to it.
    VirtualNetwork net{host, 0.002};
    std::unique_ptr<VirtualStreamListener> listener;
    std::unique_ptr<VirtualStreamSocket> client;
    std::unique_ptr<VirtualStreamSocket> server;
    Notes clientNotes;
    Notes serverNotes;
};

TEST_F(VirtualSocket, ConnectsToTheListenerOfItsPort)
{
    connectPair();
    EXPECT_EQ(client->state(), IStreamSocket::State::Connected);
    EXPECT_EQ(server->state(), IStreamSocket::State::Connected);
    // Only the client records "connected"; the server's notes were attached after the connection
    // existed.
    EXPECT_EQ(clientNotes.lines, QStringList{QStringLiteral("connected")});
    // Each accepted connection is handed out once, and a second take finds nothing waiting.
    EXPECT_EQ(listener->takeConnection(), nullptr);
}

TEST_F(VirtualSocket, APortNobodyListensOnRefuses)
{
    client = net.makeSocket();
    clientNotes.follow(*client);
    // Nothing listens on 4001, so the attempt is refused once the clock moves.
    client->connectToHost(QStringLiteral("localhost"), 4001);
    host.advance(0.01);
    EXPECT_EQ(client->state(), IStreamSocket::State::Closed);
    // The error comes first, then the close, with no "connected" entry before them.
    EXPECT_EQ(clientNotes.lines, (QStringList{QStringLiteral("error Connection refused"), QStringLiteral("closed")}));
}

TEST_F(VirtualSocket, ASilentServerLeavesTheAttemptConnectingUntilClosed)
{
    listener = net.listen(4000);
    // A silent listener never answers, so the attempt can neither succeed nor be refused.
    listener->setSilent(true);
    client = net.makeSocket();
    clientNotes.follow(*client);
    client->connectToHost(QStringLiteral("localhost"), 4000);
    // Thirty seconds of virtual time bring no timeout; the attempt just keeps waiting.
    host.advance(30.0);
    EXPECT_EQ(client->state(), IStreamSocket::State::Connecting);
    client->close();
    host.advance(1.0);
    EXPECT_EQ(client->state(), IStreamSocket::State::Closed);
    // Closing an attempt that is still connecting emits nothing at all, neither "closed" nor an
    // error.
    EXPECT_TRUE(clientNotes.lines.isEmpty()) << clientNotes.lines.join('|').toStdString();
}

TEST_F(VirtualSocket, BytesWrittenOnlyOnceThePeerHasThem)
{
    connectPair();
    client->write("hello");
    // A write only queues the bytes; they count as still to be written until the peer has them.
    EXPECT_EQ(client->bytesToWrite(), 5);
    EXPECT_EQ(server->bytesAvailable(), 0);
    host.advance(0.001);
    // 0.001 s is not yet long enough for the bytes to arrive.
    EXPECT_EQ(client->bytesToWrite(), 5) << "still crossing";
    host.advance(0.01);
    // bytesToWrite falls to zero, and "written" fires, only once the server holds the bytes.
    EXPECT_EQ(client->bytesToWrite(), 0);
    EXPECT_EQ(server->read(0), QByteArray("hello"));
    EXPECT_EQ(serverNotes.lines, QStringList{QStringLiteral("data 5")});
    EXPECT_EQ(clientNotes.lines, (QStringList{QStringLiteral("connected"), QStringLiteral("written 5")}));
}

TEST_F(VirtualSocket, SplitWritesArriveInPiecesInOrder)
{
    connectPair();
    // With pieces of at most 2 bytes, "abcde" arrives as ab, cd, e and "fg" as fg, because a piece
    // never spans two writes; the running totals are therefore 2, 4, 5, 7.
    net.setSplitBytes(2);
    client->write("abcde");
    client->write("fg");
    host.advance(0.01);
    EXPECT_EQ(serverNotes.lines, (QStringList{QStringLiteral("data 2"), QStringLiteral("data 4"),
                                              QStringLiteral("data 5"), QStringLiteral("data 7")}));
    EXPECT_EQ(server->read(3), QByteArray("abc"));
    // read(0) takes everything that is left, here the 4 bytes after the 3 already read.
    EXPECT_EQ(server->read(0), QByteArray("defg"));
}

TEST_F(VirtualSocket, ACloseFromEitherEndReachesTheOtherAfterItsData)
{
    struct Row {
        const char *what;
        bool clientCloses;
    };
    // Both rows run in one fixture, so the notes are cleared and connectPair() replaces the
    // listener and both sockets each time.
    for (const Row row : {Row{"client closes", true}, Row{"server closes", false}}) {
        SCOPED_TRACE(row.what);
        clientNotes = {};
        serverNotes = {};
        connectPair();
        VirtualStreamSocket &closer = row.clientCloses ? *client : *server;
        VirtualStreamSocket &other = row.clientCloses ? *server : *client;
        Notes &closerNotes = row.clientCloses ? clientNotes : serverNotes;
        Notes &otherNotes = row.clientCloses ? serverNotes : clientNotes;
        // Only the notes that come after the close are compared, which leaves out the "connected"
        // entry the client has already recorded.
        const qsizetype before = otherNotes.lines.size();
        closer.write("bye");
        closer.close();
        // The end that closes is Closed at once, while its peer stays Connected until the close
        // crosses the network.
        EXPECT_EQ(closer.state(), IStreamSocket::State::Closed);
        EXPECT_EQ(other.state(), IStreamSocket::State::Connected);
        host.advance(0.01);
        EXPECT_EQ(other.state(), IStreamSocket::State::Closed);
        EXPECT_EQ(otherNotes.lines.mid(before), (QStringList{QStringLiteral("data 3"), QStringLiteral("closed")}))
            << "what was written before the close arrives ahead of it";
        EXPECT_EQ(other.read(0), QByteArray("bye"));
        EXPECT_FALSE(closerNotes.lines.contains(QStringLiteral("closed"))) << "the end that closed is not told";
    }
}

TEST_F(VirtualSocket, ADroppedLinkClosesBothEndsAtOnceAndLosesWhatWasCrossing)
{
    connectPair();
    client->write("lost");
    // Dropping the link closes both ends immediately, without waiting for the clock.
    client->dropLink();
    EXPECT_EQ(client->state(), IStreamSocket::State::Closed);
    EXPECT_EQ(server->state(), IStreamSocket::State::Closed);
    host.advance(0.01);
    // The four bytes that were still crossing are lost and never delivered.
    EXPECT_EQ(server->bytesAvailable(), 0);
    EXPECT_EQ(clientNotes.lines.last(), QStringLiteral("closed"));
    EXPECT_EQ(serverNotes.lines, QStringList{QStringLiteral("closed")});
}

TEST_F(VirtualSocket, AStalledLinkHoldsBytesUntilReleased)
{
    connectPair();
    // While stalled, queued bytes stay with the sender however long the clock runs.
    client->setStalled(true);
    client->write("wait");
    host.advance(10.0);
    EXPECT_EQ(client->bytesToWrite(), 4);
    EXPECT_EQ(server->bytesAvailable(), 0);
    client->setStalled(false);
    // Once the stall is released, delivery still needs the clock to move.
    host.advance(0.01);
    EXPECT_EQ(client->bytesToWrite(), 0);
    EXPECT_EQ(server->read(0), QByteArray("wait"));
}

TEST(LoopbackHost, NamesThatStayOnThisComputer)
{
    struct Row {
        const char *host;
        bool loopback;
    };
    // Matching ignores case, covers the whole 127.x.x.x range and ::1, and needs the whole name to
    // match, so an empty name or one that only begins with "localhost" is not loopback.
    for (const Row row : {Row{"localhost", true}, Row{"LOCALHOST", true}, Row{"127.0.0.1", true},
                          Row{"127.8.9.10", true}, Row{"::1", true}, Row{"10.0.0.1", false},
                          Row{"relay.example.net", false}, Row{"", false}, Row{"localhost.evil.net", false}}) {
        EXPECT_EQ(IsLoopbackHost(QString::fromLatin1(row.host)), row.loopback) << row.host;
    }
}

TEST(Pin, NormalisedToLowerHexOf64Digits)
{
    // 64 hex digits with capitals come back lowercased.
    const QString hex = QStringLiteral("AB") + QString(62, QLatin1Char('0'));
    EXPECT_EQ(NormalisedPin(hex), QStringLiteral("ab") + QString(62, QLatin1Char('0')));
    QString colons;
    // 32 pairs joined by colons make 95 characters; dropping the 31 colons leaves 64 digits, so
    // the separators are accepted.
    for (int i = 0; i < 32; ++i)
        colons += (i ? QStringLiteral(":") : QString()) + QStringLiteral("0F");
    EXPECT_EQ(NormalisedPin(colons).size(), 64);
    // A wrong length (63) or a non-hex digit gives an empty string, not a partial pin.
    EXPECT_EQ(NormalisedPin(QString(63, QLatin1Char('0'))), QString());
    EXPECT_EQ(NormalisedPin(QString(64, QLatin1Char('g'))), QString());
}

// The real socket over loopback: connects, carries bytes both ways and hears the far end close.
TEST(QtSocket, CarriesBytesOverLoopbackAndHearsTheFarEndClose)
{
    // QCoreApplication keeps a reference to argc, so it must outlive app; both are locals of this
    // test.
    int argc = 0;
    std::unique_ptr<QCoreApplication> app;
    // An application that another test already created is reused, since only one may exist.
    if (!QCoreApplication::instance())
        app = std::make_unique<QCoreApplication>(argc, nullptr);
    QtStreamListener listener;
    // Port 0 lets the system pick a free port, which port() then reports for the connect.
    ASSERT_TRUE(listener.listen(QStringLiteral("127.0.0.1"), 0));
    QtStreamSocket client;
    Notes notes;
    notes.follow(client);
    client.setLowDelay(true);
    client.connectToHost(QStringLiteral("127.0.0.1"), listener.port());
    // Events are processed in slices of at most 20 ms until the condition holds or 5 s of real
    // time pass; the final check lets a success in the last slice still count.
    const auto pumpUntil = [](const std::function<bool()> &done) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    };
    std::unique_ptr<IStreamSocket> server;
    // The accept may not have happened on the first passes, so takeConnection() is retried until
    // it returns a socket.
    ASSERT_TRUE(pumpUntil([&] {
        if (!server)
            server.reset(listener.takeConnection());
        return server && client.state() == IStreamSocket::State::Connected;
    }));
    client.write("PS");
    // The check waits for both bytes, since TCP may deliver them in separate pieces.
    ASSERT_TRUE(pumpUntil([&] { return server->bytesAvailable() == 2; }));
    EXPECT_EQ(server->read(0), QByteArray("PS"));
    server->write("ok");
    ASSERT_TRUE(pumpUntil([&] { return client.bytesAvailable() == 2; }));
    EXPECT_EQ(client.read(0), QByteArray("ok"));
    server->close();
    ASSERT_TRUE(pumpUntil([&] { return client.state() == IStreamSocket::State::Closed; }));
    // Only the first and last notes are checked, because the data and written entries in between
    // depend on real socket timing.
    EXPECT_EQ(notes.lines.first(), QStringLiteral("connected"));
    EXPECT_EQ(notes.lines.last(), QStringLiteral("closed"));
}

} // namespace
