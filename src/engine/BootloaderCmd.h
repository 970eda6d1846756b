#pragma once

#include "comms/BootloaderCommands.h"
#include "comms/OrbixMessage.h"

#include <cstdint>

namespace orbix {

class ORBXComms;

// The two replies that mean the same for every bootloader command.
constexpr int BootloaderRefusal = bootcmd::Refusal;
constexpr int BootloaderAcknowledge = bootcmd::Acknowledge;

// Cancel download (250/7, data 0xFFFF): the node leaves the download state. Acknowledged by
// 241/7 with the same data.
constexpr int CancelDownloadCommand = bootcmd::CancelDownload, CancelDownloadSub = 7, CancelDownloadData = 0xFFFF;
inline OrbixMsg CancelDownloadMsg()
{
    return BuildCommandMsg(CancelDownloadCommand, CancelDownloadSub, false, CancelDownloadData);
}

// How long a bootloader command waits for its answer.
constexpr float BootloaderReplySeconds = 1.0f;

// The status word of a bootloader step: 0 when the command was acknowledged as expected,
// otherwise a class in the high 16 bits and the reply's data in the low 16 bits.
using BootloaderStatus = std::uint32_t;

namespace bootstatus {
constexpr BootloaderStatus Ok = 0;
constexpr BootloaderStatus Refused = 0x10000;              // the answer was the refusal 240
constexpr BootloaderStatus NoReply = 0x20000;              // no answer in time
constexpr BootloaderStatus WrongSubField = 0x30000;        // acknowledged with another sub-field
constexpr BootloaderStatus Unexpected = 0x50000;           // another command, or other data than expected
constexpr BootloaderStatus UnsupportedPlacement = 0x60000; // a region placed neither by number nor by address
constexpr BootloaderStatus UserDeclined = 0xF0000;         // the user chose not to go on

constexpr BootloaderStatus ClassOf(BootloaderStatus status)
{
    return status & 0xFFFF0000u;
}
constexpr std::uint16_t DataOf(BootloaderStatus status)
{
    return std::uint16_t(status & 0xFFFFu);
}
} // namespace bootstatus

// One request-and-acknowledge exchange with a bootloader (frame mode): sends command and
// judges the first reply that carries the Extended flag, within one second, against the
// expected reply command and sub-field. data holds the expected reply data on entry (-1: any)
// and the reply's data on return when a reply came. Replies without the Extended flag are not
// answers and stay in the inbox. Errors of the message layer pass through unchanged.
BootloaderStatus ExchangeBootloaderCmd(ORBXComms &comms, OrbixMsg command, int replyCommand, int replySubField,
                                       std::int32_t &data);

} // namespace orbix
