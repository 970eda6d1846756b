#pragma once

#include "engine/CDownload.h"
#include "engine/DownloadParams.h"
#include "engine/DownloadSession.h"
#include "engine/NetworkStatus.h"

namespace orbix::test {

// The transfer as the download run starts it once the preparation succeeded: through the
// session's port to the bootloader the preparation left waiting, in chunks of 2^7 bytes.
inline TransferOutcome TransferAfterPreparation(DownloadSession &session, const NetworkStatus &status)
{
    DownloadParams params;
    params.PortType = std::int16_t(session.portType());
    params.BufferSizeCode = 7;
    params.NodeType = status.NodeType;
    params.RegionCompatible = status.RegionCompatible;
    params.ProtocolRevision = status.ProtocolRevision;
    CDownload transfer(session.phases(), session.sink(), session.prompts());
    return transfer.DownloadNode(*session.comms(), params);
}

} // namespace orbix::test
