/*
 * Guards a download step's use of the session's message layer. A missing layer raises a CommsError
 * that names the step, so nothing is dereferenced.
 */
#include "engine/SessionComms.h"

#include "engine/DownloadSession.h"
#include "platform/CommsError.h"

namespace orbix {

ORBXComms &SessionComms(DownloadSession &session, const char *procedure)
{
    if (!session.comms())
        raiseCommsError(err::NoTransceiver, QStringLiteral("the port of the download is not open"),
                        errorSource("DownloadSteps", procedure));
    return *session.comms();
}

} // namespace orbix
