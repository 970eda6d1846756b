// The built-in Serial Transceiver scenarios answer a recorded program-side input exactly as the
// simulator answered it when the recording was made: the same bytes at the same virtual times,
// and the same transcript. A change to another far side must leave these scenarios alone.
#include "SimReplay.h"
#include "SimFixture.h"
#include "comms/NetworkMessages.h"

#include <QDir>
#include <QFile>

using namespace orbix;
using namespace orbix::sim;
using namespace orbix::test;
using namespace orbix::test::replay;

namespace {

const QString fixtureDir = QStringLiteral(ORBIX_SIM_REPLAY_DIR);

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// scenario name -> digest, from "NAME DIGEST" lines ("#" begins a comment line).
std::map<QString, QByteArray> recordedDigests()
{
    std::map<QString, QByteArray> digests;
    for (const QByteArray &line : readFile(fixtureDir + QStringLiteral("/digests.txt")).split('\n')) {
        if (line.startsWith('#'))
            continue;
        const QList<QByteArray> words = line.trimmed().split(' ');
        if (words.size() == 2)
            digests[QString::fromUtf8(words[0])] = words[1];
    }
    return digests;
}

// The first line where two outputs part, for the failure message.
QString firstDifference(const QString &expected, const QString &actual)
{
    const QStringList a = expected.split(QLatin1Char('\n'));
    const QStringList b = actual.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        if (a.value(i) != b.value(i))
            return QStringLiteral("line %1\n  was: %2\n  now: %3").arg(i + 1).arg(a.value(i), b.value(i));
    }
    return QStringLiteral("none");
}

TEST(SimReplay, EveryRecordedScenarioAnswersAsRecorded)
{
    const auto digests = recordedDigests();
    ASSERT_FALSE(digests.empty()) << "no digests in " << fixtureDir.toStdString();
    for (const auto &[name, expectedDigest] : digests) {
        SCOPED_TRACE(name.toStdString());
        const auto scenario = builtinScenario(name);
        ASSERT_TRUE(scenario) << "the built-in scenario is gone";
        const auto input = parseInput(readFile(fixtureDir + QLatin1Char('/') + name + QStringLiteral(".in")));
        ASSERT_TRUE(input) << "unreadable input";
        ASSERT_FALSE(input->events.empty());
        const QString output = replayInput(*scenario, *input);
        const QString expected =
            QString::fromUtf8(readFile(fixtureDir + QLatin1Char('/') + name + QStringLiteral(".out")));
        ASSERT_EQ(digest(expected), expectedDigest) << "the stored output does not match its digest";
        EXPECT_EQ(digest(output), expectedDigest)
            << "first difference: " << firstDifference(expected, output).toStdString();
    }
}

TEST(SimReplay, EveryBuiltinSerialTransceiverScenarioHasARecording)
{
    const auto digests = recordedDigests();
    for (const QString &name : builtinScenarioNames()) {
        if (builtinScenario(name)->farSide == FarSide::SerialTransceiver) {
            EXPECT_TRUE(digests.count(name)) << name.toStdString() << " has no recorded input";
        }
    }
}

TEST(SimReplay, ReplayIsRepeatableAndSeesTheInput)
{
    // The replay must depend on what was sent: a recording with its bytes dropped answers
    // differently, and the same input twice answers the same.
    const QString name = QStringLiteral("demo");
    const auto scenario = builtinScenario(name);
    ASSERT_TRUE(scenario);
    const auto input = parseInput(readFile(fixtureDir + QLatin1Char('/') + name + QStringLiteral(".in")));
    ASSERT_TRUE(input);
    const QString once = replayInput(*scenario, *input);
    EXPECT_EQ(replayInput(*scenario, *input), once);
    EXPECT_TRUE(once.contains(QStringLiteral(" out "))) << "the simulator sent nothing back";
    Input shorter = *input;
    shorter.events.resize(shorter.events.size() / 2);
    EXPECT_NE(replayInput(*scenario, shorter), once);
}

TEST(SimReplay, InputTextRoundTripsAndRefusesDamage)
{
    Input input;
    input.events = {{0.25, 0, QByteArray("\x90\x00\xff", 3)}, {0.5, 57600, {}}};
    input.end = 3.0;
    const auto back = parseInput(formatInput(input));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->events.size(), 2u);
    EXPECT_EQ(back->events[0].bytes, input.events[0].bytes);
    EXPECT_EQ(back->events[1].baud, 57600);
    EXPECT_DOUBLE_EQ(back->end, 3.0);
    for (const char *bad : {"0.1 bytes 9", "0.1 bytes zz\n1 end", "x bytes 90\n1 end", "0.1 bytes 90", "1 end\n2 end",
                            "0.1 baud 0\n1 end"})
        EXPECT_FALSE(parseInput(bad)) << bad;
}

