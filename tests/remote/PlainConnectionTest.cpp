// A connection without TLS to another computer: asked once in the window and remembered, allowed
// by --insecure in orbix-cli, and a warning in the log whenever one is made.
#include "remote/PlainConnection.h"

#include "platform/StreamSocket.h"
#include "remote/CPipeProfile.h"
#include "remote/ProfileStore.h"
#include "support/QtPrinters.h"
#include "support/Recorders.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace orbix;
using orbix::test::RecordingSink;
using orbix::test::ScriptedPrompts;

namespace {

// Every profile carries the same logon ID, which each test then looks for in all the output; only
// server, TLS and the stored Insecure flag vary.
CPipeProfile profileFor(const QString &server, bool tls, bool insecure)
{
    CPipeProfile p;
    p.UserName = QStringLiteral("Workshop");
    p.LogonID = QStringLiteral("secret-logon-7731");
    p.ServerName = server;
    p.ServerPort = 48051;
    p.Tls = tls;
    p.Insecure = insecure;
    return p;
}

TEST(PlainConnection, LoopbackIsKnownByItsTextAlone)
{
    const struct {
        const char *server;
        bool loopback;
    } rows[] = {
        {"localhost", true},    {"LocalHost", true}, {"localhost.", true},     {" 127.0.0.1 ", true},
        {"127.8.9.10", true},   {"::1", true},       {"[::1]", true},          {"::ffff:127.0.0.1", true},
        {"128.0.0.1", false},   {"10.0.0.1", false}, {"relay.example", false}, {"localhost.example", false},
        {"mylocalhost", false}, {"", false},         {"::2", false},           {"0.0.0.0", false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.server);
        EXPECT_EQ(IsLoopbackHost(QString::fromLatin1(r.server)), r.loopback);
    }
}

TEST(PlainConnection, TheWindowAsksOnceAndRemembersYes)
{
    const QString warning = QStringLiteral("Warning: the connection to relay.example (port 48051) is not encrypted.");
    struct Row {
        const char *what;
        const char *server;
        bool tls;
        bool insecure;
        std::optional<PromptAnswer> answer; // none: nothing may be asked
        PlainConnection result;
        bool warned;
        bool storedInsecure;
    };
    // Only a plain connection to another computer not yet marked Insecure asks. Yes allows it,
    // logs the warning and stores Insecure in the passed profile and in the file; No refuses,
    // logging and storing nothing. An Insecure profile is allowed without asking but still warned
    // about; TLS and loopback neither ask nor warn.
    const Row rows[] = {
        {"plain to another computer, Yes", "relay.example", false, false, PromptAnswer::Yes, PlainConnection::Allowed,
         true, true},
        {"plain to another computer, No", "relay.example", false, false, PromptAnswer::No, PlainConnection::Refused,
         false, false},
        {"plain, already allowed", "relay.example", false, true, std::nullopt, PlainConnection::Allowed, true, true},
        {"TLS", "relay.example", true, false, std::nullopt, PlainConnection::Secure, false, false},
        {"plain to this computer", "127.0.0.1", false, false, std::nullopt, PlainConnection::Loopback, false, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // A fresh folder for each row, so each row's store holds only its own saved profile.
        QTemporaryDir dir;
        ScriptedPrompts prompts;
        if (r.answer)
            prompts.answer(*r.answer);
        RecordingSink sink;
        ProfileStore store(&prompts, dir.filePath(QStringLiteral("RemoteServer.conf")));
        ProfileCollection saved = {profileFor(QString::fromLatin1(r.server), r.tls, r.insecure)};
        // The profile is saved first, so the test can read the file back and see whether a Yes was
        // written to it.
        ASSERT_TRUE(store.Save(saved));

        CPipeProfile chosen = saved[0];
        EXPECT_EQ(CheckPlainConnection(chosen, prompts, sink, &store), r.result);
        ASSERT_EQ(prompts.boxes.size(), r.answer ? 1u : 0u);
        if (r.answer) {
            const MessageBoxRequest &box = prompts.boxes[0];
            EXPECT_EQ(box.text, QStringLiteral("The connection to relay.example is not encrypted: the logon ID and the "
                                               "Design data travel in clear.  Connect anyway?"));
            EXPECT_EQ(box.buttons, PromptButtons::YesNo);
            // The box's default answer is No.
            EXPECT_EQ(defaultAnswer(box), PromptAnswer::No);
        }
        EXPECT_EQ(sink.log.contains(warning), r.warned) << sink.log.join('|').toStdString();
        EXPECT_EQ(chosen.Insecure, r.storedInsecure);
        ProfileCollection loaded;
        ASSERT_TRUE(store.Load(loaded));
        EXPECT_EQ(loaded[0].Insecure, r.storedInsecure);
        // No log line, message or error line may hold the logon ID.
        for (const QString &line : sink.log + sink.messages + sink.errorLog)
            EXPECT_FALSE(line.contains(QStringLiteral("secret-logon-7731")));
    }
}

TEST(PlainConnection, OrbixCliNeedsInsecureOrTheStoredValue)
{
    struct Row {
        const char *server;
        bool tls;
        bool stored;
        bool option;
        PlainConnection result;
        bool warned;
    };
    // Without a window nothing is asked: a plain connection to another computer goes ahead only
    // with the command-line option or a stored Insecure, and then logs one warning. Otherwise it
    // is refused, and nothing is logged.
    const Row rows[] = {
        {"relay.example", false, false, false, PlainConnection::Refused, false},
        {"relay.example", false, false, true, PlainConnection::Allowed, true},
        {"relay.example", false, true, false, PlainConnection::Allowed, true},
        {"relay.example", true, false, false, PlainConnection::Secure, false},
        {"localhost", false, false, false, PlainConnection::Loopback, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.server << " tls " << r.tls << " stored " << r.stored << " option "
                                        << r.option);
        RecordingSink sink;
        const CPipeProfile p = profileFor(QString::fromLatin1(r.server), r.tls, r.stored);
        // This overload takes the command-line option in place of prompts and a store.
        EXPECT_EQ(CheckPlainConnection(p, r.option, sink), r.result);
        EXPECT_EQ(sink.log.size(), r.warned ? 1 : 0);
    }
    // The sentence is the box's text without its closing question.
    EXPECT_EQ(PlainConnectionSentence(QStringLiteral("relay.example")),
              QStringLiteral("The connection to relay.example is not encrypted: the logon ID and the Design data "
                             "travel in clear."));
}

} // namespace
