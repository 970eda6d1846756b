// A Lumen III's own USB port: its frames, the transceiver that frames and unframes traffic, and
// the controller's requests and replies, against a scripted node on a virtual line.

#include "platform/CommsError.h"
#include "platform/VirtualHost.h"
#include "platform/VirtualSerialDevice.h"
#include "support/QtTestMain.h"
#include "support/Recorders.h"
#include "support/Tables.h"
#include "transports/CDirectUSBController.h"
#include "transports/CDirectUSBFrame.h"
#include "transports/CTransDirectNodeUSB.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

namespace orbix::test {
namespace {

// Turns the tables' spaced hex into bytes; spaces are removed first, so "00 05" reads as two
// bytes.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// ------------------------------------------------------------------ frames

struct FrameCase {
    const char *name;
    int command;
    DirectUSBValue value;
    // The expected frame on the wire: 00, the command, the payload length in two bytes low first,
    // then the payload.
    const char *wire;
};
void PrintTo(const FrameCase &c, std::ostream *os)
{
    *os << c.name;
}

class FrameBytes : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameBytes, EveryKindOfValueGivesItsBytes)
{
    const FrameCase &c = GetParam();
    CDirectUSBFrame frame;
    frame.InitOut(c.command, c.value);
    // Both sides are compared as spaced hex so that a failure prints readable bytes; the payload
    // is everything after the four header bytes.
    EXPECT_EQ(frame.AsByteArray().toHex(' '), hex(c.wire).toHex(' '));
    EXPECT_EQ(frame.PayloadSize(), hex(c.wire).size() - 4);
    EXPECT_EQ(frame.Payload(), hex(c.wire).mid(4));
}

// Numbers go out low byte first and a QString as one Latin-1 byte per character (é is E9).
// monostate gives no payload, and a command above 255 keeps only its low byte, so 0x107 is sent as
// 07.
const FrameCase frameCases[] = {
    {"NetworkData", 5, hex("00 AE 14 00 05 C7"), "00 05 06 00 00 AE 14 00 05 C7"},
    {"SixteenBits", 3, std::int16_t(0x1234), "00 03 02 00 34 12"},
    {"NegativeSixteenBits", 3, std::int16_t(-2), "00 03 02 00 FE FF"},
    {"ThirtyTwoBits", 8, std::int32_t(0x12345678), "00 08 04 00 78 56 34 12"},
    {"OneByte", 6, std::uint8_t(0x40), "00 06 01 00 40"},
    {"TextAsLatin1", 4, QString::fromUtf8("A\u00e9"), "00 04 02 00 41 E9"},
    {"None", 7, std::monostate{}, "00 07 00 00"},
    {"CommandReducedToItsLowByte", 0x107, std::monostate{}, "00 07 00 00"},
};

INSTANTIATE_TEST_SUITE_P(Values, FrameBytes, ::testing::ValuesIn(frameCases), CaseName());

TEST(DirectUSBFrame, LengthTakesTwoBytesLowFirst)
{
    CDirectUSBFrame frame;
    // 300 is 0x012C, so the length bytes are 2C 01 and the frame is 304 bytes with its header;
    // PayloadByte past the end gives 0.
    frame.Init(4, QByteArray(300, '\x11'));
    const QByteArray wire = frame.AsByteArray();
    EXPECT_EQ(wire.left(4), hex("00 04 2C 01"));
    EXPECT_EQ(wire.size(), 304);
    EXPECT_EQ(frame.PayloadByte(299), 0x11);
    EXPECT_EQ(frame.PayloadByte(300), 0);
}

TEST(DirectUSBFrame, APayloadThe15BitLengthCannotHoldIsRefused)
{
    CDirectUSBFrame frame;
    frame.Init(4, std::uint8_t(1));
    // The largest payload the frame allows is still accepted.
    EXPECT_NO_THROW(frame.Init(4, QByteArray(CDirectUSBFrame::MaxPayload, 'x')));
    // The frame is reset to a known one-byte content, so the check after the refused Init shows
    // that the refusal left it untouched.
    frame.Init(4, std::uint8_t(1));
    try {
        frame.Init(5, QByteArray(CDirectUSBFrame::MaxPayload + 1, 'x'));
        FAIL() << "no error raised";
    } catch (const CommsError &e) {
        EXPECT_TRUE(e.description().contains(QStringLiteral("32768"))) << e.description().toStdString();
    }
    // The frame is left as it was.
    EXPECT_EQ(frame.AsByteArray(), hex("00 04 01 00 01"));
}

// ------------------------------------------------------------------ a scripted node

// The node's end of the USB line: it takes the program's frames apart with its own reading of
// the wire and lets the test answer each one.
class ScriptedUSBNode : public ISerialPeer {
public:
    ScriptedUSBNode(VirtualHost &host, VirtualSerialDevice &device) : m_host(host), m_device(device)
    {
        // Becoming the device's peer routes everything the program writes to the virtual port into
        // bytesFromHost.
        device.setPeer(this);
    }

