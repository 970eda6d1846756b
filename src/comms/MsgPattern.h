#pragma once

#include "comms/OrbixMessage.h"

#include <cstdint>

namespace orbix {

// Which received messages a search of the inbox accepts.
//
// A pattern is a message and an ignore mask: the bits SET in the mask are ignored, the others
// must equal the message's. An entry e matches when (e AND NOT mask) = (message AND NOT mask).
// So mask 0 asks for exactly one message and mask -1 takes whatever arrived first. This is the
// one place that rule lives; call sites say what they want with the makers below:
//
//   MsgPattern::exact(m)                            exactly m
//   MsgPattern::any()                               the first message of any kind (a byte in byte mode)
//   MsgPattern::number(902)                         number 902; State, Extended and data ignored
//   MsgPattern::number(903).withState(true)         number 903 with State set
//   MsgPattern::anyNumber().withExtended(true)      any message with Extended set
//   MsgPattern::exact(m).ignoringState()            m, whatever its State bit
//   MsgPattern::masked(m, 0x3D3FFFFF)               a raw message and ignore mask
class MsgPattern {
public:
    static constexpr std::uint32_t StateBit = 0x80000;
    static constexpr std::uint32_t ExtendedBit = 0x40000;
    static constexpr std::uint32_t DataBits = 0xFFFF;

    // Exactly this message: every bit counts.
    static constexpr MsgPattern exact(OrbixMsg msg) { return MsgPattern(std::uint32_t(msg), 0); }
    // Whatever arrives first.
    static constexpr MsgPattern any() { return MsgPattern(0, 0xFFFFFFFFu); }
    // Any ORBIX message: only the two top bits, clear in every message, count. A base for
    // withState() and withExtended().
    static constexpr MsgPattern anyNumber() { return MsgPattern(0, 0x3FFFFFFFu); }
    // This message number; State, Extended and data ignored.
    static constexpr MsgPattern number(int cmd)
    {
        // Bits 19-0 ignored; bits 31-20 (the number, the two top bits clear) count.
        return MsgPattern((std::uint32_t(cmd) & 0x3FF) << 20, 0xFFFFFu);
    }
    // A raw message and ignore mask (set bits ignored), for masks no maker names.
    static constexpr MsgPattern masked(OrbixMsg msg, std::int32_t ignoreMask)
    {
        return MsgPattern(std::uint32_t(msg), std::uint32_t(ignoreMask));
    }

    // The State bit must be `set`.
    constexpr MsgPattern withState(bool set) const { return withBit(StateBit, set); }
    // The Extended bit (the flag of a bootloader command) must be `set`.
    constexpr MsgPattern withExtended(bool set) const { return withBit(ExtendedBit, set); }
    // The data must be `data`.
    constexpr MsgPattern withData(std::uint16_t data) const
    {
        return MsgPattern((m_msg & ~DataBits) | data, m_ignore & ~DataBits);
    }
    constexpr MsgPattern ignoringState() const { return MsgPattern(m_msg, m_ignore | StateBit); }
    constexpr MsgPattern ignoringExtended() const { return MsgPattern(m_msg, m_ignore | ExtendedBit); }
    constexpr MsgPattern ignoringData() const { return MsgPattern(m_msg, m_ignore | DataBits); }

    constexpr bool matches(OrbixMsg entry) const { return (std::uint32_t(entry) & ~m_ignore) == (m_msg & ~m_ignore); }
    // The message with its ignored bits cleared.
    constexpr OrbixMsg msg() const { return OrbixMsg(m_msg); }
    constexpr std::int32_t ignoreMask() const { return std::int32_t(m_ignore); }
    constexpr bool operator==(const MsgPattern &other) const = default;

private:
    // Ignored bits are cleared, so two patterns that accept the same messages compare equal.
    constexpr MsgPattern(std::uint32_t msg, std::uint32_t ignore) : m_msg(msg & ~ignore), m_ignore(ignore) {}
    constexpr MsgPattern withBit(std::uint32_t bit, bool set) const
    {
        return MsgPattern(set ? (m_msg | bit) : (m_msg & ~bit), m_ignore & ~bit);
    }

    std::uint32_t m_msg;
    std::uint32_t m_ignore;
};

} // namespace orbix
