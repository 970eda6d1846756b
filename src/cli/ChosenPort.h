#pragma once

#include "cli/CliOptions.h"

#include <QString>

#include <memory>
#include <optional>

namespace orbix {
class ComPortNumbering;
class Host;
class ISerialDevice;
class ISerialPortSource;
class QtSerialPortSource;
struct AppDataFiles;
struct DownloadSettings;
namespace sim {
struct Scenario;
}
} // namespace orbix

namespace orbix::cli {

struct CliEnvironment;
struct SimulatedLine;

// What one --port names.
struct PortChoice {
    int comNumber = 0;   // COMn, or the number given to a device or a simulator; 0: none given
    QString devicePath;  // a device
    QString simScenario; // sim:SCENARIO
};

// A built-in scenario or a scenario file; nothing, with the reason, when it is neither.
std::optional<sim::Scenario> LoadScenario(const QString &which, QString &error);

// The port a command runs on, from --port and --transceiver: a COM number (or a device given
// one for this run) with its port type, the simulated network in this process, or the Remote
// Downloader (no port here).
class ChosenPort {
public:
    ChosenPort();
    ~ChosenPort();
    ChosenPort(const ChosenPort &) = delete;
    ChosenPort &operator=(const ChosenPort &) = delete;

    // False, with the reason, when --port names a scenario that cannot be used. The port type is
    // the --transceiver choice, else what the port is (see PortTypeOfPort), else on sim: what the
    // scenario puts behind the port.
    bool prepare(const PortChoice &choice, TransceiverChoice transceiver, const CliEnvironment &env,
                 const AppDataFiles &files, const DownloadSettings &settings, QString &error);

    int comPort() const { return m_comPort; }
    int portType() const { return m_portType; }
    // The port as the user named it: "COM2", "COM2 (/dev/ttyUSB0)", "COM1 (sim:demo)".
    const QString &shown() const { return m_shown; }
    // The serial-port control a download uses for its whole run.
    ISerialDevice *device();
    // A serial-port control of its own, for a procedure, a node's download or a transport.
    std::unique_ptr<ISerialDevice> makeDevice();
    // Reads the port list again: a USB device that came back under another path keeps its number.
    void rereadPorts();

private:
    Host *m_host = nullptr;
    std::unique_ptr<ComPortNumbering> m_numbering;
    std::unique_ptr<QtSerialPortSource> m_platformPorts;
    const ISerialPortSource *m_portSource = nullptr;
    std::unique_ptr<ISerialDevice> m_serial;
    std::unique_ptr<SimulatedLine> m_sim;
    int m_comPort = 1;
    int m_portType = 0;
    QString m_shown;
};

} // namespace orbix::cli
