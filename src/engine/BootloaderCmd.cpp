/*
 * Carries out one bootloader command and folds its reply into a status word: no reply, a refusal,
 * a wrong sub-field or other data than expected each give their class plus the reply's data.
 */
#include "engine/BootloaderCmd.h"

#include "engine/EngineWaits.h"

namespace orbix {

BootloaderStatus ExchangeBootloaderCmd(ORBXComms &comms, OrbixMsg command, int replyCommand, int replySubField,
                                       std::int32_t &data)
{
    const OrbixMsg reply = enginewait::SendAndListenExtended(comms, command, BootloaderReplySeconds);
    if (reply == NoMsg)
        return bootstatus::NoReply;

    const CommandFields r = ExtractCommandMsg(reply);
    // The expected data has to be read before data is overwritten with the reply's.
    const std::int32_t expected = data;
    data = r.data;
    if (r.command != replyCommand)
        return (r.command == BootloaderRefusal ? bootstatus::Refused : bootstatus::Unexpected) + r.data;
    if (r.subField != replySubField)
        return bootstatus::WrongSubField + r.data;
    if (expected != -1 && expected != std::int32_t(r.data))
        return bootstatus::Unexpected + r.data;
    return bootstatus::Ok;
}

} // namespace orbix