    struct Received {
        int command;
        QByteArray payload;
        double time;
    };

    void bytesFromHost(const QByteArray &data) override
    {
        m_buffer += data;
        // Bytes may come split, or several frames may come at once. They gather in m_buffer, and
        // the loop takes out each frame whose header and whole payload have arrived, leaving a
        // partial one for the next call. Byte 0 is not checked here, and the length is read with
        // all 16 bits.
        while (m_buffer.size() >= 4) {
            const int length = std::uint8_t(m_buffer[2]) | (std::uint8_t(m_buffer[3]) << 8);
            if (m_buffer.size() < 4 + length)
                return;
            // The time comes from the virtual clock, so tests can tell when a request went out.
            Received r{std::uint8_t(m_buffer[1]), m_buffer.mid(4, length), m_host.elapsed()};
            m_buffer.remove(0, 4 + length);
            frames.push_back(r);
            if (onFrame)
                onFrame(r);
        }
    }
    void baudChanged(int baud) override { bauds.push_back(baud); }

    // Sends bytes to the program after delay seconds.
    void send(const QByteArray &bytes, double delay = 0.001)
    {
        // bytes is captured by value because the delivery runs later on the virtual clock, after
        // this call has returned.
        m_host.post(delay, [this, bytes] { m_device.deliver(bytes); });
    }
    // The count of frames of a command the program sent.
    int count(int command) const
    {
        return int(
            std::count_if(frames.begin(), frames.end(), [command](const Received &r) { return r.command == command; }));
    }

    std::function<void(const Received &)> onFrame;
    std::vector<Received> frames;
    std::vector<int> bauds;

private:
    VirtualHost &m_host;
    VirtualSerialDevice &m_device;
    QByteArray m_buffer;
};

class DirectUSBPort : public ::testing::Test {
protected:
    // Members are built in declaration order, so host and device exist before node and trans,
    // which take them.
    DirectUSBPort() : device(host), node(host, device), trans(host)
    {
        ensureQtApp();
        trans.AttachComm(&device);
        trans.SetLog(&log);
        // Each signal is recorded in a vector or a count that the tests compare at the end.
        QObject::connect(&trans, &ITransceiver::DataArrived, [this](const QByteArray &d) { arrived.push_back(d); });
        QObject::connect(&trans, &ITransceiver::DataSent, [this](int n) { sent.push_back(n); });
        QObject::connect(&trans, &ITransceiver::PortClosed, [this] { ++closed; });
        QObject::connect(&trans, &CTransDirectNodeUSB::DirectUSBFrameReceived,
                         [this](const CDirectUSBFrame &f) { frames.push_back(f.AsByteArray()); });
    }

    void open()
    {
        trans.Connect(3);
        // Whatever the opening wrote, or the node saw, is cleared, so each test sees only the
        // traffic it caused.
        device.clearWritten();
        node.frames.clear();
    }
    // Lets the line run for a while.
    void run(double seconds) { host.advance(seconds); }

