/*
 * Prepares runs that go through a modem and runs the modems command. ModemAwareTransports wraps a
 * transport-set factory so that the modem transport of each set it makes can log its traffic.
 * PrepareModemRun puts --modem-init into the run's settings and --phone into the prompts before a
 * modem run. RunModems loads the saved settings and COM numbering, skips every port typed as a USB
 * Transceiver or a direct USB port, and prints each modem detected and then the count.
 */
#include "cli/CliModem.h"

#include "cli/CliCommands.h"
#include "cli/CliPrompts.h"
#include "cli/Console.h"
#include "platform/QtSerialDevice.h"
#include "settings/AppDataFolder.h"
#include "settings/DownloadSettings.h"
#include "transports/ComPortNumbering.h"
#include "transports/ModemDetection.h"
#include "transports/ModemTransport.h"
#include "transports/PortSelection.h"
#include "transports/PortType.h"
#include "transports/SerialPortSource.h"

namespace orbix::cli {

TransportSetFactory ModemAwareTransports(TransportSetFactory base, bool logModem)
{
    // The base factory is moved into the lambda. An empty base falls back to MakeTransportSet, so
    // callers can pass the environment's factory without testing it first.
    return [base = std::move(base), logModem](const TransportServices &services) {
        std::unique_ptr<TransportSet> set = base ? base(services) : MakeTransportSet(services);
        if (logModem)
            if (auto *modem = dynamic_cast<ModemTransport *>(set->transport(TransportModem)))
                modem->setLogModemData(true);
        return set;
    };
}

bool PrepareModemRun(const CliCommand &c, int portType, CliPrompts &prompts, IConsole &console,
                     DownloadSettings &settings)
{
    // Other port types need nothing here, and true lets their run go on unchanged.
    if (portType != PortModem)
        return true;
    if (c.modemInit)
        settings.modemInitString = *c.modemInit;
    if (c.phone) {
        prompts.setPhoneNumber(*c.phone);
        return true;
    }
    // On a terminal the prompts can still ask for the number when dialling, so there is no error
    // yet.
    if (console.interactive())
        return true;
    console.err(QStringLiteral("orbix-cli: a modem needs the number to dial: --phone NUMBER (no terminal to ask)"));
    return false;
}

int RunModems(const CliCommand &c, CliEnvironment &env)
{
    const AppDataFiles files = AppDataFiles::in(env.dataFolder.isEmpty() ? appDataFolder() : env.dataFolder);
    const DownloadSettings settings = loadDownloadSettings(files.settingsFile, files.errorLogFile);
    ComPortNumbering numbering(files.comNumbersFile);
    QtSerialPortSource platform;
    const ISerialPortSource &source = env.portSource ? *env.portSource : platform;
    const QList<NumberedPort> ports = numbering.update(source.ports());
    // Never an "AT" onto a vehicle network.
    std::set<int> skip;
    // COM numbers 1 to 16, the same range that readPort accepts for --port COMn.
    for (int n = 1; n <= 16; ++n) {
        const int type = PortTypeOfPort(n, ports, settings);
        if (type == PortUsbTransceiver || type == PortDirectUsb)
            skip.insert(n);
    }
    Q_UNUSED(c);
    QtSerialDevice control(&numbering);
    const std::vector<DetectedModem> found = DetectModems(*env.host, control, skip);
    for (const DetectedModem &m : found)
        env.console->out(TerminalSafe(m.entry()));
    env.console->out(ModemCountText(int(found.size())));
    return ExitDone;
}

} // namespace orbix::cli