// A peer between the program's port and the simulator that writes down what the program did.
class InputRecorder : public ISerialPeer {
public:
    InputRecorder(VirtualHost &host, ISerialPeer &next) : m_host(host), m_next(next) {}
    void bytesFromHost(const QByteArray &data) override
    {
        input.events.push_back({m_host.elapsed(), 0, data});
        m_next.bytesFromHost(data);
    }
    void baudChanged(int baud) override
    {
        input.events.push_back({m_host.elapsed(), baud, {}});
        m_next.baudChanged(baud);
    }
    Input input;

private:
    VirtualHost &m_host;
    ISerialPeer &m_next;
};

// Makes the recordings: the program's message layer goes through the start of a download
// (transceiver ping, passthrough and speed change, a ping of every node, a mount, two bootloader
// commands, a quiet while). Runs only when ORBIX_SIM_REPLAY_WRITE names the folder to write to.
class SimReplayRecord : public SimFixture {};

TEST_F(SimReplayRecord, WritesRecordings)
{
    const QString out = qEnvironmentVariable("ORBIX_SIM_REPLAY_WRITE");
    if (out.isEmpty())
        GTEST_SKIP() << "set ORBIX_SIM_REPLAY_WRITE to a folder to record";
    QDir().mkpath(out);
    QFile digestsFile(out + QStringLiteral("/digests.txt"));
    ASSERT_TRUE(digestsFile.open(QIODevice::WriteOnly));
    for (const QString &name : builtinScenarioNames()) {
        const Scenario scenario = *builtinScenario(name);
        if (scenario.farSide != FarSide::SerialTransceiver)
            continue;
        VirtualHost h;
        VirtualSerialDevice d(h);
        ORBXComms c(h, &d);
        Simulator s(h, scenario);
        s.attach(d);
        InputRecorder recorder(h, s);
        d.setPeer(&recorder);
        c.SetTargetPort(TransportComPort);
        c.LocalPortTransceiver()->SetPortOpen(true);
        c.TransceiverPing();
        const int pathCode = c.TransceiverPassthroughInit();
        int target = -1; // a node in its bootloader if there is one, else the first node
        for (const NodeSpec &n : scenario.nodes) {
            const int address = n.live ? n.number : 99;
            if (target < 0 || address == 99)
                target = address;
            std::int32_t data = 0;
            bool single = false;
            c.PingNode(address, data, 2, 1.0f, single);
        }
        std::int32_t data = 0;
        bool single = true;
        c.MountNode(target < 0 ? 1 : target, data, 2, 1.0f, single);
        // The speed goes up to 57,600 as a download asks for it, through the transceiver if any.
        c.ExchangeMsg(BuildMsg(netmsg::BaudRequest, true, false, 2), MsgPattern::any(), 1.0f);
        if (pathCode > 0)
            c.TransceiverPassthroughConfirm(2);
        else
            c.SetBaudRate(57600);
        auto command = [&](int cmd, int sub, int value) {
            return c.ExchangeMsg(BuildCommandMsg(cmd, sub, false, value), 0x40000, 0x3FFBFFFF, 1.0f);
        };
        command(241, 7, 17828);
        command(243, 1, 0x0101);
        command(247, 0, 300);
        command(247, 1, 0);
        command(252, 0, 0);
        command(255, 0, 12345);
        // Byte mode: the region announced, two frames and the region's end.
        c.ChangeByteMode(1);
        auto send = [&](std::uint8_t b) { c.ExchangeMsg(b, NoMsg, -1, 1.0f); };
        send(99);
        for (int part = 0; part < 2; ++part) {
            QByteArray bytes(part == 0 ? 256 : 44, Qt::Uninitialized);
            for (int i = 0; i < bytes.size(); ++i)
                bytes[i] = char((i * 7 + part) & 0xFF);
            send(120);
            send(std::uint8_t(bytes.size() - 1));
            c.SendByteStream(bytes);
            c.ListenForMsg(NoMsg, -1, 1.0f);
            send(checksumOf(bytes));
        }
        send(135);
        c.ListenForMsg(NoMsg, -1, 2.0f);
        recorder.input.end = h.elapsed() + 1.0;
        QFile in(out + QLatin1Char('/') + name + QStringLiteral(".in"));
        ASSERT_TRUE(in.open(QIODevice::WriteOnly));
        const QByteArray text = formatInput(recorder.input);
        in.write(text);
        // The answer to the input as written (its times rounded), which is what a replay reads.
        const auto written = parseInput(text);
        ASSERT_TRUE(written);
        const QString output = replayInput(scenario, *written);
        QFile o(out + QLatin1Char('/') + name + QStringLiteral(".out"));
        ASSERT_TRUE(o.open(QIODevice::WriteOnly));
        o.write(output.toUtf8());
        digestsFile.write(name.toUtf8() + ' ' + digest(output) + '\n');
    }
}

} // namespace