    VirtualHost host;
    VirtualSerialDevice device;
    ScriptedUSBNode node;
    CTransDirectNodeUSB trans;
    RecordingSink log;
    std::vector<QByteArray> arrived;
    std::vector<int> sent;
    std::vector<QByteArray> frames;
    int closed = 0;
};

// ------------------------------------------------------------------ receiving

struct ReceiveCase {
    const char *name;
    std::vector<std::pair<double, const char *>> pieces; // delay after the previous piece, bytes
    std::vector<const char *> frames;                    // complete frames seen, as wire bytes
};
void PrintTo(const ReceiveCase &c, std::ostream *os)
{
    *os << c.name;
}

class Receiving : public DirectUSBPort, public ::testing::WithParamInterface<ReceiveCase> {};

TEST_P(Receiving, FramesAreFoundInTheByteStream)
{
    const ReceiveCase &c = GetParam();
    open();
    double at = 0.0;
    for (const auto &[delay, bytes] : c.pieces) {
        at += delay;
        // node.send counts its delay from now, and time does not move until run(), so the relative
        // delays are summed into times from the start.
        node.send(hex(bytes), at);
    }
    // The extra 0.1 s lets the last piece arrive and be taken apart.
    run(at + 0.1);
    std::vector<QByteArray> expected;
    for (const char *f : c.frames)
        expected.push_back(hex(f));
    EXPECT_EQ(frames, expected);
}

// The receiver skips bytes before a frame's 00 and command. It reads the length with 15 bits, so
// 01 80 means 1 and the frame is reported with 01 00. A frame split over pieces is kept across a
// 0.4 s gap but dropped after a 0.6 s gap; the leftover 07 05 01 is then skipped and the next
// frame is found.
const ReceiveCase receiveCases[] = {
    {"Whole", {{0.01, "00 87 03 00 07 05 01"}}, {"00 87 03 00 07 05 01"}},
    {"NoiseBeforeTheStartIsSkipped", {{0.01, "55 AA 00 87 01 00 07"}}, {"00 87 01 00 07"}},
    {"ZerosBeforeTheCommandAreSkipped", {{0.01, "00 00 00 86 01 00 40"}}, {"00 86 01 00 40"}},
    {"TheLengthHasFifteenBits", {{0.01, "00 88 01 80 00"}}, {"00 88 01 00 00"}},
    {"EmptyPayload", {{0.01, "00 88 00 00 00 87 01 00 07"}}, {"00 88 00 00", "00 87 01 00 07"}},
    {"PiecesCloseTogetherMakeOneFrame", {{0.01, "00 87 03"}, {0.4, "00 07 05 01"}}, {"00 87 03 00 07 05 01"}},
    {"PiecesTooFarApartAreDropped", {{0.01, "00 87 03"}, {0.6, "00 07 05 01"}}, {}},
    {"AfterADroppedFrameTheNextIsWhole", {{0.01, "00 87 03"}, {0.6, "07 05 01 00 86 01 00 40"}}, {"00 86 01 00 40"}},
};

INSTANTIATE_TEST_SUITE_P(Streams, Receiving, ::testing::ValuesIn(receiveCases), CaseName());

// A header that claims the longest payload does not make the receiver reserve it: the frame grows
// with what arrives, and a frame that never ends is dropped once the line goes quiet.
TEST_F(DirectUSBPort, AnUnfinishedLongFrameIsDroppedWhenTheLineGoesQuiet)
{
    open();
    // FF 7F claims 32767 payload bytes but only three come; after 0.7 s of quiet the partial frame
    // is dropped and the next one is read whole.
    node.send(hex("00 84 FF 7F 01 02 03"), 0.01);
    node.send(hex("00 87 03 00 07 05 01"), 0.7);
    run(1.0);
    EXPECT_EQ(frames, std::vector<QByteArray>{hex("00 87 03 00 07 05 01")});
}

struct DeliveryCase {
    const char *name;
    bool directNodeAccess;
    const char *frame;
    std::vector<const char *> data;
};
void PrintTo(const DeliveryCase &c, std::ostream *os)
{
    *os << c.name;
}

class Delivery : public DirectUSBPort, public ::testing::WithParamInterface<DeliveryCase> {};

TEST_P(Delivery, DataComesFromTheNodeOrTheNetworkAsChosen)
{
    const DeliveryCase &c = GetParam();
    open();
    // SetDirectNodeAccess picks which command carries data: with it set, payloads of command 04
    // arrive; without it, those of 05. A reply, a command with bit 7 set such as 85, is never
    // data.
    trans.SetDirectNodeAccess(c.directNodeAccess);
    node.send(hex(c.frame));
    run(0.1);
    std::vector<QByteArray> expected;
    for (const char *d : c.data)
        expected.push_back(hex(d));
    EXPECT_EQ(arrived, expected);
}

const DeliveryCase deliveryCases[] = {
    {"NetworkDataToTheNetworkReader", false, "00 05 02 00 AB CD", {"AB CD"}},
    {"NetworkDataNotToTheNodeReader", true, "00 05 02 00 AB CD", {}},
    {"NodeDataToTheNodeReader", true, "00 04 02 00 AB CD", {"AB CD"}},
    {"NodeDataNotToTheNetworkReader", false, "00 04 02 00 AB CD", {}},
    {"RepliesAreNoData", false, "00 85 02 00 AB CD", {}},
};

INSTANTIATE_TEST_SUITE_P(Frames, Delivery, ::testing::ValuesIn(deliveryCases), CaseName());

TEST_F(DirectUSBPort, AModeReplyForByteStreamMakesWhatFollowsRaw)
{
    open();
    EXPECT_FALSE(trans.PortOpenForRx());
    // The reply and the first raw bytes in one piece, more raw bytes later.
    node.send(hex("00 86 01 00 C0 00 05 02 00"), 0.01);
    node.send(hex("01 02 03"), 0.05);
    run(0.2);

    // Mode payload C0 turned on both byte-stream mode and network access. The four bytes after the
    // reply in the same piece arrive as raw data rather than as a frame header, and only the mode
    // reply itself was seen as a frame.
    EXPECT_TRUE(trans.ByteStreamMode());
    EXPECT_TRUE(trans.NetworkAccess());
    EXPECT_TRUE(trans.PortOpenForRx());
    EXPECT_EQ(arrived, (std::vector<QByteArray>{hex("00 05 02 00"), hex("01 02 03")}));
    EXPECT_EQ(frames, std::vector<QByteArray>{hex("00 86 01 00 C0")});
}

struct ReplyCase {
    const char *name;
    const char *frame;
    int baud;
    int code;
    bool byteStream;
    bool networkAccess;
    int logLines;
};
void PrintTo(const ReplyCase &c, std::ostream *os)
{
    *os << c.name;
}

class Replies : public DirectUSBPort, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(Replies, OnlySpeedAndModeRepliesChangeThePort)
{
    const ReplyCase &c = GetParam();
    open();
    node.send(hex(c.frame));
    run(0.1);
    EXPECT_EQ(trans.BaudRate(), c.baud);
    EXPECT_EQ(trans.BaudCode(), c.code);
    EXPECT_EQ(trans.ByteStreamMode(), c.byteStream);
    EXPECT_EQ(trans.NetworkAccess(), c.networkAccess);
    EXPECT_EQ(log.log.size(), c.logLines) << log.log.join(u'\n').toStdString();
}

// In a speed reply (83), the low bits give the code (3 is 115200, 5 is 921600). Bit 7 switches the
// port at once; without it the code is kept but the rate stays 9600. Codes 9 and 0 are unknown:
// they leave code 1 and log one line. Commands without bit 7 are requests and change nothing, and
// neither does a mode reply without payload.
const ReplyCase replyCases[] = {
    {"SpeedSwitchedNow", "00 83 01 00 83", 115200, 3, false, false, 0},
    {"SpeedConfirmedForLater", "00 83 01 00 03", 9600, 3, false, false, 0},
    {"FastestSpeed", "00 83 01 00 85", 921600, 5, false, false, 0},
    {"UnknownSpeedCode", "00 83 01 00 89", 9600, 1, false, false, 1},
    {"SpeedCodeZero", "00 83 01 00 80", 9600, 1, false, false, 1},
    {"NetworkAccessOnly", "00 86 01 00 40", 9600, 1, false, true, 0},
    {"ARequestIsNoModeReply", "00 06 01 00 C0", 9600, 1, false, false, 0},
    {"ARequestIsNoSpeedReply", "00 03 01 00 83", 9600, 1, false, false, 0},
    {"EmptyModeReply", "00 86 00 00", 9600, 1, false, false, 0},
};

INSTANTIATE_TEST_SUITE_P(Frames, Replies, ::testing::ValuesIn(replyCases), CaseName());

// ------------------------------------------------------------------ sending

TEST_F(DirectUSBPort, DataIsFramedForTheNodeOrTheNetworkAndCountedWithoutDataSent)
{
    qint64 counted = 0;
    trans.SetFramedBytesCounter([&counted](qint64 n) { counted += n; });
    open();
    trans.WriteDataOut(hex("01 02 03"), false);
    trans.SetDirectNodeAccess(true);
    trans.WriteDataOut(hex("04"), false);
    run(0.1);

    // 01 02 03 went out as a command 05 frame, and 04, after SetDirectNodeAccess, as a command 04
    // frame. DataSent stays silent for framed data, and the counter adds only payload bytes, 3 + 1
    // = 4, not the headers.
    EXPECT_EQ(device.written(), hex("00 05 03 00 01 02 03 00 04 01 00 04"));
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(counted, 4);
}

TEST_F(DirectUSBPort, InByteStreamModeDataGoesOutAsItIs)
{
    open();
    // Mode payload 80 alone turns on byte-stream mode. After that, writes go out without a header
    // and DataSent reports their 3 bytes.
    node.send(hex("00 86 01 00 80"));
    run(0.1);
    trans.WriteDataOut(hex("01 02 03"), false);
    EXPECT_EQ(device.written(), hex("01 02 03"));
    EXPECT_EQ(sent, std::vector<int>{3});
}

TEST_F(DirectUSBPort, DataTooLongForOneFrameIsRefusedAndNothingWritten)
{
    open();
    // 32768 bytes do not fit in a 15-bit length, so the write throws before anything reaches the
    // device.
    EXPECT_THROW(trans.WriteDataOut(QByteArray(32768, 'x'), false), CommsError);
    EXPECT_TRUE(device.written().isEmpty());
}

TEST_F(DirectUSBPort, SendingNeedsAControlAndAnOpenPort)
{
    struct Case {
        const char *name;
        bool attached;
        std::uint32_t error;
        const char *words;
    };
    // Without AttachComm the error is 0x80040101; with a device attached but never connected it is
    // 0x80040103. The text is the same in both cases, and the source names the method. Each case
    // builds its own port, so the fixture's port stays untouched.
    for (const Case &c : {Case{"no control", false, 0x80040101u, "the Direct Node USB Frame could not be sent"},
                          Case{"closed", true, 0x80040103u, "the Direct Node USB Frame could not be sent"}}) {
        CTransDirectNodeUSB port(host);
        if (c.attached)
            port.AttachComm(&device);
        try {
            port.sendFrame(CDirectUSBFrame(7, {}));
            ADD_FAILURE() << c.name << ": no error";
        } catch (const CommsError &e) {
            EXPECT_EQ(e.number(), c.error) << c.name;
            EXPECT_EQ(e.description().toStdString(), c.words) << c.name;
            EXPECT_TRUE(e.source().endsWith(QStringLiteral("CTransDirectNodeUSB.sendFrame"))) << c.name;
        }
    }
}

TEST_F(DirectUSBPort, EveryOpeningStartsAfresh)
{
    open();
    // The speed switched, network access granted, and a frame broken off by the reopening.
    node.send(hex("00 83 01 00 83 00 86 01 00 40 00 87 03 00"));
    run(0.1);
    ASSERT_EQ(trans.BaudRate(), 115200);
    ASSERT_TRUE(trans.NetworkAccess());

    // Opening again resets the port: speed back to 9600 with code 1, network access off, and the
    // partial 00 87 03 00 thrown away, so 07 05 01 cannot complete it.
    trans.Connect(3);
    node.send(hex("07 05 01"), 0.01); // would finish the broken frame
    run(0.1);
    EXPECT_FALSE(trans.NetworkAccess());
    EXPECT_EQ(trans.BaudCode(), 1);
    EXPECT_EQ(trans.BaudRate(), 9600);
    EXPECT_EQ(frames, (std::vector<QByteArray>{hex("00 83 01 00 83"), hex("00 86 01 00 40")}));

    // Byte-stream mode ends with the port: what comes after the reopening is framed again.
    node.send(hex("00 86 01 00 C0"));
    run(0.1);
    ASSERT_TRUE(trans.ByteStreamMode());
    trans.Connect(3);
    node.send(hex("00 05 01 00 AA"));
    run(0.1);
    EXPECT_FALSE(trans.ByteStreamMode());
    // AA arrives unwrapped from its 05 frame, which shows it was read as a frame and not as raw
    // bytes.
    EXPECT_EQ(arrived, std::vector<QByteArray>{hex("AA")});
}

TEST_F(DirectUSBPort, ADeviceThatGoesClosesThePortOnce)
{
    open();
    int lost = 0;
    QObject::connect(&trans, &ITransceiver::PortLost, [&lost] { ++lost; });
    // Unplugging emits PortClosed and PortLost one time each, and a later write throws the same
    // closed-port number as a port that was never connected.
    device.unplug();
    run(0.1);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(trans.PortOpen());
    try {
        trans.WriteDataOut(hex("01"), false);
        FAIL() << "no error";
    } catch (const CommsError &e) {
        EXPECT_EQ(e.number(), 0x80040103u);
    }
}

// ------------------------------------------------------------------ the controller

class Controller : public DirectUSBPort {
protected:
    Controller() : controller(host, trans)
    {
        // A node at 5 that answers identity and mode requests at once.
        node.onFrame = [this](const ScriptedUSBNode::Received &r) {
            if (r.command == 7 && identify)
                node.send(hex("00 87 03 00 07 05 01"));
            if (r.command == 6)
                node.send(hex("00 86 01 00") + r.payload);
            if (r.command == 8 && onRegion)
                onRegion(r);
            if (r.command == 3)
                node.send(hex("00 83 01 00") + QByteArray(1, char(0x80 | (r.payload[0] & 0x3F))));
        };
    }

