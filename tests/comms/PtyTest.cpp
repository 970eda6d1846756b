// The COM-port transceiver on a real pseudo-terminal, in real time: the same QSerialPort path
// a USB adapter takes, with a tiny transceiver on the master side.
#include "comms/CTransCOMPort.h"
#include "comms/ORBXComms.h"
#include "platform/CommsError.h"
#include "platform/QtHost.h"
#include "platform/QtSerialDevice.h"
#include "support/CpuTime.h"
#include "support/FixedComPort.h"
#include "support/PtyPair.h"
#include "support/QtPrinters.h"
#include "support/QtTestMain.h"

#include <QElapsedTimer>
#include <QSocketNotifier>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

using namespace orbix;

namespace {

using test::OwnCpuSeconds;
using test::PtyPair;

// Answers the Serial Transceiver's ping and echoes node pings as replies.
class MasterPeer {
public:
    explicit MasterPeer(int fd) : m_fd(fd), m_notifier(fd, QSocketNotifier::Read)
    {
        QObject::connect(&m_notifier, &QSocketNotifier::activated, [this] { onReadable(); });
    }
    QByteArray received;

private:
    void onReadable()
    {
        char buf[256];
        const ssize_t n = ::read(m_fd, buf, sizeof buf);
        if (n <= 0)
            return;
        for (ssize_t i = 0; i < n; ++i) {
            const auto b = std::uint8_t(buf[i]);
            received.append(char(b));
            if (b == 0x90)
                send(QByteArray::fromHex("80"));
            std::copy(m_window + 1, m_window + 6, m_window);
            m_window[5] = b;
            const OrbixMsg m = MsgFromFrame(m_window);
            if (m != NoMsg && MsgCmd(m) == 901)
                send(FrameOf(BuildMsg(902, true, false, MsgData(m))));
        }
    }
    void send(const QByteArray &bytes) { (void)!::write(m_fd, bytes.constData(), size_t(bytes.size())); }

    int m_fd;
    QSocketNotifier m_notifier;
    std::uint8_t m_window[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
};

} // namespace

TEST(ComPortOnPty, HandshakeAndFramesInRealTime)
{
    test::ensureQtApp();
    PtyPair pty;
    ASSERT_FALSE(pty.path.isEmpty()) << "no pseudo-terminal available";
    test::FixedComPort resolver(7, pty.path);
    QtHost host;
    QtSerialDevice control(&resolver);
    ORBXComms comms(host, &control);
    MasterPeer peer(pty.master);

    std::vector<bool> status;
    QObject::connect(&comms, &ORBXComms::PortStatusUpdate, [&](bool up) { status.push_back(up); });
    comms.SetTargetPort(TransportComPort);
    comms.LocalPortTransceiver()->Connect(7);
    EXPECT_TRUE(comms.PortOpen());
    EXPECT_EQ(comms.PortName(), "COM Port 7");

    EXPECT_TRUE(comms.TransceiverPing());
    EXPECT_TRUE(peer.received.startsWith(char(0x90)));

    std::int32_t data = 0;
    bool single = false;
    EXPECT_TRUE(comms.PingNode(12, data, 2, 1.0f, single));
    EXPECT_EQ(data, 12);
    EXPECT_TRUE(peer.received.endsWith(QByteArray::fromHex("00ae14000cce")));

    // A wait for a reply that never comes ends on time, without hanging.
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(comms.ListenForMsg(MsgPattern::exact(BuildMsg(950, false, false, 0)), 0.3f), NoMsg);
    EXPECT_GE(clock.elapsed(), 290);
    EXPECT_LT(clock.elapsed(), 1500);

    comms.ClosePort();
    EXPECT_EQ(status, (std::vector<bool>{true, false}));
}

TEST(ComPortOnPty, OpeningAnUnboundNumberFails)
{
    test::ensureQtApp();
    test::FixedComPort resolver(7, QStringLiteral("/dev/nonexistent-orbix-port"));
    QtHost host;
    QtSerialDevice control(&resolver);
    CTransCOMPort port(host, nullptr);
    port.AttachComm(&control);
    for (int number : {7, 8}) {
        try {
            port.Connect(number);
            ADD_FAILURE() << "opened " << number;
        } catch (const CommsError &e) {
            EXPECT_EQ(e.number(), 0x80040102u);
            EXPECT_EQ(e.description(), "the COM Port failed to open");
        }
    }
    EXPECT_FALSE(control.lastError().isEmpty());
}

// The far end of the line goes away while the program listens (the simulator killed, an adapter
// pulled): the control notices the hang-up, closes and says so once; the listen ends at that
// moment with the port error, and nothing spins meanwhile or afterwards.
TEST(ComPortOnPty, FarEndGoneEndsTheListenAtOnceWithoutSpinning)
{
    test::ensureQtApp();
    PtyPair pty;
    ASSERT_FALSE(pty.path.isEmpty()) << "no pseudo-terminal available";
    test::FixedComPort resolver(7, pty.path);
    QtHost host;
    QtSerialDevice control(&resolver);
    ORBXComms comms(host, &control);
    QStringList lost;
    QObject::connect(&control, &ISerialDevice::deviceLost, [&](const QString &why) { lost << why; });
    std::vector<bool> status;
    QObject::connect(&comms, &ORBXComms::PortStatusUpdate, [&](bool up) { status.push_back(up); });
    comms.SetTargetPort(TransportComPort);
    comms.LocalPortTransceiver()->Connect(7);
    ASSERT_TRUE(comms.PortOpen());

    host.post(0.2, [&pty] {
        ::close(pty.master);
        pty.master = -1;
    });
    const double cpuBefore = OwnCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    try {
        comms.ListenForMsg(MsgPattern::any(), 20.0f);
        ADD_FAILURE() << "the listen ended without an error";
    } catch (const CommsError &e) {
        EXPECT_EQ(e.number(), 0x80040103u);
    }
    EXPECT_GE(clock.elapsed(), 190);
    EXPECT_LT(clock.elapsed(), 1000) << "the listen went on after the far end had gone";
    // Events go on running for a while, as they do while the window waits for the next click.
    host.pause(Deadline::steadyIn(host, 1.0));
    const double cpu = OwnCpuSeconds() - cpuBefore;
    EXPECT_LT(cpu, 0.3) << "CPU seconds over 1.2 s of waiting";
    EXPECT_EQ(lost.size(), 1) << lost.join('|').toStdString();
    EXPECT_FALSE(control.isOpen());
    EXPECT_FALSE(comms.PortOpen());
    EXPECT_EQ(status, (std::vector<bool>{true, false}));
}
