#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <variant>

namespace orbix {

// What a frame's payload is built from; the kind of value decides the bytes: a byte is one
// byte, a byte array is copied, a text gives one byte per character (its Latin-1 code), a
// 16-bit or 32-bit number gives 2 or 4 bytes, least significant first, and none gives none.
using DirectUSBValue = std::variant<std::monostate, std::uint8_t, QByteArray, QString, std::int16_t, std::int32_t>;

// One frame of a Lumen III's own USB port: 0x00, the command, the payload length (low byte,
// then high byte) and the payload. Commands the program sends have bit 7 clear; the node's
// reply to command c is c + 0x80.
class CDirectUSBFrame {
public:
    // The node reads 15 bits of length: a longer payload cannot be framed.
    static constexpr int MaxPayload = 0x7FFF;

    CDirectUSBFrame() = default;
    CDirectUSBFrame(std::uint8_t command, QByteArray payload);

    // Sets command and payload; a payload longer than MaxPayload raises a CommsError and leaves
    // the frame as it was.
    void Init(std::uint8_t command, const DirectUSBValue &value);
    // The same with a wider command, reduced to its low byte.
    void InitIn(std::int32_t command, const DirectUSBValue &value) { Init(std::uint8_t(command & 0xFF), value); }
    void InitOut(std::int32_t command, const DirectUSBValue &value) { Init(std::uint8_t(command & 0xFF), value); }

    std::uint8_t Command() const { return m_command; }
    std::uint16_t PayloadSize() const { return std::uint16_t(m_payload.size()); }
    QByteArray Payload() const { return m_payload; }
    // One payload byte; 0 past the end.
    std::uint8_t PayloadByte(int index) const;
    // The frame as it goes on the wire.
    QByteArray AsByteArray() const;

private:
    std::uint8_t m_command = 0;
    QByteArray m_payload;
};

// The payload bytes of a value (see DirectUSBValue).
QByteArray DirectUSBPayloadOf(const DirectUSBValue &value);

} // namespace orbix
