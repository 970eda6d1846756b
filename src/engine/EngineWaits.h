#pragma once

#include "comms/OrbixMessage.h"

namespace orbix {

class Host;
class ORBXComms;

// The few ways the download engine waits on the message layer. Every wait of the engine goes
// through one of these, so a change in how the message layer is asked (its reply patterns, a
// new wait primitive of the host) is made here and nowhere else.
namespace enginewait {

// The first message (in byte mode: byte) of any kind in the inbox, waiting up to seconds.
OrbixMsg ListenAny(ORBXComms &comms, float seconds);
// The first message of exactly this value in the inbox, waiting up to seconds.
OrbixMsg ListenFor(ORBXComms &comms, OrbixMsg wanted, float seconds);
// Sends one message (in byte mode: byte) and waits up to seconds for the first message of
// any kind that arrives after it.
OrbixMsg SendAndListenAny(ORBXComms &comms, OrbixMsg send, float seconds);
// Sends a bootloader command and waits up to seconds for the first message that carries the
// Extended flag: only those are answers to a command.
OrbixMsg SendAndListenExtended(ORBXComms &comms, OrbixMsg command, float seconds);
// A message already waiting in the inbox, without waiting for one.
OrbixMsg TakeWaiting(ORBXComms &comms);
// Lets events run for seconds (received bytes are still taken in meanwhile).
void Pause(Host &host, float seconds);

} // namespace enginewait

} // namespace orbix