    CDirectUSBController controller;
    bool identify = true;
    std::function<void(const ScriptedUSBNode::Received &)> onRegion;
};

TEST_F(Controller, OpeningIdentifiesTheNodeAndAsksForTheNetwork)
{
    EXPECT_EQ(controller.ConnectionStatus(), CDirectUSBController::Closed);
    // Connect alone makes the controller send an identity request, then a mode request with 40;
    // both are answered during Connect, because the controller's waits advance the virtual clock.
    trans.Connect(3);

    EXPECT_EQ(controller.ConnectionStatus(), CDirectUSBController::Open);
    ASSERT_EQ(node.frames.size(), 2u);
    EXPECT_EQ(node.frames[0].command, 7);
    EXPECT_EQ(node.frames[1].command, 6);
    EXPECT_EQ(node.frames[1].payload, hex("40"));
    EXPECT_TRUE(controller.Identified());
    EXPECT_EQ(controller.ConnectedNodeInfo().nodeType, 7);
    EXPECT_EQ(controller.ConnectedNodeInfo().nodeNumber, 5);
    EXPECT_EQ(controller.ConnectedNodeInfo().status, 1);
    EXPECT_TRUE(trans.NetworkAccess());
    EXPECT_TRUE(trans.PortOpenForRx());

    // Closing the port puts the controller back to Closed.
    trans.SetPortOpen(false);
    EXPECT_EQ(controller.ConnectionStatus(), CDirectUSBController::Closed);
}

TEST_F(Controller, ASilentNodeLeavesTheIdentityUnknown)
{
    identify = false;
    const double began = host.elapsed();
    trans.Connect(3);
    EXPECT_FALSE(controller.Identified());
    // With no identity reply, the node info keeps 254, 0 and 255.
    EXPECT_EQ(controller.ConnectedNodeInfo().nodeType, 254);
    EXPECT_EQ(controller.ConnectedNodeInfo().nodeNumber, 0);
    EXPECT_EQ(controller.ConnectedNodeInfo().status, 255);
    // One second for the identity, then the mode request answered at once.
    EXPECT_NEAR(host.elapsed() - began, 1.0, 0.05);
}

TEST_F(Controller, CheckConnectedNodeWantsTypeAndNumber)
{
    open();
    EXPECT_TRUE(controller.CheckConnectedNode(7, 5));
    EXPECT_FALSE(controller.CheckConnectedNode(7, 99));
    EXPECT_FALSE(controller.CheckConnectedNode(12, 5));
    // With identify turned off the same check fails, so each check asks the node anew instead of
    // relying on the earlier answer.
    identify = false;
    EXPECT_FALSE(controller.CheckConnectedNode(7, 5));
}

TEST_F(Controller, SpeedsWithoutACodeSendNothing)
{
    open();
    // These rates have no speed code, so nothing is sent. 460800 then goes out as payload 44, and
    // the scripted reply switches the port to it.
    for (const int rate : {38400, 0, 19200, -9600}) {
        EXPECT_FALSE(controller.SetNodeBaudRate(rate)) << rate;
    }
    EXPECT_TRUE(node.frames.empty());
    EXPECT_TRUE(controller.SetNodeBaudRate(460800));
    ASSERT_EQ(node.frames.size(), 1u);
    EXPECT_EQ(node.frames[0].payload, hex("44"));
    EXPECT_EQ(trans.BaudRate(), 460800);
}

TEST_F(Controller, ByteStreamModeIsAskedFor)
{
    open();
    // Byte-stream mode is asked for with payload 80, and the echoed reply switches it on.
    EXPECT_TRUE(controller.InvokeByteStreamMode());
    EXPECT_EQ(node.frames.back().payload, hex("80"));
    EXPECT_TRUE(trans.ByteStreamMode());
}

TEST_F(Controller, ARegionBlockCarriesItsOffsetAndIsJudgedByItsStatus)
{
    open();
    std::vector<int> statuses{0, 3};
    // Replies with status 0, then 3, then, once the list runs out, a reply without a status byte.
    onRegion = [&](const ScriptedUSBNode::Received &) {
        const int status = statuses.empty() ? -1 : statuses.front();
        if (!statuses.empty())
            statuses.erase(statuses.begin());
        node.send(status < 0 ? hex("00 88 00 00") : hex("00 88 01 00") + QByteArray(1, char(status)));
    };
    EXPECT_TRUE(controller.SendDownloadRegion(0x01020304, hex("AA BB")));
    // The offset goes first, as four bytes low first, followed by the block.
    EXPECT_EQ(node.frames.back().payload, hex("04 03 02 01 AA BB"));
    // Status 3 refuses the block.
    EXPECT_FALSE(controller.SendDownloadRegion(0x100, hex("CC")));
    // A reply without a status byte accepts.
    EXPECT_TRUE(controller.SendDownloadRegion(0x200, hex("DD")));
}

// The node answers a block only after the program gave up on it, then refuses the retry: the
// late acceptance must not be taken for the retry's answer.
TEST_F(Controller, ALateReplyAnswersOnlyItsOwnRequest)
{
    open();
    int blocks = 0;
    onRegion = [&](const ScriptedUSBNode::Received &) {
        ++blocks;
        // Timeline: the first block waits 2 s and fails. Its late acceptance arrives at 2.3 s,
        // while the second block, sent at 2.0 s, is still waiting for its own reply due at 2.5 s.
        // That reply refuses it, and so does the third block's.
        if (blocks == 1)
            node.send(hex("00 88 01 00 00"), 2.3); // accepted, after the 2 s wait
        else
            node.send(hex("00 88 01 00 05"), 0.5); // refused
    };
    const double began = host.elapsed();
    EXPECT_FALSE(controller.SendDownloadRegion(0, hex("11")));
    EXPECT_NEAR(host.elapsed() - began, 2.0, 0.01);
    EXPECT_FALSE(controller.SendDownloadRegion(0, hex("11")));
    EXPECT_FALSE(controller.SendDownloadRegion(0, hex("11")));
    EXPECT_EQ(blocks, 3);
}

TEST_F(Controller, RequestsOutstandingAreForgottenWhenThePortOpensAgain)
{
    open();
    identify = false;
    EXPECT_FALSE(controller.Identify()); // never answered
    identify = true;
    const double began = host.elapsed();
    // Connect finishes within 0.1 s: the reopened port does not wait on the old unanswered
    // request, and the new identity request is answered.
    trans.Connect(3);
    // The node that opened anew answers the requests sent to it, at once.
    EXPECT_LT(host.elapsed() - began, 0.1);
    EXPECT_TRUE(trans.NetworkAccess());
    EXPECT_TRUE(controller.Identify());
}

TEST_F(Controller, TheUsersCancelEndsAWait)
{
    bool cancel = false;
    trans.SetCancelFlag(&cancel);
    open();
    // The cancel flag is set as the block reaches the node, and the wait ends well before the 2 s
    // a reply may take.
    onRegion = [&](const ScriptedUSBNode::Received &) { cancel = true; };
    const double began = host.elapsed();
    EXPECT_FALSE(controller.SendDownloadRegion(0, hex("11")));
    EXPECT_LT(host.elapsed() - began, 0.5);
}

} // namespace
} // namespace orbix::test
