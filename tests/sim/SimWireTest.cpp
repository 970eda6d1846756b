// The simulator's own reading of the wire, and the program's encoder held against it.
#include "comms/OrbixMessage.h"
#include "orbixsim/Wire.h"

#include <gtest/gtest.h>

using namespace orbix;

namespace {

TEST(SimWire, FramesAreTheBytesOnTheWire)
{
    struct Row {
        const char *what;
        sim::Message message;
        const char *frame;
    };
    // Frames worked out by hand from the field layout.
    const Row rows[] = {
        {"ping node 5", sim::makeMessage(901, false, false, 5), "00ae140005c7"},
        {"start of configuration", sim::makeMessage(967, true, false, 17828), "00af1e45a4b6"},
        {"its acknowledgement", sim::makeCommand(241, 7, true, 17828), "00af1f45a4b7"},
        {"bootloader ping answer", sim::makeCommand(241, 0, true, 99), "00af11006323"},
        {"baud request, code 3", sim::makeMessage(909, true, false, 3), "00ae360003e7"},
        {"message 0", sim::makeMessage(0, false, false, 0), "00a0000000a0"},
        {"every bit set", sim::makeMessage(1023, true, true, 0xFFFF), "00afffffffac"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        const QByteArray expected = QByteArray::fromHex(r.frame);
        EXPECT_EQ(sim::frameOf(r.message).toHex(), expected.toHex());
        EXPECT_EQ(sim::messageOfFrame(reinterpret_cast<const std::uint8_t *>(expected.constData())), r.message);
    }
}

TEST(SimWire, BothViewsReadTheSameBits)
{
    // 243/1 is message 972 with State set: the bootloader and the network read one value.
    const sim::Message m = sim::makeCommand(243, 1, false, 0x0300);
    const sim::MessageView v = sim::messageView(m);
    EXPECT_EQ(v.number, 972);
    EXPECT_TRUE(v.state);
    EXPECT_FALSE(v.extended);
    EXPECT_EQ(v.data, 0x0300);
    const sim::CommandView c = sim::commandView(sim::makeMessage(972, true, true, 7));
    EXPECT_EQ(c.command, 243);
    EXPECT_EQ(c.subField, 1);
    EXPECT_TRUE(c.flag);
    EXPECT_EQ(c.data, 7);
}

TEST(SimWire, DamagedFramesAreNotMessages)
{
    const struct {
        const char *what;
        const char *bytes;
    } rows[] = {
        {"checksum off by one", "00ae140005c8"},
        {"preamble not zero", "01ae140005c7"},
        {"high nibble not A", "00be140005d7"},
        {"the wrong bytes summed", "00ae14000519"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        const QByteArray b = QByteArray::fromHex(r.bytes);
        EXPECT_EQ(sim::messageOfFrame(reinterpret_cast<const std::uint8_t *>(b.constData())), sim::NoMessage);
    }
}

TEST(SimWire, BaudRateCodes)
{
    const std::pair<int, int> rows[] = {{1, 9600},   {2, 57600}, {3, 115200}, {4, 460800},
                                        {5, 921600}, {0, 0},     {6, 0},      {-1, 0}};
    for (const auto &[code, baud] : rows)
        EXPECT_EQ(sim::baudOfCode(code), baud) << code;
}

// The program's encoder and decoder against the simulator's, over every message number and
// flag with data that sets each byte: a slip on either side shows here as well as in a device
// that stops answering.
TEST(SimWire, TheProgramFramesAsTheDevicesRead)
{
    for (int number = 0; number < 1024; ++number)
        for (int flags = 0; flags < 4; ++flags)
            for (int data : {0x0000, 0x00FF, 0xFF00, 0x1234, 0xFFFF}) {
                const bool state = flags & 2, extended = flags & 1;
                const OrbixMsg m = BuildMsg(number, state, extended, data);
                ASSERT_EQ(m, sim::makeMessage(number, state, extended, data)) << number << " " << flags << " " << data;
                const QByteArray frame = FrameOf(m);
                ASSERT_EQ(frame.toHex(), sim::frameOf(m).toHex()) << number << " " << flags << " " << data;
                ASSERT_EQ(MsgFromFrame(reinterpret_cast<const std::uint8_t *>(sim::frameOf(m).constData())), m);
            }
}

} // namespace
