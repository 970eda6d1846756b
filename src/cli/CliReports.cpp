#include "cli/CliReports.h"

#include "comms/OrbixMessage.h"
#include "engine/CancelState.h"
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
    const QString c = QFileInfo(path).canonicalFilePath();
    return c.isEmpty() ? QFileInfo(path).absoluteFilePath() : c;
}

QStringList PortLines(const QList<NumberedPort> &ports, const DownloadSettings &settings)
{
    QStringList lines;
    for (const NumberedPort &p : ports) {
        int type = PortSerialTransceiver;
        if (p.isUsbDevice(kUsbTransceiverUsbId))
            type = PortUsbTransceiver;
        else if (p.isUsbDevice(kDirectNodeUsbId))
            type = PortDirectUsb;
        else if (settings.modemPort == p.number)
            type = PortModem;
        QString line = QStringLiteral("COM%1").arg(p.number).leftJustified(7) + PortLabel(type, p.number);
        line = line.leftJustified(52) + QDir::toNativeSeparators(p.path);
        if (!p.present)
            line += QStringLiteral("  (not plugged in)");
        lines << line;
    }
    return lines;
}

QStringList PhaseLines(const PhaseTable &phases, const QString &selectedPath)
{
    QStringList lines;
    lines << QStringLiteral("Phases:");
    bool any = false;
    for (int i = 0; i < PhaseCount; ++i) {
        const DownloadPhase &phase = phases.phases[std::size_t(i)];
        if (!phase.inUse)
            continue;
        any = true;
        const int count = int(phase.regions.size());
        QString when = phase.selected ? QStringLiteral("to download") : QStringLiteral("not downloaded");
        if (i == NodeOSPhase && phase.sourceFile != selectedPath)
            when = QStringLiteral("sent with a Full Download (--full) or when the node needs it");
        lines << QStringLiteral("  Phase %1%2: %3, %4 region%5, %6")
                     .arg(i)
                     .arg(i == NodeOSPhase ? QStringLiteral(" (Node OS)") : QString())
                     .arg(QDir::toNativeSeparators(phase.sourceFile))
                     .arg(count)
                     .arg(count == 1 ? QString() : QStringLiteral("s"))
                     .arg(when);
        int k = 0;
        for (const CDownloadRegion &r : phase.regions) {
            QString where;
            switch (r.placementType) {
            case PlacementRegion:
                where = QStringLiteral("phase %1 region %2").arg(r.phaseNumber).arg(r.regionNumber);
                break;
            case PlacementAddress: where = QStringLiteral("address ") + HexNumber(r.address); break;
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
    case DownloadOutcome::AlreadyUpdated: return ExitDone;
    case DownloadOutcome::AlreadyRunning:
    case DownloadOutcome::Unconfirmed: return ExitFailed;
    case DownloadOutcome::FileMissing:
    case DownloadOutcome::FileRefused: return ExitFileProblem;
    case DownloadOutcome::Declined: return ExitCancelled;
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
    return ExitFailed;
}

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
