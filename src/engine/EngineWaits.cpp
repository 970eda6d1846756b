/*
 * Each engine wait becomes one call on the message layer with a fixed reply pattern: any message,
 * one exact value, a numbered message flagged Extended, or one already in the inbox without
 * waiting.
 */
#include "engine/EngineWaits.h"

#include "comms/ORBXComms.h"
#include "platform/Host.h"

namespace orbix::enginewait {

OrbixMsg ListenAny(ORBXComms &comms, float seconds)
{
    return comms.ListenForMsg(MsgPattern::any(), seconds);
}

OrbixMsg ListenFor(ORBXComms &comms, OrbixMsg wanted, float seconds)
{
    return comms.ListenForMsg(MsgPattern::exact(wanted), seconds);
}

OrbixMsg SendAndListenAny(ORBXComms &comms, OrbixMsg send, float seconds)
{
    return comms.ExchangeMsg(send, MsgPattern::any(), seconds);
}

OrbixMsg SendAndListenExtended(ORBXComms &comms, OrbixMsg command, float seconds)
{
    return comms.ExchangeMsg(command, MsgPattern::anyNumber().withExtended(true), seconds);
}

OrbixMsg TakeWaiting(ORBXComms &comms)
{
    return comms.GetMsg(MsgPattern::any());
}

void Pause(Host &host, float seconds)
{
    // The seconds become a deadline counted on the host's clock.
    host.pause(Deadline::in(host, seconds));
}

} // namespace orbix::enginewait
