/*
 * Tests CTransCOMPort through the fixture's ORBXComms and device, and through bare ports attached
 * to a StuckDevice, reading host.elapsed() around each call to measure how long its waits took.
 * Failures arrive as CommsError, whose number, description and source (built with errorSource) are
 * compared field by field. StuckDevice is a control whose output count never falls, so a port's
 * waits run to their limits or until a cancel ends them. raised() turns a throwing call into the
 * error it threw, so the checks can read it.
 */
#include "CommsFixture.h"

#include "platform/CommsError.h"

using namespace orbix;
using namespace orbix::test;

namespace {

// A control whose output never drains, as a port with a stuck line behaves.
class StuckDevice : public ISerialDevice {
public:
    int commPort() const override { return 1; }
    void setCommPort(int) override {}
    bool isOpen() const override { return true; }
    void setOpen(bool) override {}
    QString settings() const override { return "9600,n,8,1"; }
    void setSettings(const QString &) override {}
    int inBufferCount() const override { return 0; }
    // While stuck is true this reports every byte ever written, so the count never falls and a
    // wait for the output buffer to empty can only end by timeout or cancel; with stuck false it
    // reports 0, as if bytes left at once.
    int outBufferCount() const override { return stuck ? written : 0; }
    QByteArray read(int) override { return {}; }
    // Only counts the bytes; the tests read written to see how many reached the device.
    void write(const QByteArray &data) override { written += int(data.size()); }
    // Starts at 0; a test may preset it to stand for bytes left in the buffer by an earlier send,
    // which then count as stuck.
    int written = 0;
    bool stuck = true; // false: bytes leave at once
};

// Expected source text for an error raised in one of CTransCOMPort's procedures, e.g.
// sourceOf("Connect").
QString sourceOf(const char *procedure)
{
    return errorSource("CTransCOMPort", procedure);
}

// Returns the CommsError that f throws; if f throws nothing the test is marked failed and a blank
// error with number 0 is returned, so the caller's field checks still run. Exceptions of other
// types pass through.
template <typename F> CommsError raised(F &&f)
{
    try {
        f();
    } catch (const CommsError &e) {
        return e;
    }
    ADD_FAILURE() << "no error raised";
    return CommsError(0, {}, {});
}

} // namespace

class ComPort : public CommsFixture {
protected:
    // The COM port transceiver owned by the fixture's comms, so calls on it and on comms act on
    // the same port.
    CTransCOMPort &port() { return *comms.LocalPortTransceiver(); }
};

TEST_F(ComPort, PropertiesAndSettingsText)
{
    EXPECT_EQ(device.settings(), "9600,n,8,1") << "settings applied when the control is attached";
    port().SetBaudRate(57600);
    EXPECT_EQ(device.settings(), "57600,n,8,1");
    EXPECT_EQ(port().BaudRate(), 57600);
    EXPECT_EQ(comms.BaudRate(), 57600);

    // Each pair is the value set and the value read back: 25 reads 10 and -1 reads 0, while 0.5
    // and 10 come back unchanged, so the setter keeps the delay between 0 and 10.
    const std::pair<float, float> delays[] = {{25.0f, 10.0f}, {-1.0f, 0.0f}, {0.5f, 0.5f}, {10.0f, 10.0f}};
    for (auto [set, read] : delays) {
        port().SetDelayBetweenBytes(set);
        EXPECT_EQ(port().DelayBetweenBytes(), read) << set;
    }
}

