#pragma once

// The ORBIX wire as the simulated devices read it: message fields, the 6-byte frame, the
// baud-rate codes and the numbers of the protocols the nodes play.
//
// This is kept apart from the program's message layer on purpose. The simulator is the
// program's opponent in every protocol test: had it borrowed the program's encoder, a slip
// there (a bit moved, a checksum over the wrong bytes) would be agreed with on both ends of
// the line and pass unseen. Here it meets a device that does not understand it.

#include <QByteArray>

#include <cstdint>

namespace orbix::sim {

// A message: 32 bits in a signed integer, -1 for none (the values the program's layer uses
// too, so tests can compare them directly).
using Message = std::int32_t;
constexpr Message NoMessage = -1;

// Bytes of one frame on the wire.
constexpr int FrameSize = 6;

// The network view of a message: a message number (0-1023), the State and Extended flags,
// and 16 bits of data.
struct MessageView {
    int number = 0;
    bool state = false;
    bool extended = false;
    int data = 0;
};

// The bootloader's view of the same bits: a command (0-255), a sub-field (0-7), a flag (the
// bit the network calls Extended) and the data.
struct CommandView {
    int command = 0;
    int subField = 0;
    bool flag = false;
    int data = 0;
};

Message makeMessage(int number, bool state, bool extended, int data);
Message makeCommand(int command, int subField, bool flag, int data);
MessageView messageView(Message m);
CommandView commandView(Message m);

// The frame that carries a message: a zero preamble, 0xA and the number's top four bits, the
// number's low six bits with State and Extended, the data high then low, and the sum of the
// four bytes before it.
QByteArray frameOf(Message m);
// The message that six bytes carry, or NoMessage when they are not a frame.
Message messageOfFrame(const std::uint8_t *six);

// Baud rate of a baud-rate code (1 = 9,600 ... 5 = 921,600), 0 for any other code.
int baudOfCode(int code);

// Message numbers of the network (the message view).
namespace net {
constexpr int OldBootloaderReply = 0, Ping = 901, PingReply = 902, MountReply = 903, Mount = 905, BeginAt9600 = 908,
              BaudRequest = 909, BaudAccepted = 910, ConfirmInvalidate = 911, Jump = 912, BootloaderVersion = 914,
              HardwareRevision = 919, OsVersion = 937, VersionReply = 950, OldTypeReply = 976, OldTypeQuery = 977,
              TypeReply = 978, TypeQuery = 979;
// The bootloader's address, and the number a node answers with when it does not give its own.
constexpr int Bootloader = 99, AnyNode = 12345;
} // namespace net

// Bootloader commands (the command view).
namespace boot {
constexpr int ClockSupport = 224, ClockField = 225, StartupSets = 226, Parameter = 227, StartupReset = 228,
              SafeModeQuery = 230, SafeModeOff = 231, Refusal = 240, Acknowledge = 241, SetRegion = 243,
              SetParameter = 247, Check = 249, Cancel = 250, Commit = 252, Initiate = 255;
// Commands from here up are the bootloader's alone; those below share their bits with messages
// of the live network.
constexpr int FirstOwnCommand = Refusal;
constexpr int StartOfConfiguration = 17828;
// Refusal reasons.
constexpr int NotSupported = 1, OutOfOrder = 1, ParameterRefused = 2, RegionInaccessible = 0x6000, Unknown = 0xFFFF;
} // namespace boot

// Bytes of the frame dialogue in byte mode.
namespace dialogue {
constexpr std::uint8_t NewRegion = 99, Ready = 115, FrameRequest = 120, FrameAccepted = 130, FrameCountError = 210,
                       EndRegion = 135, OffsetAccepted = 140, DataReceived = 145, EndAcknowledged = 147,
                       ChecksumOk = 150, SendAgain = 201, Busy = 107, Finished = 108;
} // namespace dialogue

} // namespace orbix::sim
