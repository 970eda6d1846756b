// The relay core with clients that speak frames by hand: logging on, the user list, pipes,
// what passes through a pipe, and every way a connection ends.
#include "relay/RelayFixture.h"
#include "support/Tables.h"

using namespace orbix;
using namespace orbix::test;

namespace {

using RelayCore = RelayFixture;

TEST_F(RelayCore, IdsCountFromOneAndAreNeverGivenAgain)
{
    auto a = client();
    EXPECT_EQ(a->logOn("a-secret", "Alice [Downloader]"), 1);
    auto b = client();
    EXPECT_EQ(b->logOn("b-secret", "Bob [Downloader]"), 2);
    a->socket->close();
    // Lets the relay see the close before the next logon; Alice's name becomes free but ID 1 does
    // not.
    host.advance(0.05);
    auto c = client();
    EXPECT_EQ(c->logOn("a-secret", "Alice [Downloader]"), 3) << "the name is free again, the ID is not";
    EXPECT_EQ(relay.loggedOn(), (std::vector<std::int32_t>{2, 3}));
}

TEST_F(RelayCore, ALogonIsToldToTheOthersAndTheListHoldsEveryone)
{
    auto a = loggedOn("Alice");
    auto b = loggedOn("Bob");
    // Type 35 goes only to clients already logged on when someone else arrives.
    EXPECT_EQ(a->types(), (std::vector<int>{35})) << "Alice hears that Bob came";
    EXPECT_TRUE(b->frames.empty()) << "Bob is not told of himself";

    // Each entry is an ID, a 15-byte address, a 50-byte padded name and 10 bytes of flags; - marks
    // a client that is not in a pipe.
    const std::vector<RawClient::User> users = b->userList();
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[0].id, 1);
    EXPECT_EQ(users[0].name, padTo("Alice [Downloader]", 50));
    EXPECT_EQ(users[0].flags, padTo("-", 10));
    EXPECT_EQ(users[0].address, QByteArray(15, ' ')) << "addresses are not published";
    EXPECT_EQ(users[1].id, 2) << "the asker is listed too";
}

TEST_F(RelayCore, APipeIsMadeOnlyBetweenTwoFreeLoggedOnClients)
{
    auto a = loggedOn("Alice");
    auto b = loggedOn("Bob");
    auto c = loggedOn("Carol");
    a->frames.clear();
    b->frames.clear();

    // Type 20 asks for a pipe to the client whose ID follows. On success each end gets type 31
    // with the other end's ID and padded name.
    a->send(20, le32(2));
    ASSERT_EQ(a->ofType(31).size(), 1u);
    ASSERT_EQ(b->ofType(31).size(), 1u);
    EXPECT_EQ(a->ofType(31)[0].data, le32(2) + padTo("Bob [Downloader]", 50));
    EXPECT_EQ(b->ofType(31)[0].data, le32(1) + padTo("Alice [Downloader]", 50));
    // Carol learns of the change by a type 35 but gets nothing of the pipe itself.
    EXPECT_EQ(c->types(), (std::vector<int>{35}));
    const std::vector<RawClient::User> users = c->userList();
    ASSERT_EQ(users.size(), 3u);
    // + marks the two piped clients, listed in ID order.
    EXPECT_EQ(users[0].flags, padTo("+", 10));
    EXPECT_EQ(users[1].flags, padTo("+", 10));
    EXPECT_EQ(users[2].flags, padTo("-", 10));

    // No second pipe for a piped client, none to oneself, none to nobody.
    struct Case {
        RawClient *asker;
        qint32 target;
        const char *why;
    };
    const std::vector<Case> refused = {{c.get(), 1, "the target is piped"},
                                       {c.get(), 3, "the target is the asker"},
                                       {c.get(), 42, "nobody has that ID"},
                                       {c.get(), 0, "nobody has that ID"},
                                       {b.get(), 3, "the asker is piped"}};
    for (const Case &k : refused) {
        a->frames.clear();
        b->frames.clear();
        c->frames.clear();
        k.asker->send(20, le32(k.target));
        // Each refused request is given 3.5 s of simulated time, during which no client may
        // receive anything.
        host.advance(3.5);
        EXPECT_TRUE(a->frames.empty() && b->frames.empty() && c->frames.empty()) << k.why;
    }
    // The refusals left the pipe between 1 and 2 in place; partnerOf gives -1 for a client with no
    // pipe.
    EXPECT_EQ(relay.partnerOf(1), 2);
    EXPECT_EQ(relay.partnerOf(2), 1);
    EXPECT_EQ(relay.partnerOf(3), -1);
}

