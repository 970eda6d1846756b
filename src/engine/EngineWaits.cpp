#include "engine/EngineWaits.h"

#include "comms/ORBXComms.h"
#include "platform/Host.h"

namespace orbix::enginewait {

namespace {
// Reply patterns: the bits set in a mask are ignored.
constexpr std::int32_t MatchAnything = -1;
constexpr std::int32_t MatchExactly = 0;
// Only bit 18 (Extended) is looked at, and it must be set.
constexpr OrbixMsg ExtendedFlag = 0x40000;
constexpr std::int32_t AllButExtended = 0x3FFBFFFF;
} // namespace

OrbixMsg ListenAny(ORBXComms &comms, float seconds)
{
    return comms.ListenForMsg(NoMsg, MatchAnything, seconds);
}

OrbixMsg ListenFor(ORBXComms &comms, OrbixMsg wanted, float seconds)
{
    return comms.ListenForMsg(wanted, MatchExactly, seconds);
}

OrbixMsg SendAndListenAny(ORBXComms &comms, OrbixMsg send, float seconds)
{
    return comms.ExchangeMsg(send, NoMsg, MatchAnything, seconds);
}

OrbixMsg SendAndListenExtended(ORBXComms &comms, OrbixMsg command, float seconds)
{
    return comms.ExchangeMsg(command, ExtendedFlag, AllButExtended, seconds);
}

OrbixMsg TakeWaiting(ORBXComms &comms)
{
    return comms.GetMsg(NoMsg, MatchAnything);
}

void Pause(Host &host, float seconds)
{
    const float start = host.now();
    for (float now = start; !hasElapsed(start, seconds, now); now = host.now())
        host.waitEvents(remainingOf(start, seconds, now));
}

} // namespace orbix::enginewait
