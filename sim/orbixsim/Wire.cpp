/*
 * Packs and unpacks the 32-bit message in its network and bootloader readings, and converts it to
 * and from the six-byte wire frame.
 */
#include "orbixsim/Wire.h"

namespace orbix::sim {

namespace {
// Where the fields sit in the 32 bits.
constexpr int NumberShift = 20, StateBit = 19, ExtendedBit = 18;
// Number in bits 20-29, State 19, Extended 18, data 0-15; command in 22-29 and sub-field in 19-21.
// The command is thus the number's top eight bits, so number 905 reads as command 226.
constexpr int CommandShift = 22, SubFieldShift = 19;
} // namespace

Message makeMessage(int number, bool state, bool extended, int data)
{
    // Each field is masked to its width, and bit 31 is never set, so a message is never negative
    // and never equals NoMessage.
    return Message((std::uint32_t(number) & 0x3FF) << NumberShift | std::uint32_t(state) << StateBit |
                   std::uint32_t(extended) << ExtendedBit | (std::uint32_t(data) & 0xFFFF));
}

Message makeCommand(int command, int subField, bool flag, int data)
{
    return Message((std::uint32_t(command) & 0xFF) << CommandShift | (std::uint32_t(subField) & 7) << SubFieldShift |
                   std::uint32_t(flag) << ExtendedBit | (std::uint32_t(data) & 0xFFFF));
}

MessageView messageView(Message m)
{
    const auto bits = std::uint32_t(m);
    return {int(bits >> NumberShift & 0x3FF), (bits >> StateBit & 1) != 0, (bits >> ExtendedBit & 1) != 0,
            int(bits & 0xFFFF)};
}

CommandView commandView(Message m)
{
    const auto bits = std::uint32_t(m);
    return {int(bits >> CommandShift & 0xFF), int(bits >> SubFieldShift & 7), (bits >> ExtendedBit & 1) != 0,
            int(bits & 0xFFFF)};
}

QByteArray frameOf(Message m)
{
    const MessageView v = messageView(m);
    std::uint8_t b[FrameSize];
    b[0] = 0x00;
    // Number 901 gives 0xAE here (901 >> 6 = 14) and 0x14 below (901 & 63 = 5, shifted by two);
    // with no flags and zero data, the checksum is 0xC2.
    b[1] = std::uint8_t(0xA0 | (v.number >> 6));
    b[2] = std::uint8_t((v.number & 0x3F) << 2 | (v.state ? 2 : 0) | (v.extended ? 1 : 0));
    b[3] = std::uint8_t(v.data >> 8);
    b[4] = std::uint8_t(v.data & 0xFF);
    b[5] = std::uint8_t(b[1] + b[2] + b[3] + b[4]);
    return QByteArray(reinterpret_cast<const char *>(b), FrameSize);
}

Message messageOfFrame(const std::uint8_t *six)
{
    // The preamble and the 0xA nibble are checked first, then the checksum: the low byte of the
    // sum of bytes 1 to 4.
    if (six[0] != 0x00 || (six[1] >> 4) != 0xA)
        return NoMessage;
    if (std::uint8_t(six[1] + six[2] + six[3] + six[4]) != six[5])
        return NoMessage;
    const int number = (six[1] & 0x0F) << 6 | six[2] >> 2;
    return makeMessage(number, (six[2] & 2) != 0, (six[2] & 1) != 0, six[3] << 8 | six[4]);
}

int baudOfCode(int code)
{
    switch (code) {
    case 1: return 9600;
    case 2: return 57600;
    case 3: return 115200;
    case 4: return 460800;
    case 5: return 921600;
    default: return 0;
    }
}

} // namespace orbix::sim
