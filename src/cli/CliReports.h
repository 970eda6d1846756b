#pragma once

#include "cli/CliOptions.h"
#include "engine/DownloadRun.h"
#include "transports/ComPortNumbering.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace orbix {
struct DownloadSettings;
struct PhaseTable;
} // namespace orbix

namespace orbix::cli {

// One numbered serial device as `orbix-cli ports` lists it.
struct PortRow {
    int number = 0;
    QString label; // as the window's port option names it: "USB Transceiver (Virtual COM Port 3)"
    QString kind;  // serial-transceiver, usb-transceiver, direct-usb or modem
    QString path;
    bool present = true;
};
QList<PortRow> PortRows(const QList<NumberedPort> &ports, const DownloadSettings &settings);

// The lines of `orbix-cli ports`: every numbered serial device with its label and path.
QStringList PortLines(const QList<NumberedPort> &ports, const DownloadSettings &settings);

// Why a port did not open, as orbix-cli says it: the system's words, and that another program
// holds the device when that is why.
QString PortErrorText(const QString &reason);

// The program's advice as orbix-cli gives it: a sentence that sends the user to the window's
// Node OS Versions dialog names the orbix-cli commands that do the same instead, and where Node
// OS files are looked for (designFolder: the default design folder).
QString CliWording(const QString &text, const QString &designFolder);

// The phases and regions of a selection, as `orbix-cli info` lists them. A Node OS phase from
// another file than the selected one is sent with a Full Download or when the node needs it.
QStringList PhaseLines(const PhaseTable &phases, const QString &selectedPath);

// The exit status of a download that ran. declined: the user (or --no) chose to stop at a
// question; lastDeclined: the last question was answered so; stopped: the user pressed Ctrl-C
// twice while the node was programmed, or a question could not be asked.
int ExitStatusOf(const DownloadResult &result, bool declined, bool lastDeclined, bool stopped);

// The COM number a device is bound to for the run: the number it already has, else the lowest
// number that stands for no device, else the highest.
int ComNumberForDevice(const QString &path, const ComPortNumbering &numbering);

// A device path as the system resolves it (links followed), to tell whether two paths are one device.
QString CanonicalDevicePath(const QString &path);

} // namespace orbix::cli
