#pragma once

#include "cli/CliOptions.h"
#include "transports/TransportSet.h"

namespace orbix {
struct DownloadSettings;
}

namespace orbix::cli {

class CliPrompts;
class IConsole;
struct CliEnvironment;

// The transports of a run, with the modem's traffic written to the log when --log-modem asks.
TransportSetFactory ModemAwareTransports(TransportSetFactory base, bool logModem);

// Readies a run through a modem: --modem-init replaces the saved init string for this run, and
// the phone number comes from --phone, else from the terminal. Without either the run cannot
// dial: false, with the reason said on stderr. Runs on other ports are left as they are.
bool PrepareModemRun(const CliCommand &c, int portType, CliPrompts &prompts, IConsole &console,
                     DownloadSettings &settings);

// orbix-cli modems: the modems found on COM1 to COM16 and how many.
int RunModems(const CliCommand &c, CliEnvironment &env);

} // namespace orbix::cli
