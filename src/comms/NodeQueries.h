#pragma once

#include <cstdint>

namespace orbix {

class ORBXComms;

constexpr int InvalidatedNodeAddress = 99; // where a node without an identity answers
constexpr int AnyNodeReply = 12345;        // a reply data value that stands for any node
constexpr int NodeTypeUnknown = 254;

// Asks a node (or the bootloader at 99) for its type with the standard and the old-style
// queries, logging what it hears when log is set. 254 when the type cannot be determined.
int GetNodeType(ORBXComms &comms, bool log, int nodeNumber, int expectedType, float timeout);

// The node type a raw node-type reply value stands for (its low 16 bits decide).
int NodeTypeFromReply(std::int32_t reply);

} // namespace orbix
