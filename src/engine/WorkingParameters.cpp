/*
 * Derives the fixed parameters of one download from the user's choices, the port type and the
 * saved settings, and turns a finished set into log lines. WorkingParametersFor sets the baud rate
 * option, buffer size and modem pacing by port type. It then fills the node options through
 * WorkingNodeOptionValues. UserOptionsLines only reads a result and changes nothing.
 */
#include "engine/WorkingParameters.h"

#include "files/NodeTypes.h"
#include "settings/DownloadSettings.h"
#include "transports/PortSelection.h"

#include <algorithm>
#include <cmath>

namespace orbix {

namespace {

// An option the settings cannot mean (3 or more) counts as "No".
std::uint8_t usableOption(std::uint8_t value)
{
    // For example, a stored 4 becomes 0 (No), while 0, 1 and 2 pass through unchanged.
    return value >= 3 ? 0 : value;
}

QString flagWord(bool on)
{
    return on ? QStringLiteral("True") : QStringLiteral("False");
}

} // namespace

WorkingParameters WorkingParametersFor(int portType, bool remote, int comPort, int targetNode, bool forceFullDownload,
                                       int nodeType, const DownloadSettings &settings)
{
    WorkingParameters p;
    // Choosing Remote overrides the given port type, so the switch below and the Transceiver log
    // line both see PortRemote.
    p.portType = std::int16_t(remote ? PortRemote : portType);
    p.remote = remote;
    p.comPort = std::int16_t(comPort);
    p.targetNode = std::int16_t(targetNode);
    p.forceFullDownload = forceFullDownload;
    p.skipUnchangedRegions = false;

    switch (p.portType) {
    case PortDirectUsb:
        p.baudRateOption = -1;
        p.bufferSize = 8;
        break;
    case PortModem:
        // On a modem, any baud rate setting other than 1 becomes 2.
        p.baudRateOption = settings.baudRateOption == 1 ? 1 : 2;
        p.bufferSize = settings.bufferSize;
        if (p.baudRateOption == 1)
            p.bufferSize = std::min<std::int16_t>(p.bufferSize, 6);
        // Pacing uses the final buffer size: buffer 6 gives 64/768 ≈ 0.083 s, and buffer 7 gives
        // 128/768 ≈ 0.167 s.
        p.modemPacing = float(std::pow(2.0, p.bufferSize) / 768.0);
        break;
    default:
        // Every other port type, remote included, takes both settings unchanged, and modemPacing
        // stays 0.
        p.baudRateOption = settings.baudRateOption;
        p.bufferSize = settings.bufferSize;
        break;
    }

    p.nodeOptions = WorkingNodeOptionValues(settings, nodeType);
    return p;
}

std::array<std::uint8_t, 4> WorkingNodeOptionValues(const DownloadSettings &settings, int nodeType)
{
    std::array<std::uint8_t, 4> options{};
    if (nodeType == NodeTypeLumenIII) {
        // The options are copied index by index, so the settings' order must match the order of
        // nodeOptions.
        for (std::size_t i = 0; i < options.size(); ++i)
            options[i] = usableOption(settings.nodeDefaultOptions[i]);
    } else if (nodeType == NodeTypeLumenIV) {
        // Only the clock slot is filled; the other three stay 0 (No).
        options[DownloadSettings::SetRealTimeClock] = usableOption(settings.lumen4SetRealTimeClock);
    }
    return options;
}

QStringList UserOptionsLines(const WorkingParameters &p, int nodeType)
{
    QStringList lines;
    lines << QStringLiteral("User Options: ");
    lines << QStringLiteral("  Remote: ") + flagWord(p.remote);
    const QString port = QString::number(p.comPort);
    switch (p.portType) {
    case PortUsbTransceiver: lines << QStringLiteral("  Transceiver: USB, Virtual ") + port; break;
    case PortSerialTransceiver: lines << QStringLiteral("  Transceiver: Serial Port ") + port; break;
    case PortDirectUsb: lines << QStringLiteral("  Transceiver: Lumen III USB Direct ") + port; break;
    case PortModem: lines << QStringLiteral("  Transceiver: Modem ") + port; break;
    default: break; // the Remote Downloader has no local transceiver
    }
    lines << QStringLiteral("  Baud Rate: ") + baudRateOptionLogText(p.baudRateOption);
    lines << QStringLiteral("  Buffer Size: ") + QString::number(p.bufferSize);
    lines << QStringLiteral("  Force Full Download: ") + flagWord(p.forceFullDownload);
    lines << QStringLiteral("  Skip Unchanged Regions: ") + flagWord(p.skipUnchangedRegions);
    // Other node types get no option lines at all, though their nodeOptions are all 0.
    if (nodeType == NodeTypeLumenIII || nodeType == NodeTypeLumenIV) {
        lines << QStringLiteral("  Set Real Time Clock: ") + nodeOptionText(p.nodeOptions[0]);
        lines << QStringLiteral("  Reset Startup Commands: ") + nodeOptionText(p.nodeOptions[1]);
        lines << QStringLiteral("  Set Backlight Modes: ") + nodeOptionText(p.nodeOptions[2]);
        lines << QStringLiteral("  Set Display Settings: ") + nodeOptionText(p.nodeOptions[3]);
    }
    return lines;
}

} // namespace orbix
