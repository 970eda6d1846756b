/*
 * Builds frame payloads from a DirectUSBValue by visiting the variant with PayloadBytes, one
 * overload per alternative. Init checks the payload size before setting anything, and AsByteArray
 * lays out the four header bytes ahead of the payload for the wire.
 */
#include "transports/CDirectUSBFrame.h"

#include "platform/CommsError.h"

namespace orbix {

namespace {

template <class T> QByteArray leastSignificantFirst(T value)
{
    // Converting to unsigned first makes the shifts take the two's-complement bits of a negative
    // value: int16 -2 gives FE FF.
    const auto bits = static_cast<std::make_unsigned_t<T>>(value);
    QByteArray bytes;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        bytes.append(char((bits >> (8 * i)) & 0xFF));
    return bytes;
}

struct PayloadBytes {
    QByteArray operator()(std::monostate) const { return {}; }
    QByteArray operator()(std::uint8_t b) const { return QByteArray(1, char(b)); }
    QByteArray operator()(const QByteArray &bytes) const { return bytes; }
    QByteArray operator()(const QString &text) const { return text.toLatin1(); }
    QByteArray operator()(std::int16_t v) const { return leastSignificantFirst(v); }
    QByteArray operator()(std::int32_t v) const { return leastSignificantFirst(v); }
};

} // namespace

QByteArray DirectUSBPayloadOf(const DirectUSBValue &value)
{
    return std::visit(PayloadBytes{}, value);
}

CDirectUSBFrame::CDirectUSBFrame(std::uint8_t command, QByteArray payload)
{
    Init(command, std::move(payload));
}

void CDirectUSBFrame::Init(std::uint8_t command, const DirectUSBValue &value)
{
    QByteArray payload = DirectUSBPayloadOf(value);
    // The size check comes before any member changes, so a raise leaves command and payload as
    // they were.
    if (payload.size() > MaxPayload)
        raiseCommsError(0x80040100,
                        QStringLiteral("a Direct Node USB Frame holds at most %1 bytes, not %2")
                            .arg(MaxPayload)
                            .arg(payload.size()),
                        errorSource("CDirectUSBFrame", "Init"));
    m_command = command;
    m_payload = std::move(payload);
}

std::uint8_t CDirectUSBFrame::PayloadByte(int index) const
{
    // Negative or too-large indexes give 0 instead of reading outside the payload.
    return index >= 0 && index < m_payload.size() ? std::uint8_t(m_payload[index]) : 0;
}

QByteArray CDirectUSBFrame::AsByteArray() const
{
    QByteArray wire;
    wire.reserve(4 + m_payload.size());
    wire.append(char(0x00));
    wire.append(char(m_command));
    // The length goes out low byte first: a 300-byte payload gives 2C 01.
    wire.append(char(PayloadSize() & 0xFF));
    wire.append(char(PayloadSize() >> 8));
    wire.append(m_payload);
    return wire;
}

} // namespace orbix
