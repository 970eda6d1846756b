#pragma once

#include <QByteArray>

#include <array>
#include <cstdint>

namespace orbix {

// An ORBIX message: bits 29-20 the message number, bit 19 State, bit 18 Extended, bits 15-0
// data. -1 is never a message: it stands for "no message" and marks a consumed inbox slot.
using OrbixMsg = std::int32_t;
constexpr OrbixMsg NoMsg = -1;

constexpr int FrameLength = 6;

struct MsgFields {
    int cmd = 0;
    bool state = false;
    bool extended = false;
    std::uint16_t data = 0;
};

OrbixMsg BuildMsg(std::int32_t cmd, bool state, bool extended, std::int32_t data);
MsgFields ExtractMsg(OrbixMsg msg);
inline int MsgCmd(OrbixMsg msg)
{
    return (msg >> 20) & 0x3FF;
}
inline bool MsgState(OrbixMsg msg)
{
    return (msg & 0x80000) != 0;
}
inline bool MsgExtended(OrbixMsg msg)
{
    return (msg & 0x40000) != 0;
}
inline std::uint16_t MsgData(OrbixMsg msg)
{
    return std::uint16_t(msg & 0xFFFF);
}

// The bootloader view of the same bits: an 8-bit command (bits 29-22), a 3-bit sub-field
// (bits 21-19), a flag (bit 18) and the data.
struct CommandFields {
    int command = 0;
    int subField = 0;
    bool flag = false;
    std::uint16_t data = 0;
};
OrbixMsg BuildCommandMsg(int command, int subField, bool flag, std::int32_t data);
CommandFields ExtractCommandMsg(OrbixMsg msg);

// The 6-byte wire frame: 00, A0|bits 29-26, bits 25-18, data high, data low, checksum.
std::array<std::uint8_t, FrameLength> FrameBytes(OrbixMsg msg);
QByteArray FrameOf(OrbixMsg msg);
// The message in a 6-byte window when it holds a valid frame, else NoMsg.
OrbixMsg MsgFromFrame(const std::uint8_t *window);

// Upper-case hexadecimal without leading zeros, as the log shows values.
QString HexText(std::uint32_t value);
// The same with "0x" before it, as log lines write a number ("0x80040102").
QString HexNumber(std::uint32_t value);

} // namespace orbix
