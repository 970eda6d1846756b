#pragma once

#include <QStringList>

#include <array>
#include <cstdint>

namespace orbix {

struct DownloadSettings;

// What one download runs with, fixed when it starts from the user's choices and settings and
// the port type. The settings themselves stay as they are.
struct WorkingParameters {
    std::int16_t portType = 0; // -1 USB Transceiver, 0 Serial Transceiver, 1 Remote, 2 Lumen III USB Direct, 3 Modem
    bool remote = false;       // the Remote Downloader option is chosen
    std::int16_t comPort = 1;
    std::int16_t targetNode = 1;
    std::int32_t baudRateOption = 2; // -1: fastest available
    std::int16_t bufferSize = 7;
    float modemPacing = 0.0f; // seconds between the chunks of one frame
    // Set Real Time Clock, Reset Startup Commands, Set Backlight Modes, Set Display Settings for
    // the node type downloaded (0 No, 1 Prompt, 2 Yes); all No for types without them.
    std::array<std::uint8_t, 4> nodeOptions{};
    bool forceFullDownload = false;
    // Never offered: every selected region is configured and sent.
    bool skipUnchangedRegions = false;

    bool operator==(const WorkingParameters &) const = default;
};

// The working parameters of a download to targetNode through comPort, for a file of nodeType.
// The Lumen III's own USB port always runs at the fastest rate with buffer 8; a modem runs at
// 9,600 bit/s only when that is the setting (else 57,600), with at most buffer 6 at 9,600 and a
// pause of 2^buffer / 768 seconds between chunks.
WorkingParameters WorkingParametersFor(int portType, bool remote, int comPort, int targetNode, bool forceFullDownload,
                                       int nodeType, const DownloadSettings &settings);

// The node default options a download of nodeType runs with (Set Real Time Clock, Reset Startup
// Commands, Set Backlight Modes, Set Display Settings): a Lumen III takes the four options of the
// settings, a Lumen IV only its own clock option, other node types none. A value of 3 or more
// counts as No.
std::array<std::uint8_t, 4> WorkingNodeOptionValues(const DownloadSettings &settings, int nodeType);

// The lines that record the user's options in the log, each written as it stands.
QStringList UserOptionsLines(const WorkingParameters &parameters, int nodeType);

} // namespace orbix