TEST_F(ComPort, OpenCloseEventsAndErrors)
{
    int opened = 0, closed = 0;
    QObject::connect(&port(), &ITransceiver::PortOpened, [&] { ++opened; });
    QObject::connect(&port(), &ITransceiver::PortClosed, [&] { ++closed; });
    // The fixture's port starts open, so no PortOpened is raised here.
    port().SetPortOpen(true); // already open: nothing happens
    EXPECT_EQ(opened, 0);

    // The number cannot change while the port is open; it succeeds further down once the port has
    // been closed.
    CommsError e = raised([&] { port().SetCommPort(3); });
    EXPECT_EQ(e.number(), err::PortAlreadyOpen);
    EXPECT_EQ(e.description(), "the COM Port number could not be changed");
    EXPECT_EQ(e.source(), sourceOf("CommPort.Let"));

    port().SetPortOpen(false);
    EXPECT_EQ(closed, 1);
    port().SetCommPort(3);
    EXPECT_EQ(comms.PortName(), "COM Port 3");

    // With the device absent the open fails; the error's source joins the Connect source with the
    // PortOpen.Let source in brackets, and CommPort has taken the new number 4 even though the
    // open failed.
    device.setPresent(false);
    e = raised([&] { port().Connect(4); });
    EXPECT_EQ(e.number(), err::PortStateFailed);
    EXPECT_EQ(e.description(), "the COM Port failed to open");
    EXPECT_EQ(e.source(), sourceOf("Connect") + " [" + sourceOf("ITransceiver_PortOpen.Let") + "]");
    EXPECT_EQ(port().CommPort(), 4);
    EXPECT_EQ(opened, 0);

    device.setPresent(true);
    port().Connect(4);
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(comms.PortOpen());
}

TEST_F(ComPort, NoControlAssigned)
{
    // A layer built with a null control: every call in the table below must raise PortNotAssigned,
    // each with its own description and source.
    ORBXComms bare(host, nullptr);
    CTransCOMPort &t = *bare.LocalPortTransceiver();
    struct Case {
        std::function<void()> call;
        std::uint32_t number;
        QString description;
        const char *procedure;
    };
    const Case cases[] = {
        {[&] { (void)t.PortOpen(); }, err::PortNotAssigned, "the COM Port's connection state cannot be queried",
         "ITransceiver_PortOpen.Get"},
        {[&] { t.SetPortOpen(true); }, err::PortNotAssigned, "the COM Port's connection state cannot be altered",
         "ITransceiver_PortOpen.Let"},
        {[&] { t.SetCommPort(2); }, err::PortNotAssigned, "the COM Port number could not be changed", "CommPort.Let"},
        {[&] { t.WriteDataOut("x", false); }, err::PortNotAssigned, "data could not be sent",
         "ITransceiver_WriteDataOut"},
    };
    for (const auto &c : cases) {
        const CommsError e = raised(c.call);
        EXPECT_EQ(e.number(), c.number) << c.procedure;
        EXPECT_EQ(e.description(), c.description);
        EXPECT_EQ(e.source(), sourceOf(c.procedure));
    }
}

TEST_F(ComPort, WriteWaitsForEachByteAndTimesOut)
{
    // With line-rate emulation each byte takes ten bit times to leave: six bytes at 9,600 baud.
    device.setLineRateEmulation(true);
    const double t0 = host.elapsed();
    comms.SendMsg(BuildMsg(901, false, false, 5));
    // Six bytes of ten bit times each at 9,600 baud: 6 × 10 / 9600 = 6.25 ms.
    EXPECT_NEAR(host.elapsed() - t0, 6 * 10.0 / 9600, 0.0005);

    // Returning without waiting never waits and cannot time out.
    StuckDevice stuck;
    // A second, bare port on the stuck control, so the fixture's port is left alone.
    CTransCOMPort t(host, nullptr);
    t.AttachComm(&stuck);
    const double t1 = host.elapsed();
    t.WriteDataOut("abc", true);
    EXPECT_EQ(host.elapsed(), t1);
}

TEST_F(ComPort, StuckOutputTimesOutAfterFourSeconds)
{
    StuckDevice stuck;
    CTransCOMPort t(host, nullptr);
    t.AttachComm(&stuck);
    int sent = 0;
    QObject::connect(&t, &ITransceiver::DataSent, [&](int n) { sent += n; });
    const double t0 = host.elapsed();
    // Here the buffer starts empty: the wait for earlier bytes ends at once.
    const CommsError e = raised([&] { t.WriteDataOut("ab", false); });
    EXPECT_EQ(e.number(), err::PortSendTimeout);
    EXPECT_EQ(e.description(), "the ORBIX message may not have been successfully sent");
    EXPECT_EQ(e.source(), sourceOf("ITransceiver_WriteDataOut"));
    EXPECT_NEAR(host.elapsed() - t0, 4.0, 0.01);
    // DataSent is not raised for bytes that may not have left.
    EXPECT_EQ(sent, 0);
}

