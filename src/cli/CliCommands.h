#pragma once

#include "cli/CliOptions.h"

#include <QString>
#include <QStringList>

namespace orbix {
class Host;
class ISerialPortSource;
} // namespace orbix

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
    // Read end of the pipe Ctrl-C writes a byte to; -1: Ctrl-C is not caught.
    int interruptFd = -1;
};

// Runs one command line (without the program's name) and returns the exit status.
int RunCli(const QStringList &arguments, CliEnvironment &env);

} // namespace orbix::cli
