// orbix-relay itself: its options, and the program on real loopback sockets, plain and with TLS.
#include "orbixrelay/RelayCommandLine.h"
#include "platform/QtStreamSocket.h"
#include "relay/RealClient.h"
#include "relay/RelayFixture.h"
#include "support/QtTestMain.h"
#include "support/Tables.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QTemporaryDir>

using namespace orbix;
using namespace orbix::test;

namespace {

// Checks orbix-relay in two ways: its option parser alone, against a table of argument lines with
// the error and warning each must give, and the built program run as a child process on loopback.
// The RelayProgram fixture writes a logons file of hashed logon IDs into a temporary directory.
// start() launches the relay on port 0 and reads back the port it prints first, and pipeAndPart()
// drives two real clients through logon, piping and leaving. The TLS test makes a self-signed
// certificate with openssl and pins clients to its SHA-256 digest.
struct ArgsCase {
    const char *name;
    QStringList arguments;
    const char *error;   // empty: accepted
    const char *warning; // empty: none
};
// gtest prints a failing parameter through this overload, so a failure names the case instead of
// dumping the struct's bytes.
void PrintTo(const ArgsCase &c, std::ostream *os)
{
    *os << c.name;
}

class RelayArguments : public ::testing::TestWithParam<ArgsCase> {};

TEST_P(RelayArguments, OnlyASafeRelayStarts)
{
    const relay::ParsedRelayArguments parsed = relay::ParseRelayArguments(GetParam().arguments);
    EXPECT_EQ(parsed.error, QString::fromUtf8(GetParam().error));
    // A setup must exist exactly when no error is expected, so an accepted line without a setup
    // fails here, and so does a rejected line that still has one.
    EXPECT_EQ(parsed.setup.has_value(), QString::fromUtf8(GetParam().error).isEmpty());
    // Warnings are joined with newlines so that several warnings compare in order against one
    // string; every case here has at most one.
    EXPECT_EQ(parsed.warnings.join(QLatin1Char('\n')), QString::fromUtf8(GetParam().warning));
}

QStringList args(const char *line)
{
    // SkipEmptyParts means repeated spaces give no empty arguments, and an empty line gives an
    // empty list.
    return QString::fromUtf8(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// The rows cover the rule the parser keeps: a loopback address needs neither logons nor TLS, while
// any other address needs --logons and either both TLS files or --insecure, which is accepted with
// a warning.
INSTANTIATE_TEST_SUITE_P(
    Options, RelayArguments,
    ::testing::Values(
        ArgsCase{"Defaults", {}, "", ""}, ArgsCase{"LoopbackWithoutLogons", args("--listen 127.0.0.1:0"), "", ""},
        ArgsCase{"Ipv6Loopback", args("--listen [::1]:4000"), "", ""},
        ArgsCase{"ElsewhereWithoutLogons", args("--listen 0.0.0.0:48051 --tls-cert c --tls-key k"),
                 "listening on 0.0.0.0 needs --logons: without it anyone could log on", ""},
        ArgsCase{"ElsewhereWithoutTls", args("--listen 192.168.1.5:48051 --logons f"),
                 "listening on 192.168.1.5 needs --tls-cert and --tls-key (or --insecure)", ""},
        ArgsCase{"ElsewhereInsecure", args("--listen 192.168.1.5:48051 --logons f --insecure"), "",
                 "orbix-relay: warning: listening on 192.168.1.5 without TLS: logon IDs and Design data travel in "
                 "clear"},
        ArgsCase{"ElsewhereWithTls", args("--listen 192.168.1.5:48051 --logons f --tls-cert c --tls-key k"), "", ""},
        ArgsCase{"CertificateWithoutKey", args("--tls-cert c"), "--tls-cert and --tls-key go together", ""},
        ArgsCase{"NotAnAddress", args("--listen relay.example:48051"),
                 "--listen relay.example:48051 is not an address and a port (127.0.0.1:48051)", ""},
        ArgsCase{"PortTooLarge", args("--listen 127.0.0.1:70000"),
                 "--listen 127.0.0.1:70000 is not an address and a port (127.0.0.1:48051)", ""},
        ArgsCase{"NoClients", args("--max-clients 0"), "--max-clients needs a number of 1 or more", ""},
        ArgsCase{"Unknown", args("--logon f"), "unknown option --logon", ""},
        ArgsCase{"MissingValue", args("--log"), "--log needs a file", ""}),
    CaseName());

class RelayProgram : public ::testing::Test {
protected:
    // Each line of the logons file is the hex SHA-256 of a logon ID, a space and a display name,
    // so the relay is never handed the IDs themselves.
    RelayProgram()
    {
        ensureQtApp();
        logons = dir.filePath(QStringLiteral("logons"));
        QFile f(logons);
        // EXPECT rather than ASSERT: a failed open marks the test failed, but construction carries
        // on.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write((sha256Hex("alice-logon") + QStringLiteral(" Alice\n") + sha256Hex("bench-logon") +
                 QStringLiteral(" Bench\n"))
                    .toUtf8());
    }
    ~RelayProgram() override
    {
        // Kills a relay that a failed test left running, so no process outlives the fixture; it
        // waits at most 5 seconds.
        if (relay.state() != QProcess::NotRunning) {
            relay.kill();
            relay.waitForFinished(5000);
        }
    }
    // Starts orbix-relay on a free loopback port; the port it printed first (0: none).
    quint16 start(const QStringList &extra)
    {
        // Port 0 lets the system choose a free port. The log and transcript go into the temporary
        // directory so that fileText() can read them, and extra arguments come last.
        relay.start(QStringLiteral(ORBIX_RELAY_EXE),
                    QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--logons"),
                                logons, QStringLiteral("--log"), dir.filePath(QStringLiteral("relay.log")),
                                QStringLiteral("--transcript"), dir.filePath(QStringLiteral("transcript"))} +
                        extra);
        // Each wait allows 10 seconds. A relay that exits or prints nothing yields 0, which
        // callers assert against.
        if (!relay.waitForStarted(10000) || !relay.waitForReadyRead(10000))
            return 0;
        // toUInt() gives 0 for a line that is not a number, so a garbled first line also reads as
        // no port.
        return quint16(QString::fromLatin1(relay.readLine()).trimmed().toUInt());
    }
    QString fileText(const char *name)
    {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        // An empty string stands for a file that is missing or cannot be opened.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // Two clients logged on and piped; Alice's data reaches Bench, her going breaks the pipe.
    void pipeAndPart(quint16 port, const StreamSecurity &security)
    {
        RealClient alice(security), bench(security);
        ASSERT_TRUE(alice.connect(port)) << alice.socket.errorString().toStdString();
        ASSERT_TRUE(bench.connect(port));
        // Bench logs on first, so the relay's answer carries client number 1, and Alice's carries
        // 2.
        bench.send(5, logonRecord("bench-logon", "Bench [Downloader]"));
        ASSERT_EQ(bench.next(6).value_or(Frame{}).data, le32(1));
        alice.send(5, logonRecord("alice-logon", "Alice [Downloader]"));
        ASSERT_EQ(alice.next(6).value_or(Frame{}).data, le32(2));
        // Alice names Bench's number 1; Bench is then told of her, with her number 2 and her name
        // padded to 50 bytes.
        alice.send(20, le32(1));
        ASSERT_EQ(bench.next(31).value_or(Frame{}).data, le32(2) + padTo("Alice [Downloader]", 50));
        alice.send(50, QByteArray("\x00\xa1\x02\x03\x04\x05", 6));
        // The six bytes must come out at Bench exactly as Alice sent them.
        ASSERT_EQ(bench.next(50).value_or(Frame{}).data, QByteArray("\x00\xa1\x02\x03\x04\x05", 6));
        // Closing Alice's socket is the only signal here; Bench must then hear of her going, with
        // the same number and padded name.
        alice.socket.close();
        ASSERT_EQ(bench.next(32).value_or(Frame{}).data, le32(2) + padTo("Alice [Downloader]", 50));
    }

    QTemporaryDir tmp;
    // dir is declared after tmp, so it is built from a directory that already exists.
    QDir dir{tmp.path()};
    QString logons;
    QProcess relay;
};

TEST_F(RelayProgram, PrintsItsPortPipesOverLoopbackAndEndsOnSigterm)
{
    const quint16 port = start({});
    // On failure, the relay's stderr is shown to explain why no port came.
    ASSERT_NE(port, 0) << relay.readAllStandardError().toStdString();
    pipeAndPart(port, {});
    RealClient stranger;
    ASSERT_TRUE(stranger.connect(port));
    stranger.send(5, logonRecord("guess", "Alice"));
    // An unknown logon ID is answered with -1, and the relay then closes the connection.
    EXPECT_EQ(stranger.next(6).value_or(Frame{}).data, le32(-1));
    EXPECT_TRUE(pumpUntil([&] { return stranger.socket.state() == IStreamSocket::State::Closed; }));

    // On Unix, QProcess::terminate sends SIGTERM; the relay must take it as a normal end with exit
    // code 0.
    relay.terminate();
    ASSERT_TRUE(relay.waitForFinished(10000));
    EXPECT_EQ(relay.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(relay.exitCode(), 0);
    const QString log = fileText("relay.log");
    EXPECT_TRUE(log.contains(QStringLiteral("pipe made"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("pipe broken"))) << log.toStdString();
    // A refused logon is logged by the first 8 hex digits of its hash, never by the ID.
    EXPECT_TRUE(log.contains(QStringLiteral("logon #") + sha256Hex("guess").left(8) + QStringLiteral(" refused")));
    const QString transcript = fileText("transcript");
    EXPECT_TRUE(transcript.contains(QStringLiteral("logon #") + sha256Hex("alice-logon").left(8)));
    // None of the plain logon IDs may appear in the log or the transcript.
    for (const QString &secret :
         {QStringLiteral("alice-logon"), QStringLiteral("bench-logon"), QStringLiteral("guess")}) {
        EXPECT_FALSE(log.contains(secret));
        EXPECT_FALSE(transcript.contains(secret));
    }
}

TEST_F(RelayProgram, SpeaksTlsWithAPinnedCertificate)
{
    const QString cert = dir.filePath(QStringLiteral("relay.pem"));
    const QString key = dir.filePath(QStringLiteral("relay.key"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"), key,
                   QStringLiteral("-out"), cert, QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=127.0.0.1")});
    // Key generation can be slow, so up to 60 seconds are allowed.
    ASSERT_TRUE(openssl.waitForFinished(60000));
    ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
    QFile certFile(cert);
    ASSERT_TRUE(certFile.open(QIODevice::ReadOnly));
    const QList<QSslCertificate> certs = QSslCertificate::fromData(certFile.readAll(), QSsl::Pem);
    ASSERT_EQ(certs.size(), 1);
    // The pin is the certificate's SHA-256 digest in hex, which the client compares against what
    // the relay presents.
    const QString pin = QString::fromLatin1(certs[0].digest(QCryptographicHash::Sha256).toHex());

    const quint16 port = start({QStringLiteral("--tls-cert"), cert, QStringLiteral("--tls-key"), key});
    ASSERT_NE(port, 0) << relay.readAllStandardError().toStdString();
    pipeAndPart(port, StreamSecurity{true, pin});

    // Another pin, or plain TCP, gets nowhere.
    RealClient wrongPin(StreamSecurity{true, QString(64, QLatin1Char('0'))});
    EXPECT_FALSE(wrongPin.connect(port));
    RealClient plain;
    // A plain TCP connect may still succeed at the socket level, so the check is that the logon
    // gets no answer.
    if (plain.connect(port)) {
        plain.send(5, logonRecord("alice-logon", "Alice"));
        EXPECT_FALSE(plain.next(6).has_value()) << "a plain logon is never answered";
    }
    relay.terminate();
    ASSERT_TRUE(relay.waitForFinished(10000));
    EXPECT_EQ(relay.exitCode(), 0);
}

} // namespace
