// A remote download with every part a process of its own, as a user runs them: orbix-sim on a
// pseudo-terminal, orbix-relay on loopback, orbix-cli serve lending the simulated network, and
// orbix-cli download through the relay; plain TCP, then TLS with a pinned certificate.
#include "MkFile.h"
#include "relay/RealClient.h"
#include "relay/RelayFixture.h"
#include "support/CliLog.h"
#include "support/CliProcess.h"
#include "support/PtySim.h"
#include "support/QtTestMain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSslCertificate>

#include <gtest/gtest.h>

#include <csignal>

namespace {

#if defined(ORBIX_SIM_EXE) && defined(ORBIX_CLI_EXE) && defined(ORBIX_RELAY_EXE)

using namespace orbix::test;

// Runs the real executables in separate processes. relay and serve are members, so the destructor
// can stop whichever is still running when a test fails.
class FourProcesses : public ::testing::Test, protected CliHome {
protected:
    // The relay's logons file holds each user's SHA-256 hex of a logon ID and the user name; the
    // .logon files hold the plain IDs that the clients send.
    FourProcesses()
    {
        write(QStringLiteral("logons"), sha256Hex("alice-logon") + QStringLiteral(" Alice\n") +
                                            sha256Hex("bench-logon") + QStringLiteral(" Bench\n"));
        write(QStringLiteral("alice.logon"), QStringLiteral("alice-logon\n"));
        write(QStringLiteral("bench.logon"), QStringLiteral("bench-logon\n"));
    }
    ~FourProcesses() override
    {
        // Kills either process that is still running and waits up to 5 s for each, so a failed
        // test leaves no process behind.
        for (QProcess *p : {&relay, &serve}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }
    void write(const QString &name, const QString &text)
    {
        QFile f(dir.filePath(name));
        // ASSERT here only returns from write; the file is closed when f goes out of scope.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }
    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
    QString fileText(const char *name) const
    {
        QFile f(path(name));
        // An unreadable file reads as empty, so the checks on it then fail instead of crashing.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // The port orbix-relay printed first (0: none).
    quint16 startRelay(const QStringList &extra)
    {
        // Listening on port 0 lets the system choose a free port; the relay's first line of output
        // gives the one it chose.
        relay.start(QStringLiteral(ORBIX_RELAY_EXE),
                    QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--logons"),
                                path("logons"), QStringLiteral("--log"), path("relay.log")} +
                        extra);
        // Ten seconds to start and to print; otherwise 0, which callers assert against.
        if (!relay.waitForStarted(10000) || !relay.waitForReadyRead(10000))
            return 0;
        // A first line that is not a number also gives 0.
        return quint16(QString::fromLatin1(relay.readLine()).trimmed().toUInt());
    }
    // Bench serves the simulated network until its first pipe ends; true once it waits.
    bool startServe(quint16 port, const QStringList &extra)
    {
        // --allow Alice lets Alice in without a prompt, since nobody can answer one here. extra
        // adds --once or the TLS options.
        StartCli(serve, QStringLiteral(ORBIX_CLI_EXE),
                 QStringList{QStringLiteral("serve"), QStringLiteral("--port"), link, QStringLiteral("--server"),
                             QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("--user"),
                             QStringLiteral("Bench"), QStringLiteral("--logon-file"), path("bench.logon"),
                             QStringLiteral("--allow"), QStringLiteral("Alice")} +
                     extra,
                 path("bench-data"), home);
        QElapsedTimer t;
        t.start();
        // Polls stderr every 200 ms for up to 15 s and stops early if serve exits. Everything read
        // is kept in serveErr, so later checks see the whole stream.
        while (t.elapsed() < 15000 && serve.state() == QProcess::Running) {
            serve.waitForReadyRead(200);
            serveErr += QString::fromLocal8Bit(serve.readAllStandardError());
            if (serveErr.contains(QStringLiteral("waiting to be piped to")))
                return true;
        }
        return false;
    }
    void downloadThroughTheRelay(quint16 port, const QStringList &extra)
    {
        QProcess download;
        // --yes so the download asks nothing, with Bench as partner and node 5 as target.
        StartCli(download, QStringLiteral(ORBIX_CLI_EXE),
                 QStringList{QStringLiteral("download"), design("Cab_Node 5.bin"), QStringLiteral("--transceiver"),
                             QStringLiteral("remote"), QStringLiteral("--server"),
                             QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("--user"),
                             QStringLiteral("Alice"), QStringLiteral("--logon-file"), path("alice.logon"),
                             QStringLiteral("--partner"), QStringLiteral("Bench"), QStringLiteral("--target"),
                             QStringLiteral("5"), QStringLiteral("--yes")} +
                     extra,
                 data, home);
        const CliRun r = FinishCli(download);
        EXPECT_EQ(r.exitCode, 0) << r.err.join('\n').toStdString();

        // Bench ends with the pipe, having printed what Alice's side showed.
        ASSERT_TRUE(serve.waitForFinished(20000));
        const QString served = QString::fromLocal8Bit(serve.readAllStandardOutput());
        serveErr += QString::fromLocal8Bit(serve.readAllStandardError());
        EXPECT_EQ(serve.exitCode(), 0) << serveErr.toStdString();
        EXPECT_TRUE(serveErr.contains(QStringLiteral("'Alice [Downloader]' is granted access")))
            << serveErr.toStdString();
        EXPECT_TRUE(served.contains(QStringLiteral("'Alice [Downloader]': Beginning node data transfer...")))
            << served.toStdString();

        // The download's log must record the Remote Downloader opening exactly once.
        const QStringList log = LogFileLines(QDir(data).filePath(QStringLiteral("ORBIX/DLog.wri")));
        EXPECT_EQ(log.filter(QStringLiteral("Remote Downloader successfully opened.")).size(), 1)
            << log.join('\n').toStdString();

        // terminate asks the relay to stop, and it must exit with 0 so its log is complete before
        // it is read.
        relay.terminate();
        ASSERT_TRUE(relay.waitForFinished(10000));
        EXPECT_EQ(relay.exitCode(), 0);
        const QString relayLog = fileText("relay.log");
        EXPECT_TRUE(relayLog.contains(QStringLiteral("pipe made"))) << relayLog.toStdString();
        EXPECT_TRUE(relayLog.contains(QStringLiteral("pipe broken"))) << relayLog.toStdString();
        // The relay must not log Alice's plain logon ID.
        EXPECT_FALSE(relayLog.contains(QStringLiteral("alice-logon")));

        // The node holds the Design's region (it restarts 0.2 s after its last answer).
        EXPECT_FALSE(sim.process().waitForFinished(600));
        ASSERT_TRUE(sim.stop());
        const QJsonObject summary = ReadJsonObject(path("summary.json")).value_or(QJsonObject());
        // The Design's region bytes are rebuilt here and compared by SHA-256 hex with what the
        // summary says node 5 holds in region 3.0.
        const QByteArray region = orbix::mkfile::RegionData(5 * 16 + 3, 4096);
        bool found = false;
        for (const QJsonValue &n : summary[QStringLiteral("nodes")].toArray()) {
            const QJsonObject node = n.toObject();
            for (const QJsonValue &i : node[QStringLiteral("images")].toArray()) {
                const QJsonObject image = i.toObject();
                if (node[QStringLiteral("number")].toInt() == 5 &&
                    image[QStringLiteral("region")].toString() == QLatin1String("3.0")) {
                    found = true;
                    EXPECT_EQ(image[QStringLiteral("sha256")].toString(), Sha256Hex(region));
                }
            }
        }
        // Fails if node 5 has no image of region 3.0 at all, not only if its hash differs.
        EXPECT_TRUE(found) << QJsonDocument(summary).toJson().toStdString();
        EXPECT_TRUE(summary[QStringLiteral("violations")].toArray().isEmpty());
    }
    // Ctrl-C to the serving process (only while it runs: a process ID of 0 would be this group).
    bool interruptServe()
    {
        const qint64 pid = serve.processId();
        // processId is 0 when serve is not running, and kill with 0 would signal this test's own
        // process group, so both checks come first.
        return serve.state() == QProcess::Running && pid > 0 && ::kill(pid_t(pid), SIGINT) == 0;
    }
    void startSim()
    {
        // The simulator's pseudo-terminal appears at this path, which serve then opens as its
        // --port.
        link = path("com1");
        ASSERT_TRUE(sim.start(QStringLiteral(ORBIX_SIM_EXE),
                              {QStringLiteral("--scenario"), QStringLiteral("demo"), QStringLiteral("--link"), link,
                               QStringLiteral("--summary"), path("summary.json")}))
            << sim.error().toStdString();
    }

    PtySim sim;
    QString link;
    QProcess relay;
    QProcess serve;
    QString serveErr;
};

TEST_F(FourProcesses, ARemoteDownloadOverPlainLoopback)
{
    startSim();
    const quint16 port = startRelay({});
    ASSERT_NE(port, 0) << relay.readAllStandardError().toStdString();
    ASSERT_TRUE(startServe(port, {QStringLiteral("--once")})) << serveErr.toStdString();
    downloadThroughTheRelay(port, {});
}

TEST_F(FourProcesses, ARemoteDownloadOverTlsWithAPinnedCertificate)
{
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"), path("relay.key"),
                   QStringLiteral("-out"), path("relay.pem"), QStringLiteral("-days"), QStringLiteral("2"),
                   QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")});
    ASSERT_TRUE(openssl.waitForFinished(60000));
    ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
    const QList<QSslCertificate> certs = QSslCertificate::fromPath(path("relay.pem"));
    ASSERT_EQ(certs.size(), 1);
    // The pin is the certificate's SHA-256 in 64 hex digits, the form --pin accepts.
    const QString pin = QString::fromLatin1(certs[0].digest(QCryptographicHash::Sha256).toHex());

    startSim();
    const quint16 port =
        startRelay({QStringLiteral("--tls-cert"), path("relay.pem"), QStringLiteral("--tls-key"), path("relay.key")});
    ASSERT_NE(port, 0) << relay.readAllStandardError().toStdString();
    // Serve and the download both use TLS and pin the same certificate.
    const QStringList tls = {QStringLiteral("--tls"), QStringLiteral("--pin"), pin};
    ASSERT_TRUE(startServe(port, tls + QStringList{QStringLiteral("--once")})) << serveErr.toStdString();
    downloadThroughTheRelay(port, tls);
}

TEST_F(FourProcesses, CtrlCOnceWithdrawsAccessAndTwiceEndsServing)
{
    startSim();
    const quint16 port = startRelay({});
    ASSERT_NE(port, 0) << relay.readAllStandardError().toStdString();
    // Without --once, only Ctrl-C ends serving.
    ASSERT_TRUE(startServe(port, {})) << serveErr.toStdString();

    RealClient alice;
    ASSERT_TRUE(alice.connect(port));
    // Alice speaks the relay's frames by hand: she logs on, asks for Bench, hears Bench named, and
    // is granted access because of --allow Alice.
    alice.send(5, logonRecord("alice-logon", "Alice [Downloader]"));
    ASSERT_EQ(alice.next(6).value_or(Frame{}).data, le32(2));
    alice.send(20, le32(1));
    ASSERT_EQ(alice.next(31).value_or(Frame{}).data, le32(1) + padTo("Bench [Downloader]", 50));
    ASSERT_EQ(alice.next(52).value_or(Frame{}).data, QByteArray(1, '\x01')) << "granted: Alice is allowed";

    // The first Ctrl-C withdraws Alice's access (0) and then breaks the pipe, but serve keeps
    // running.
    ASSERT_TRUE(interruptServe());
    EXPECT_EQ(alice.next(52).value_or(Frame{}).data, QByteArray(1, '\x00')) << "access withdrawn";
    EXPECT_EQ(alice.next(32).value_or(Frame{}).data, le32(1) + padTo("Bench [Downloader]", 50))
        << "then the pipe breaks";
    EXPECT_FALSE(serve.waitForFinished(500)) << "one Ctrl-C does not end serving";

    // The second Ctrl-C ends serving with a normal exit and code 0.
    ASSERT_TRUE(interruptServe());
    ASSERT_TRUE(serve.waitForFinished(10000));
    EXPECT_EQ(serve.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(serve.exitCode(), 0) << QString::fromLocal8Bit(serve.readAllStandardError()).toStdString();
}

#endif

} // namespace
