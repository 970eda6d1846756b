#pragma once

#include "cli/CliOptions.h"

#include "transports/TransportSet.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace orbix {
class Host;
class ISerialPortSource;
class IStreamSocket;
struct StreamSecurity;
} // namespace orbix

namespace orbix::sim {
class Simulator;
}

namespace orbix::cli {

class IConsole;

// What orbix-cli runs on. main() passes the real ones; tests their own.
struct CliEnvironment {
    IConsole *console = nullptr;
    Host *host = nullptr;
    QString dataFolder;                            // empty: the program's data folder
    QString designFolder;                          // empty: the default design folder
    const ISerialPortSource *portSource = nullptr; // null: the platform's serial ports
    QString versionComments;                       // of this build
    // The transports beyond the COM port of every message layer; empty: the build's.
    TransportSetFactory makeTransports;
    // Read end of the pipe the signals write a byte to (InterruptByte for Ctrl-C, TerminateByte
    // for SIGTERM and SIGHUP); -1: they are not caught.
    int interruptFd = -1;
    // Called with the simulated network of --port sim:SCENARIO once it is made (tests read its
    // transcript); empty: nothing.
    std::function<void(sim::Simulator &)> simulatorMade;
    // The connection profiles' settings file; empty: the user's own.
    QString profileStoreFile;
    // The Remote Downloader's stream sockets; empty: real TCP or TLS sockets.
    std::function<std::unique_ptr<IStreamSocket>(const StreamSecurity &)> makeStreamSocket;
};

inline constexpr char InterruptByte = 1;
inline constexpr char TerminateByte = 2;

// Runs one command line (without the program's name) and returns the exit status.
int RunCli(const QStringList &arguments, CliEnvironment &env);

} // namespace orbix::cli
