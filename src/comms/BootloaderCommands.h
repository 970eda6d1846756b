#pragma once

// The commands of the Quillon bootloader (command view of a message: an 8-bit command, a
// sub-field and 16 bits of data), in one place. Each line says what the sub-fields and the data
// carry; the bootloader answers with Acknowledge (241) and the sub-field asked, or Refusal (240)
// and its reason.
namespace orbix::bootcmd {

inline constexpr int Refusal = 240;     // answer: the bootloader rejects the command; data is its reason
inline constexpr int Acknowledge = 241; // answer: the positive answer, with the sub-field asked

inline constexpr int Query = 240;         // /0 ping (data 99), /1 protocol revision, /2 transceiver notice (3 or 2)
inline constexpr int StartConfig = 241;   // /7 data 17828: start of the region configuration
inline constexpr int SetRegion = 243;     // /1 phase × 256 + region, /2 lower address half, /3 upper half
inline constexpr int SetParameter = 247;  // /n parameter n of the current region
inline constexpr int Commit = 252;        // /0 commit the current region's configuration
inline constexpr int SafeModeQuery = 230; // /0 data 1: the Safe Mode bits
inline constexpr int SafeModeOff = 231;   // /0: Safe Mode off for this download

inline constexpr int ClockSupport = 224; // /0: can the node's clock be set?
inline constexpr int ClockField = 225;   // /i: clock field i
inline constexpr int StartupSets = 226;  // /1: how many Startup Command Sets; moves them after a reset
inline constexpr int Parameter = 227;    // /0 address, /1 size - 1, /2 count, /3 value
inline constexpr int StartupReset = 228; // /0: reset request, answered with the sets' address

inline constexpr int LumenCheck = 249;     // /1: the Lumen III check of an invalidation
inline constexpr int CancelDownload = 250; // /7 data 0xFFFF: leave the download state
inline constexpr int Initiate = 255;       // /0 data 12345: the download begins

} // namespace orbix::bootcmd
