#pragma once

// The numbers of the network messages the program sends and expects, in one place. A number
// says what a message is; State, Extended and the data say the rest (see each line).
namespace orbix::netmsg {

inline constexpr int Ping = 901;              // data: the node asked; answered by PingReply
inline constexpr int PingReply = 902;         // State set, data: the node (12345: any node)
inline constexpr int MountReply = 903;        // State set: mounted; also the bootloader's answer to ConfirmInvalidate
inline constexpr int Mount = 905;             // State set: mount the node in the data; State clear: release it
inline constexpr int BeginAt9600 = 908;       // State set, data 0: begin at 9,600 baud; answered by BaudAccepted
inline constexpr int BaudRequest = 909;       // State set, data: the baud-rate code asked for
inline constexpr int BaudAccepted = 910;      // data: the code accepted, or 12345 (the old handshake)
inline constexpr int ConfirmInvalidate = 911; // State set, data 99: the bootloader confirms an invalidation
inline constexpr int JumpToBootloader = 912;  // data: the node that starts its bootloader; State set: invalidate it
inline constexpr int QuillonVersion = 914;    // the bootloader's version
inline constexpr int HardwareRevision = 919;  // asked of the mounted node
inline constexpr int OsVersion = 937;         // the Node OS version; Extended: its beta number
inline constexpr int VersionReply = 950;      // the answer to the version questions; also a refused baud rate
inline constexpr int OldNodeTypeReply = 976;
inline constexpr int OldNodeType = 977; // the node type question of first-generation nodes
inline constexpr int NodeTypeReply = 978;
inline constexpr int NodeType = 979; // the node type question; answered with the same number

} // namespace orbix::netmsg
