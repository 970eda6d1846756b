/*
 * Turns what --port and --transceiver name into the port a command runs on. There are three cases:
 * the Remote Downloader with no local port, a simulator on a virtual serial line inside this
 * process, or a real serial port known by a COM number. prepare must run first. It sets the COM
 * number, port type and shown text, and it builds either the SimulatedLine or the numbering, port
 * source and Qt serial control. device, makeDevice and rereadPorts then work from whichever of
 * these prepare built.
 */
#include "cli/ChosenPort.h"

#include "cli/CliCommands.h"
#include "cli/CliReports.h"
#include "orbixsim/Scenario.h"
#include "orbixsim/Simulator.h"
#include "platform/QtSerialDevice.h"
#include "platform/VirtualSerialDevice.h"
#include "settings/AppDataFolder.h"
#include "settings/DownloadSettings.h"
#include "transports/ComPortNumbering.h"
#include "transports/PortSelection.h"
#include "transports/SerialPortSource.h"

#include <QDir>

namespace orbix::cli {

// The simulated network in this process: the simulator at the far end of a virtual serial line,
// on the program's own clock, with bytes taking the time the baud rate gives them.
struct SimulatedLine {
    SimulatedLine(Host &host, const sim::Scenario &scenario) : device(host), simulator(host, scenario)
    {
        device.setLineRateEmulation(true);
        // Line-rate emulation is switched on before the device is attached. Every virtual device
        // that makeDevice adds later is attached to this same simulator.
        simulator.attach(device);
    }
    VirtualSerialDevice device;
    sim::Simulator simulator;
};

namespace {

// The port type that reaches what a scenario puts between the port and the network.
int portTypeOfFarSide(sim::FarSide farSide)
{
    switch (farSide) {
    case sim::FarSide::SerialTransceiver: return PortSerialTransceiver;
    case sim::FarSide::Modem: return PortModem;
    case sim::FarSide::UsbLumen3: return PortDirectUsb;
    }
    // Reached only for a value outside the three listed; such a value is treated as a serial
    // transceiver.
    return PortSerialTransceiver;
}

} // namespace

std::optional<sim::Scenario> LoadScenario(const QString &which, QString &error)
{
    bool unreadable = false;
    QString why;
    // The loader reports two failures apart: a name that is neither a built-in nor a readable
    // file, and a file that was read but rejected, with its reason in why.
    std::optional<sim::Scenario> scenario = sim::scenarioByNameOrFile(which, &unreadable, &why);
    // Checked before the empty result, so an unknown name gets the list of built-in scenarios
    // rather than a loader reason. When a scenario comes back, error is left untouched.
    if (unreadable)
        error = QStringLiteral("sim:%1 is neither a built-in scenario (%2) nor a readable scenario file")
                    .arg(which, sim::builtinScenarioNames().join(QStringLiteral(", ")));
    else if (!scenario)
        error = QStringLiteral("%1: %2").arg(which, why);
    return scenario;
}

ChosenPort::ChosenPort() = default;
ChosenPort::~ChosenPort() = default;

bool ChosenPort::prepare(const PortChoice &choice, TransceiverChoice transceiver, const CliEnvironment &env,
                         const AppDataFiles &files, const DownloadSettings &settings, QString &error)
{
    m_host = env.host;
    const std::optional<int> chosen = PortTypeOfChoice(transceiver);
    // Remote takes no local port only when nothing else is named. --transceiver remote with a COM
    // number, device or sim: goes on to the branches below.
    if (transceiver == TransceiverChoice::Remote && choice.comNumber <= 0 && choice.devicePath.isEmpty() &&
        choice.simScenario.isEmpty()) {
        m_portType = PortRemote;
        m_shown = QStringLiteral("the Remote Downloader");
        return true;
    }
    if (!choice.simScenario.isEmpty()) {
        std::optional<sim::Scenario> scenario = LoadScenario(choice.simScenario, error);
        if (!scenario)
            return false;
        m_sim = std::make_unique<SimulatedLine>(*env.host, *scenario);
        if (env.simulatorMade)
            env.simulatorMade(m_sim->simulator);
        // A simulator sits on COM1 unless a number was given; --port 3 with sim:demo shows "COM3
        // (sim:demo)".
        m_comPort = choice.comNumber > 0 ? choice.comNumber : 1;
        // A --transceiver choice wins; otherwise the type follows what the scenario puts behind
        // the port.
        m_portType = chosen.value_or(portTypeOfFarSide(scenario->farSide));
        m_shown = QStringLiteral("COM%1 (sim:%2)").arg(m_comPort).arg(choice.simScenario);
        return true;
    }

    m_numbering = std::make_unique<ComPortNumbering>(files.comNumbersFile);
    m_platformPorts = std::make_unique<QtSerialPortSource>();
    // A port source supplied by the environment takes the place of the platform one. m_portSource
    // keeps pointing at whichever was chosen, so rereadPorts depends on it living as long as this
    // object.
    const ISerialPortSource &source = env.portSource ? *env.portSource : *m_platformPorts;
    m_portSource = &source;
    QList<NumberedPort> ports = m_numbering->update(source.ports());
    if (!choice.devicePath.isEmpty()) {
        // A device is given a COM number for this run, as the window's --com does.
        m_comPort = choice.comNumber > 0 ? choice.comNumber : ComNumberForDevice(choice.devicePath, *m_numbering);
        ComBinding binding;
        binding.number = m_comPort;
        binding.path = choice.devicePath;
        // The USB id comes from the enumerated port whose canonical path matches the named device.
        // Paths are compared in canonical form, so two spellings of the same device still match.
        for (const NumberedPort &p : ports)
            if (CanonicalDevicePath(p.path) == CanonicalDevicePath(choice.devicePath) && p.hasUsbId)
                binding.usbId = p.usbId;
        m_numbering->bind(binding);
        // Read again so that ports reflects the new binding before PortTypeOfPort looks at it
        // below.
        ports = m_numbering->update(source.ports());
        m_shown = QStringLiteral("COM%1 (%2)").arg(m_comPort).arg(choice.devicePath);
    } else {
        m_comPort = choice.comNumber;
        // Empty when the number has no known device, and then only "COM2" is shown.
        const QString path = m_numbering->devicePath(m_comPort);
        m_shown = QStringLiteral("COM%1").arg(m_comPort) +
                  (path.isEmpty() ? QString() : QStringLiteral(" (") + QDir::toNativeSeparators(path) + ')');
    }
    m_portType = chosen ? *chosen : PortTypeOfPort(m_comPort, ports, settings);
    m_serial = std::make_unique<QtSerialDevice>(m_numbering.get());
    return true;
}

ISerialDevice *ChosenPort::device()
{
    // After the Remote branch of prepare neither a simulator nor m_serial exists, so this returns
    // null there.
    return m_sim ? static_cast<ISerialDevice *>(&m_sim->device) : m_serial.get();
}

void ChosenPort::rereadPorts()
{
    if (m_numbering && m_portSource)
        m_numbering->update(m_portSource->ports());
}

std::unique_ptr<ISerialDevice> ChosenPort::makeDevice()
{
    // After the Remote branch m_numbering is still null and is passed to the serial control as it
    // is.
    if (!m_sim)
        return std::make_unique<QtSerialDevice>(m_numbering.get());
    // Each call makes a separate virtual device on the same simulator, so every device a procedure
    // or transport asks for reaches the one simulated network.
    auto device = std::make_unique<VirtualSerialDevice>(*m_host);
    device->setLineRateEmulation(true);
    m_sim->simulator.attach(*device);
    return device;
}

} // namespace orbix::cli