TEST_F(RelayCore, ABreakTellsBothEndsAndFreesThem)
{
    auto a = loggedOn("Alice");
    auto b = loggedOn("Bob");
    a->send(20, le32(2));
    a->frames.clear();
    b->frames.clear();

    b->send(21, le32(7)); // not its partner: nothing
    EXPECT_TRUE(a->frames.empty());
    EXPECT_EQ(relay.partnerOf(2), 1);

    // Type 21 with the partner's ID breaks the pipe. Each end gets type 32 with the other end's ID
    // and name, and Alice also gets a type 35.
    b->send(21, le32(1));
    ASSERT_EQ(a->ofType(32).size(), 1u);
    ASSERT_EQ(b->ofType(32).size(), 1u);
    EXPECT_EQ(a->ofType(32)[0].data, le32(2) + padTo("Bob [Downloader]", 50));
    EXPECT_EQ(b->ofType(32)[0].data, le32(1) + padTo("Alice [Downloader]", 50));
    EXPECT_EQ(a->ofType(35).size(), 1u);
    EXPECT_EQ(relay.partnerOf(1), -1);
    EXPECT_EQ(relay.partnerOf(2), -1);
    // Bob, now free, can ask for a new pipe to Alice.
    b->send(20, le32(1));
    EXPECT_EQ(relay.partnerOf(1), 2) << "both are free for a new pipe";
}

TEST_F(RelayCore, PipeFramesPassUnchangedAndNothingElseDoes)
{
    auto a = loggedOn("Alice");
    auto b = loggedOn("Bob");
    auto c = loggedOn("Carol");
    // Outside a pipe every one of them is dropped.
    for (int type : {30, 33, 50, 52, 53})
        a->send(type, QByteArray("\x01\x02\x03", 3));
    EXPECT_TRUE(b->ofType(50).empty() && c->ofType(50).empty() && b->ofType(52).empty());

    a->send(20, le32(2));
    a->frames.clear();
    b->frames.clear();
    c->frames.clear();
    // The payloads include an escape sequence, bytes above 0x7F and an empty payload, and all of
    // them must arrive byte for byte and in order.
    const std::vector<Frame> passed = {{30, "Phase 2 of 5"},
                                       {33, QByteArray("hello\x1b[2J", 9)},
                                       {50, QByteArray("\x90\x00\xff", 3)},
                                       {50, {}},
                                       {52, QByteArray(1, '\x01')},
                                       {53, le32(4)}};
    for (const Frame &f : passed)
        a->send(f.type, f.data);
    // None of these is forwarded. 6, 11 and 31 are types the relay itself sends; 7 with ID 5 is
    // not Alice's own logoff; 99 and -3 are unknown types.
    for (int type : {6, 7, 11, 31, 99, -3})
        a->send(type, le32(5));
    // Only the six pipe frames reach Bob, so the count alone shows that none of the others leaked.
    ASSERT_EQ(b->frames.size(), passed.size());
    for (std::size_t i = 0; i < passed.size(); ++i) {
        EXPECT_EQ(b->frames[i].type, passed[i].type);
        EXPECT_EQ(b->frames[i].data, passed[i].data) << "frame " << i;
    }
    EXPECT_TRUE(c->frames.empty()) << "a third client sees nothing of the pipe";
    EXPECT_TRUE(a->frames.empty()) << "nothing comes back to the sender";
    // And the other way.
    b->send(52, QByteArray(1, '\x00'));
    ASSERT_EQ(a->ofType(52).size(), 1u);
    EXPECT_EQ(a->ofType(52)[0].data, QByteArray(1, '\x00'));
}

