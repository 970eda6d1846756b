#pragma once

namespace orbix {

class DownloadSession;
class ORBXComms;

// The message layer a download step talks through. A step run before the port was opened
// raises the message layer's own "no transceiver" error (0x80040201), which the step reports
// as an unexpected error, instead of touching a layer that is not there.
ORBXComms &SessionComms(DownloadSession &session, const char *procedure);

} // namespace orbix
