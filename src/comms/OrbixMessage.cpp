/*
 * Packs and unpacks the 32-bit ORBIX message in two field layouts, turns a message into its 6-byte
 * wire frame and back, and formats values as hex for log lines. The build functions mask every
 * field, so an oversized argument wraps within its own bits instead of spilling into a neighbour.
 * FrameBytes and MsgFromFrame are inverses for bits 29-26, 25-18 and 15-0.
 */
#include "comms/OrbixMessage.h"

#include <QString>

namespace orbix {

OrbixMsg BuildMsg(std::int32_t cmd, bool state, bool extended, std::int32_t data)
{
    // Multiplying by 0x100000 shifts the 10-bit number to bit 20. For example, cmd 5, State set
    // and data 0x1234 give 0x500000 + 0x80000 + 0x1234 = 0x581234; bits 17-16 stay zero.
    return OrbixMsg((std::uint32_t(cmd) & 0x3FF) * 0x100000u + (state ? 0x80000u : 0u) + (extended ? 0x40000u : 0u) +
                    (std::uint32_t(data) & 0xFFFFu));
}

MsgFields ExtractMsg(OrbixMsg msg)
{
    return {MsgCmd(msg), MsgState(msg), MsgExtended(msg), MsgData(msg)};
}

OrbixMsg BuildCommandMsg(int command, int subField, bool flag, std::int32_t data)
{
    return OrbixMsg((std::uint32_t(command) & 0xFF) * 0x400000u + (std::uint32_t(subField) & 7u) * 0x80000u +
                    (flag ? 0x40000u : 0u) + (std::uint32_t(data) & 0xFFFFu));
}

CommandFields ExtractCommandMsg(OrbixMsg msg)
{
    const auto m = std::uint32_t(msg);
    return {int((m >> 22) & 0xFF), int((m >> 19) & 7), (m & 0x40000u) != 0, std::uint16_t(m & 0xFFFFu)};
}

std::array<std::uint8_t, FrameLength> FrameBytes(OrbixMsg msg)
{
    const auto m = std::uint32_t(msg);
    std::array<std::uint8_t, FrameLength> f{};
    f[0] = 0x00;
    // Bits 31-30 and 17-16 are not framed. 0x581234 frames as 00 A0 16 12 34 FC.
    f[1] = std::uint8_t(0xA0 + ((m >> 26) & 0x0F));
    f[2] = std::uint8_t((m >> 18) & 0xFF);
    f[3] = std::uint8_t((m >> 8) & 0xFF);
    f[4] = std::uint8_t(m & 0xFF);
    // The checksum is the sum of bytes 1-4, truncated to 8 bits. For example, A0+16+12+34 = FC.
    f[5] = std::uint8_t(f[1] + f[2] + f[3] + f[4]);
    return f;
}

QByteArray FrameOf(OrbixMsg msg)
{
    const auto f = FrameBytes(msg);
    return QByteArray(reinterpret_cast<const char *>(f.data()), FrameLength);
}

OrbixMsg MsgFromFrame(const std::uint8_t *w)
{
    // A valid frame never sets bit 31, so a decoded message can never equal NoMsg.
    if (w[0] != 0x00 || (w[1] & 0xF0) != 0xA0 || std::uint8_t(w[1] + w[2] + w[3] + w[4]) != w[5])
        return NoMsg;
    return OrbixMsg((std::uint32_t(w[1] & 0x0F) << 26) | (std::uint32_t(w[2]) << 18) | (std::uint32_t(w[3]) << 8) |
                    std::uint32_t(w[4]));
}

QString HexText(std::uint32_t value)
{
    // NoMsg passed here prints as FFFFFFFF.
    return QString::number(value, 16).toUpper();
}

QString HexNumber(std::uint32_t value)
{
    return QStringLiteral("0x") + HexText(value);
}

} // namespace orbix