TEST_F(ComPort, DelayBetweenBytesPausesAfterEachByte)
{
    port().SetDelayBetweenBytes(0.25f);
    int events = 0;
    QObject::connect(&port(), &ITransceiver::DataSent, [&](int n) { events += n == 1; });
    const double t0 = host.elapsed();
    comms.SendByteStream("abc");
    // Three bytes with 0.25 s after each: 3 × 0.25 = 0.75 s, and each byte gets its own DataSent
    // with a count of 1.
    EXPECT_NEAR(host.elapsed() - t0, 0.75, 0.01);
    EXPECT_EQ(events, 3);
}

TEST_F(ComPort, EarlierBytesThatNeverLeaveFailAfterACeiling)
{
    StuckDevice stuck;
    stuck.written = 3; // left by an earlier send that did not wait
    CTransCOMPort t(host, nullptr);
    t.AttachComm(&stuck);
    // The sink collects the port's log lines, so the error line below can be compared.
    t.SetLog(&sink);
    const double t0 = host.elapsed();
    const CommsError e = raised([&] { t.WriteDataOut("ab", false); });
    EXPECT_EQ(e.number(), err::PortSendTimeout);
    EXPECT_EQ(e.description(), "the ORBIX message may not have been successfully sent");
    EXPECT_EQ(e.source(), sourceOf("ITransceiver_WriteDataOut"));
    // 4 s plus 3 × 10 / 9600 = 3.125 ms, the time the three waiting bytes would need at 9,600
    // baud.
    EXPECT_NEAR(host.elapsed() - t0, 4.0 + 3 * 10.0 / 9600, 0.001) << "the usual limit plus the time 3 bytes need";
    EXPECT_EQ(sink.log,
              QStringList{
                  "!Error: The output buffer of COM Port 1 did not empty within 4.0 seconds (3 bytes still waiting)."});
    EXPECT_EQ(stuck.written, 3) << "nothing new is written behind a stuck queue";
}

TEST_F(ComPort, CancelEndsEveryWaitOfASendButTheBytesStillGoOut)
{
    struct Case {
        const char *name;
        bool stuck;
        int earlierBytes; // stuck in the output buffer before the send
        float delayBetweenBytes;
        double cancelAt, took;
    };
    // The first case cancels while the first byte waits to leave, the second while two earlier
    // bytes block the start (before their 4 s limit), the third during the 1 s pauses that would
    // make six bytes take 6 s.
    const Case cases[] = {
        {"wait for a byte to leave", true, 0, 0.0f, 0.5, 0.5},
        {"wait for earlier bytes", true, 2, 0.0f, 1.5, 1.5},
        {"delay between bytes", false, 0, 1.0f, 1.5, 1.5},
    };
    for (const auto &c : cases) {
        // A stuck line behind the message layer: its cancel flag must reach the port's waits.
        StuckDevice stuck;
        stuck.stuck = c.stuck;
        stuck.written = c.earlierBytes;
        ORBXComms layer(host, &stuck);
        layer.SetTargetPort(TransportComPort);
        layer.LocalPortTransceiver()->SetDelayBetweenBytes(c.delayBetweenBytes);
        int sent = 0;
        QObject::connect(layer.LocalPortTransceiver(), &ITransceiver::DataSent, [&](int n) { sent += n; });
        // The cancel is posted to the host and so runs inside whichever wait SendMsg is in at that
        // moment.
        host.post(c.cancelAt, [&] { layer.UserCancel(); });
        const double t0 = host.elapsed();
        // A cancelled send returns normally rather than raising PortSendTimeout.
        EXPECT_NO_THROW(layer.SendMsg(BuildMsg(901, false, false, 5))) << c.name;
        EXPECT_NEAR(host.elapsed() - t0, c.took, 0.01) << c.name;
        EXPECT_EQ(stuck.written, c.earlierBytes + 6) << c.name << ": every byte is still written";
        EXPECT_EQ(sent, 6) << c.name;

        // Later sends no longer wait at all.
        const double t1 = host.elapsed();
        layer.SendByteStream("abc");
        EXPECT_EQ(host.elapsed(), t1) << c.name;
        EXPECT_EQ(stuck.written, c.earlierBytes + 9) << c.name;
        // Moves the shared host's clock on before the next case builds a new layer on it.
        host.advance(10.0);
    }
}