TEST_F(RelayCore, ALogoffCountsOnlyWithTheClientsOwnId)
{
    auto a = loggedOn("Alice");
    auto b = loggedOn("Bob");
    a->send(20, le32(2));
    a->frames.clear();
    b->frames.clear();

    a->send(7, le32(2)); // Bob's ID
    EXPECT_EQ(relay.loggedOn(), (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(relay.partnerOf(2), 1);
    EXPECT_TRUE(b->frames.empty());

    // With her own ID Alice leaves. Bob gets type 32 naming ID 1, then a type 35, and his pipe
    // ends.
    a->send(7, le32(1));
    EXPECT_EQ(relay.loggedOn(), (std::vector<std::int32_t>{2}));
    ASSERT_EQ(b->ofType(32).size(), 1u);
    EXPECT_EQ(readLe32(b->ofType(32)[0].data, 0), 1);
    EXPECT_FALSE(b->ofType(35).empty());
    // Type 10 asks for the user list, which is answered with type 11 only while logged on.
    a->send(10);
    EXPECT_TRUE(a->ofType(11).empty()) << "a client logged off gets no list";
}

TEST_F(RelayCore, AClientThatGoesWithoutLoggingOffBreaksItsPipe)
{
    struct Case {
        const char *name;
        void (*end)(RawClient &);
    };
    // Each case ends Alice's connection in a different way without a logoff. The two raw headers
    // carry the magic XS instead of PS, or a length field with all bits set. The 164-byte record
    // is one byte short of the 165 that a logon needs.
    const std::vector<Case> cases = {
        {"closed", [](RawClient &c) { c.socket->close(); }},
        {"link lost", [](RawClient &c) { c.socket->dropLink(); }},
        {"bad magic", [](RawClient &c) { c.sendRaw(QByteArray("XS\x32\x00\x00\x00", 6)); }},
        {"negative length", [](RawClient &c) { c.sendRaw(QByteArray("PS\x32\x00\xff\xff", 6)); }},
        {"logon record too short", [](RawClient &c) { c.send(5, QByteArray(164, 'x')); }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // Alice's name carries the case name, and Bob closes at the end of each round, so each
        // round starts with no one connected.
        auto a = loggedOn(QByteArray("Alice") + k.name);
        auto b = loggedOn("Bob");
        b->send(20, le32(a->id));
        b->frames.clear();
        k.end(*a);
        host.advance(0.05);
        ASSERT_EQ(b->ofType(32).size(), 1u);
        EXPECT_EQ(readLe32(b->ofType(32)[0].data, 0), a->id);
        EXPECT_EQ(b->ofType(35).size(), 1u);
        EXPECT_EQ(relay.loggedOn(), (std::vector<std::int32_t>{b->id}));
        EXPECT_EQ(relay.partnerOf(b->id), -1);
        // Only Bob's connection is left, since Alice's was closed in every case.
        EXPECT_EQ(relay.connections(), 1);
        b->socket->close();
        host.advance(0.05);
    }
    // None of these endings may leave a line in errors.errorLog.
    EXPECT_TRUE(errors.errorLog.isEmpty()) << errors.errorLog.join(QLatin1Char('\n')).toStdString();
}

TEST_F(RelayCore, FramesOutOfStepCloseOnlyThatConnection)
{
    auto b = loggedOn("Bob");
    // Four ways to be out of step before logging on: the magic PT instead of PS, a length field
    // with its top bit set, and logon records of 166 and 0 bytes where 165 are expected.
    const std::vector<QByteArray> bad = {QByteArray("PT\x0a\x00\x00\x00", 6), QByteArray("PS\x0a\x00\x00\x80", 6),
                                         frameBytes(5, QByteArray(166, 'x')), frameBytes(5, {})};
    for (const QByteArray &bytes : bad) {
        auto a = client();
        a->sendRaw(bytes);
        host.advance(0.05);
        EXPECT_TRUE(a->closed) << bytes.toHex().constData();
        EXPECT_TRUE(a->ofType(6).empty()) << "a record of the wrong size gets no answer";
    }
    // A frame split into single bytes is still one frame; the relay serves on.
    net.setSplitBytes(1);
    auto c = client();
    // The four closed clients took no ID, so Carol gets the ID after Bob's.
    EXPECT_EQ(c->logOn("c-secret", "Carol"), b->id + 1);
    EXPECT_EQ(relay.loggedOn().size(), 2u);
}

TEST_F(RelayCore, ALogonMustComeWithinTenSeconds)
{
    auto late = client();
    auto onTime = client();
    // Both clients connected at the same moment, and after 9 s one of them logs on in time.
    host.advance(9.0);
    EXPECT_TRUE(onTime->logOn("t-secret", "Tom").has_value());
    late->send(10); // anything but a logon does not count
    host.advance(1.2);
    // More than 10 s have now passed since late connected without a logon, so it is closed; its
    // type 10 got no list either.
    EXPECT_TRUE(late->closed);
    EXPECT_FALSE(onTime->closed);
    EXPECT_TRUE(late->frames.empty());
    host.advance(30);
    EXPECT_FALSE(onTime->closed) << "a client logged on stays";
}

TEST_F(RelayCore, NamesAreCheckedAndKeptUnique)
{
    auto a = loggedOn("Alice");
    struct Case {
        QByteArray name;
        const char *why;
    };
    // Names are compared without regard to case and without the kind in brackets. Control bytes of
    // every kind are refused, DEL included.
    const std::vector<Case> refused = {
        {"Alice [Downloader]", "logged on already"},
        {"ALICE", "logged on already, in other letters"},
        {"Alice [Partner]", "the same name of another kind"},
        {QByteArray("Mal\x1b[31mlory", 12), "an escape"},
        {QByteArray("Mal\nlory", 8), "a line break"},
        {QByteArray("Mal\x85lory", 8), "a C1 control"},
        {QByteArray("Mal\x7flory", 8), "DEL"},
        {"", "empty"},
    };
    for (const Case &k : refused) {
        auto m = client();
        // -1 is the refusal, and the connection is closed after it.
        EXPECT_EQ(m->logOn("m-secret", k.name), -1) << k.why;
        host.advance(0.05);
        EXPECT_TRUE(m->closed) << k.why;
    }
    auto ok = client();
    // The refused attempts took no ID, so this logon gets 2; byte 0xE9 passes where 0x85 did not.
    EXPECT_EQ(ok->logOn("m-secret", "Mal\xe9ne"), 2) << "a letter outside ASCII is a letter";
}

TEST_F(RelayCore, TheLogNamesLogonsByHashOnly)
{
    auto a = loggedOn("Alice");
    auto m = client();
    // A refused logon with a BEL in the name; neither its ID text nor the BEL may reach the log or
    // the transcript.
    m->logOn("very-secret-id", QByteArray("Bad\x07", 4));
    auto b = loggedOn("Bob");
    a->send(20, le32(b->id));
    a->send(33, QByteArray("line\x1b[2J", 9));
    a->socket->close();
    host.advance(0.05);

    // Every logon ID used here ends in -secret, so that word must not appear anywhere in the log
    // or transcript.
    const QString all = log.join(QLatin1Char('\n')) + transcript.join(QLatin1Char('\n'));
    EXPECT_FALSE(all.contains(QStringLiteral("secret"))) << all.toStdString();
    EXPECT_FALSE(all.contains(QChar(0x1b)));
    EXPECT_FALSE(all.contains(QChar(0x07)));
    // A logon is named by "logon #" followed by the first 8 hex digits of the SHA-256 of its ID.
    const QString aliceTag = QStringLiteral("logon #") + sha256Hex("alice-secret").left(8);
    const QString badTag = QStringLiteral("logon #") + sha256Hex("very-secret-id").left(8);
    EXPECT_EQ(log.filter(aliceTag + QStringLiteral(" ok")).size(), 1) << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(log.filter(badTag + QStringLiteral(" refused")).size(), 1) << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(log.filter(QStringLiteral("pipe made")).size(), 1);
    EXPECT_EQ(log.filter(QStringLiteral("pipe broken")).size(), 1);
    EXPECT_EQ(transcript.filter(aliceTag).size(), 1) << "the logon frame, hashed";
    // The chat line appears once as received and once as passed on, with ESC written as ?.
    EXPECT_EQ(transcript.filter(QStringLiteral("line?[2J")).size(), 2) << "the chat line in and out, made plain";
}

TEST(RelayCoreLimits, AClientThatDoesNotReadIsDisconnected)
{
    VirtualHost host;
    VirtualNetwork net{host, 0.002};
    relay::RelayOptions options;
    // At most 65,536 bytes may wait to be written to one client.
    options.maxPendingOutput = 64 * 1024;
    relay::RelayServer relay(host, relay::LogonTable::Open(), options);
    auto listener = net.listen(kRelayTestPort);
    // The slow one's relay end is stalled: what the relay writes to it waits.
    auto slow = std::make_unique<RawClient>(net, host);
    // The slow client's relay-side socket is taken from the listener and stalled before the relay
    // adopts it, so everything written to it stays queued. serve then handles any later
    // connections.
    VirtualStreamSocket *stalled = static_cast<VirtualStreamSocket *>(listener->takeConnection());
    ASSERT_NE(stalled, nullptr);
    stalled->setStalled(true);
    relay.adopt(stalled);
    relay.serve(listener.get());
    ASSERT_EQ(slow->logOn("s-secret", "Slow"), std::nullopt) << "its answer waits too";
    RawClient fast(net, host);
    ASSERT_TRUE(fast.logOn("f-secret", "Fast").has_value());
    // Slow logged on first with ID 1 even though it never saw the answer, so Fast got 2 and can
    // pipe to it.
    fast.send(20, le32(1));
    ASSERT_EQ(relay.partnerOf(1), 2);
    const QByteArray block(30000, 'x');
    for (int i = 0; i < 2; ++i)
        fast.send(50, block);
    EXPECT_EQ(relay.partnerOf(2), 1) << "60,000 bytes wait: still within the bound";
    // A third block brings the queue to about 90,000 bytes, past the 65,536-byte bound.
    fast.send(50, block);
    host.advance(0.05);
    EXPECT_EQ(relay.connections(), 1) << "past the bound the slow client is dropped";
    EXPECT_EQ(relay.partnerOf(2), -1);
    EXPECT_EQ(fast.ofType(32).size(), 1u);
}

TEST(RelayCoreLimits, ConnectionsBeyondTheLimitAreClosed)
{
    VirtualHost host;
    VirtualNetwork net{host, 0.002};
    relay::RelayOptions options;
    // At most two connections are kept, so the third is closed at once.
    options.maxClients = 2;
    relay::RelayServer relay(host, relay::LogonTable::Open(), options);
    auto listener = net.listen(kRelayTestPort);
    relay.serve(listener.get());
    RawClient a(net, host), b(net, host), c(net, host);
    host.advance(0.05);
    EXPECT_FALSE(a.closed);
    EXPECT_FALSE(b.closed);
    EXPECT_TRUE(c.closed);
    // Closing one connection frees a place for d.
    a.socket->close();
    host.advance(0.05);
    RawClient d(net, host);
    host.advance(0.05);
    EXPECT_FALSE(d.closed) << "a place freed is taken again";
    EXPECT_TRUE(d.logOn("d-secret", "Dan").has_value());
}

TEST(RelayCoreLimits, SocketsAreLowDelay)
{
    VirtualHost host;
    VirtualNetwork net{host, 0.002};
    relay::RelayServer relay(host, relay::LogonTable::Open());
    auto listener = net.listen(kRelayTestPort);
    RawClient a(net, host);
    auto *end = static_cast<VirtualStreamSocket *>(listener->takeConnection());
    ASSERT_NE(end, nullptr);
    EXPECT_FALSE(end->lowDelay());
    // adopt turns low delay on for the socket it takes.
    relay.adopt(end);
    EXPECT_TRUE(end->lowDelay());
}

} // namespace

namespace {

TEST(RelayCoreAddresses, AreListedOnlyWhenPublished)
{
    for (const bool publish : {false, true}) {
        SCOPED_TRACE(publish);
        VirtualHost host;
        VirtualNetwork net{host, 0.002};
        relay::RelayOptions options;
        options.publishAddresses = publish;
        relay::RelayServer relay(host, relay::LogonTable::Open(), options);
        auto listener = net.listen(kRelayTestPort);
        RawClient a(net, host);
        // The connection is adopted with an address. When addresses are published, that address
        // fills the 15-byte field, padded with one space; otherwise the field is all spaces.
        relay.adopt(listener->takeConnection(), QStringLiteral("192.168.20.117"));
        ASSERT_TRUE(a.logOn("a-secret", "Alice").has_value());
        const std::vector<RawClient::User> users = a.userList();
        ASSERT_EQ(users.size(), 1u);
        EXPECT_EQ(users[0].address, publish ? QByteArray("192.168.20.117 ") : QByteArray(15, ' '));
    }
}

} // namespace
