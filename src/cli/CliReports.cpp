/*
 * Turns download data into the text orbix-cli prints and the numbers it returns: numbered ports as
 * rows and aligned lines, a port's open error, the window's Node OS advice reworded for the
 * command line, the phases and regions of a selection, and a process exit status for a finished
 * download. The functions keep no shared state; PortLines is built on PortRows, so both classify a
 * port the same way. ComNumberForDevice compares devices through CanonicalDevicePath, so a link
 * and the device it points to count as one.
 */
#include "cli/CliReports.h"

#include "comms/OrbixMessage.h"
#include "engine/CancelState.h"
#include "files/NodeOSMessages.h"
#include "files/PhaseTable.h"
#include "settings/DownloadSettings.h"
#include "transports/PortEnumeration.h"
#include "transports/PortSelection.h"
#include "transports/SerialPortSource.h"

#include <QDir>
#include <QFileInfo>

namespace orbix::cli {

QString CanonicalDevicePath(const QString &path)
{
    // Qt's canonicalFilePath is empty for a path that does not exist, so an unplugged device falls
    // back to its absolute path and can still be compared by name.
    const QString c = QFileInfo(path).canonicalFilePath();
    return c.isEmpty() ? QFileInfo(path).absoluteFilePath() : c;
}

// The checks run in a fixed order: the USB Transceiver ID, then the direct node ID, then the
// settings' modem number. Anything else counts as a Serial Transceiver. A USB device whose number
// is also the modem port is therefore listed by its USB kind.
QList<PortRow> PortRows(const QList<NumberedPort> &ports, const DownloadSettings &settings)
{
    QList<PortRow> rows;
    for (const NumberedPort &p : ports) {
        int type = PortSerialTransceiver;
        QString kind = QStringLiteral("serial-transceiver");
        if (p.isUsbDevice(kUsbTransceiverUsbId))
            type = PortUsbTransceiver, kind = QStringLiteral("usb-transceiver");
        else if (p.isUsbDevice(kDirectNodeUsbId))
            type = PortDirectUsb, kind = QStringLiteral("direct-usb");
        else if (settings.modemPort == p.number)
            type = PortModem, kind = QStringLiteral("modem");
        rows.append({p.number, PortLabel(type, p.number), kind, QDir::toNativeSeparators(p.path), p.present});
    }
    return rows;
}

QStringList PortLines(const QList<NumberedPort> &ports, const DownloadSettings &settings)
{
    QStringList lines;
    for (const PortRow &p : PortRows(ports, settings)) {
        // Columns, for example: "COM3" is padded to 7 characters, then the label follows, and the
        // whole is padded to 52 before the path. leftJustified does not cut longer text, so a long
        // label pushes the path to the right instead of being truncated.
        QString line = QStringLiteral("COM%1").arg(p.number).leftJustified(7) + p.label;
        line = line.leftJustified(52) + p.path;
        if (!p.present)
            line += QStringLiteral("  (not plugged in)");
        lines << line;
    }
    return lines;
}

QString PortErrorText(const QString &reason)
{
    // The serial port library locks a device it opens; a device whose lock another program holds
    // (or that the system says is busy) is in use.
    if (reason.contains(QLatin1String("lock"), Qt::CaseInsensitive) ||
        reason.contains(QLatin1String("busy"), Qt::CaseInsensitive))
        return QStringLiteral("another program is using it (%1)").arg(reason);
    // Any reason without "lock" or "busy" is passed on unchanged.
    return reason;
}

QString CliWording(const QString &text, const QString &designFolder)
{
    const QString where =
        QStringLiteral("Node OS files are looked for in the folder of the file chosen for the type, then in ") +
        QDir::toNativeSeparators(designFolder) + QLatin1Char('.');
    // Each replace only acts when the text holds that exact sentence. Text without either sentence
    // comes back unchanged, and each replacement adds the sentence saying where Node OS files are
    // looked for.
    return QString(text)
        .replace(ostext::NodeOSDialogAdvice(),
                 QStringLiteral("Please choose one with `orbix-cli os set TYPE OSFILE` (`orbix-cli os list` shows the "
                                "types and their files).  ") +
                     where)
        .replace(ostext::NodeOSDialogReferral(),
                 QStringLiteral("Please see `orbix-cli os list` before attempting to update any Node OS.  ") + where);
}

QStringList PhaseLines(const PhaseTable &phases, const QString &selectedPath)
{
    QStringList lines;
    lines << QStringLiteral("Phases:");
    bool any = false;
    // Only phases in use are listed, each under its table index; when none is in use, a single
    // "(none)" line follows the heading.
    for (int i = 0; i < PhaseCount; ++i) {
        const DownloadPhase &phase = phases.phases[std::size_t(i)];
        if (!phase.inUse)
            continue;
        any = true;
        const int count = int(phase.regions.size());
        QString when = phase.selected ? QStringLiteral("to download") : QStringLiteral("not downloaded");
        // A Node OS phase taken from a file other than the selected one is not downloaded on its
        // own selection, so its "to download" or "not downloaded" wording is replaced.
        if (i == NodeOSPhase && phase.sourceFile != selectedPath)
            when = QStringLiteral("sent with a Full Download (--full) or when the node needs it");
        lines << QStringLiteral("  Phase %1%2: %3, %4 region%5, %6")
                     .arg(i)
                     .arg(i == NodeOSPhase ? QStringLiteral(" (Node OS)") : QString())
                     .arg(QDir::toNativeSeparators(phase.sourceFile))
                     .arg(count)
                     .arg(count == 1 ? QString() : QStringLiteral("s"))
                     .arg(when);
        // Regions are numbered from 1 again within each phase.
        int k = 0;
        for (const CDownloadRegion &r : phase.regions) {
            QString where;
            switch (r.placementType) {
            case PlacementRegion:
                where = QStringLiteral("phase %1 region %2").arg(r.phaseNumber).arg(r.regionNumber);
                break;
            case PlacementAddress: where = QStringLiteral("address ") + HexNumber(r.address); break;
            // Any placement other than a region or an address is shown as a frame range.
            default: where = QStringLiteral("frames %1-%2").arg(r.firstFrame).arg(r.lastFrame); break;
            }
            lines << QStringLiteral("    Region %1: %2, %3 bytes from file offset %4%5")
                         .arg(++k)
                         .arg(where)
                         .arg(r.size)
                         .arg(HexNumber(r.fileStartOffset))
                         .arg(r.download ? QString() : QStringLiteral(" (not sent)"));
        }
    }
    if (!any)
        lines << QStringLiteral("  (none)");
    return lines;
}

int ExitStatusOf(const DownloadResult &result, bool declined, bool lastDeclined, bool stopped)
{
    switch (result.outcome) {
    case DownloadOutcome::Done:
    case DownloadOutcome::AlreadyUpdated:
    case DownloadOutcome::Checked: return ExitDone;
    case DownloadOutcome::AlreadyRunning:
    case DownloadOutcome::Unconfirmed: return ExitFailed;
    case DownloadOutcome::FileMissing:
    case DownloadOutcome::FileRefused: return ExitFileProblem;
    case DownloadOutcome::Declined: return ExitCancelled;
    case DownloadOutcome::NoRemoteProfile: return ExitUsage;
    case DownloadOutcome::PortNotOpened:
    case DownloadOutcome::TransportUnavailable: return ExitPortNotOpened;
    case DownloadOutcome::Cancelled:
        // Without Esc or a "no", the transfer stopped because its source file went missing.
        return stopped || declined || result.cancelState == CancelState::Cancelled ? ExitCancelled : ExitFileProblem;
    case DownloadOutcome::Failed:
        if (stopped || result.cancelState == CancelState::Cancelled)
            return ExitCancelled;
        // A compatibility check refused: by the user's "no", or because the file (or its Node OS)
        // does not fit the node, which a box without choice said.
        if (result.status.ErrorCode == 10)
            return lastDeclined ? ExitCancelled : ExitFileProblem;
        return lastDeclined ? ExitCancelled : ExitFailed;
    }
    // Reached only for an outcome value none of the cases above names.
    return ExitFailed;
}

// Example: COM1 is bound to /dev/ttyUSB0, COM2 is unbound and COM3 is bound to a link to
// /dev/ttyACM0. Asking for /dev/ttyACM0 records 2 as the first free number and returns 3 on the
// canonical match. Asking for another device returns 2. When every number up to kMaxPort is bound
// and none matches, kMaxPort is shared with the device already bound there.
int ComNumberForDevice(const QString &path, const ComPortNumbering &numbering)
{
    const QString wanted = CanonicalDevicePath(path);
    int firstFree = 0;
    for (int n = 1; n <= ComPortNumbering::kMaxPort; ++n) {
        const QString known = numbering.devicePath(n);
        if (known.isEmpty()) {
            if (firstFree == 0)
                firstFree = n;
            continue;
        }
        if (CanonicalDevicePath(known) == wanted)
            return n;
    }
    return firstFree != 0 ? firstFree : ComPortNumbering::kMaxPort;
}

} // namespace orbix::cli
