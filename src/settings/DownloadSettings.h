#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

namespace orbix {

class IReportSink;

// The user's settings, kept in "Download Settings.res" between runs.
struct DownloadSettings {
    // Node default options, in the order they are stored.
    enum NodeOption { SetRealTimeClock = 0, ResetStartupCommands = 1, SetBacklightModes = 2, SetDisplaySettings = 3 };
    // Values of a node default option.
    enum NodeOptionValue : std::uint8_t { OptionNo = 0, OptionPrompt = 1, OptionYes = 2 };

    std::int16_t portType = -1;          // PortType: -1 USB, 0 Serial, 1 Remote, 2 Lumen III USB Direct, 3 Modem
    std::int16_t usbTransceiverPort = 0; // COM number last found for the USB Transceiver, 0 = none
    std::int16_t comPort = 1;            // selected COM port 1..16
    std::int32_t baudRateOption = 2;     // -1 fastest available, else a baud-rate code
    std::int16_t bufferSize = 7;         // transfer buffer size code 0..8
    QString lastDesignFolder;            // ends with a separator after loading (unless empty)
    std::array<std::uint8_t, 4> nodeDefaultOptions{OptionPrompt, OptionNo, OptionNo, OptionNo};
    // The Set Real Time Clock option of the Lumen IV defaults. The record of "Download
    // Settings.res" has no place for it, so it is kept beside that file in "Node Default
    // Options.txt" (see saveDownloadSettings).
    std::uint8_t lumen4SetRealTimeClock = OptionPrompt;
    QString spareFolder;              // kept with a trailing separator; nothing reads it
    QString nodeOSFolder;             // kept without a trailing separator
    bool skipUnchangedPhases = false; // off after every load; downloads never use it
    std::int16_t modemPort = 0;       // COM number of the modem, 0 = none
    QString modemInitString;
    QString spareText; // nothing reads it

    bool operator==(const DownloadSettings &) const = default;
};

// The record as stored: a 16-bit word 0, then every field in order, little-endian, texts as a
// 16-bit length and Latin-1 characters.
QByteArray encodeDownloadSettings(const DownloadSettings &settings);

// The most bytes a record can take: every text at the longest its length word allows.
inline constexpr qint64 kMaxSettingsRecordBytes = 2 + 2 + 2 + 2 + 4 + 2 + 4 + 2 + 2 + 5 * (2 + 0xFFFF);

// The record read back from stored bytes, with the rules of loading applied (see
// loadDownloadSettings). Fields the bytes do not hold completely keep their defaults, and so
// do a text with control characters in it and every field after it (such bytes are not the
// record). whole tells whether the bytes are the record: every field there, every number one its
// setting can take, and no more bytes than a record can take (a longer record written before
// may leave its tail behind).
DownloadSettings decodeDownloadSettings(const QByteArray &bytes, bool *whole = nullptr);

// The settings of the file: the defaults when it is missing or cannot be read. After reading,
// a stored Remote transport becomes the USB Transceiver, the skip flag is off, the last Design
// folder and the spare folder end with a separator and the Node OS folder does not. Values
// that no setting can take (a damaged file) are replaced by their defaults.
// A file that exists but cannot be read whole is kept beside itself as "Download Settings.res.bad"
// before the next save can replace it, with a line in the error log (errorLogPath; the
// first form uses the error log in the same folder); the same line is added to notices, for the
// front end to tell the user.
DownloadSettings loadDownloadSettings(const QString &path, QStringList *notices = nullptr);
DownloadSettings loadDownloadSettings(const QString &path, const QString &errorLogPath, QStringList *notices = nullptr);

struct SettingsSaveResult {
    bool ok = true;
    int errorNumber = 0;
    QString errorDescription;
};

// Replaces the file with the record in one step: an interrupted or failed save leaves the
// previous file whole, and a shorter record leaves nothing of a longer one behind. The options
// the record has no place for go to "Node Default Options.txt" in the same folder, written the
// same way (only once one of them is other than its default, so the folder of a user who never
// changed them holds only the usual files). Loading reads them back from there; a missing or
// damaged line gives the default.
SettingsSaveResult saveDownloadSettings(const QString &path, const DownloadSettings &settings);

// Saves, and on failure adds the two lines that tell the user the settings will not be kept,
// and a line to the error log beside the file. The program goes on with the settings in memory
// either way.
bool saveDownloadSettings(const QString &path, const DownloadSettings &settings, IReportSink &sink);

// The message lines of a failed save.
QString settingsSaveFailureMessage(const SettingsSaveResult &result);
inline constexpr const char *kSettingsNotRetainedNote = "Note: Download settings will not be retained.";
inline constexpr const char *kNodeOptionsFileName = "Node Default Options.txt";

// The text of "Node Default Options.txt" for these settings, and the settings with what such a
// text holds put over them.
QByteArray encodeExtraNodeOptions(const DownloadSettings &settings);
void decodeExtraNodeOptions(const QByteArray &text, DownloadSettings &settings);

// Bit rate of a baud-rate code: 1 -> 9600, 2 -> 57600, 3 -> 115200, 4 -> 460800, 5 -> 921600,
// anything else 0.
int baudRateOfOption(int option);
// "Fastest Available" for -1, else the bit rate and " bps".
QString baudRateOptionLogText(int option);
// "No", "Prompt", "Yes", or "Unknown Setting (" value ")".
QString nodeOptionText(int value);

} // namespace orbix
