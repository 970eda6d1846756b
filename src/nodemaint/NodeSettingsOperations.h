#pragma once

#include "engine/BootloaderCmd.h"
#include "nodemaint/CNodeSetting.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <array>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace orbix {

class DownloadSession;
struct DownloadSettings;
struct NetworkStatus;

// The computer's date and time as the clock operation reads it. Tests start it wherever they
// need (a second just before a minute ends, another year); empty means the real clock.
using DateTimeSource = std::function<QDateTime()>;

// What one download does about the node settings, one option per operation: 0 No, 1 Prompt
// (ask first), 2 Yes (without asking); any other value counts as No.
struct NodeSettingsOptions {
    std::uint8_t SetRealTimeClock = 0;
    std::uint8_t ResetStartupCommands = 0;
    std::uint8_t SetBacklightModes = 0;
    std::uint8_t SetDisplaySettings = 0;

    bool operator==(const NodeSettingsOptions &) const = default;
};

// The options of a download's working parameters (Set Real Time Clock, Reset Startup Commands,
// Set Backlight Modes, Set Display Settings, in that order).
NodeSettingsOptions NodeSettingsOptionsOf(const std::array<std::uint8_t, 4> &workingOptions);
// The options of the node type being downloaded, fixed when the download starts (the rule of
// the working parameters).
NodeSettingsOptions WorkingNodeOptions(const DownloadSettings &settings, int nodeType);

// The date and time as the clock message shows them: the locale's short date, a blank and its
// long time without the time zone (the clock is set in local time, so a zone would mislead).
QString GeneralDateTimeText(const QDateTime &when, const QLocale &locale = QLocale());

// The node settings a download also applies while the node's bootloader is in charge: the
// real-time clock, the Startup Command Sets, and the backlight and display parameters in the
// node's non-volatile memory. Each operation asks, reports and logs for itself; none of them
// stops the download when it fails. Errors of the message layer (a port gone) pass through.
class NodeSettingsOperations {
public:
    // nodeDefaultsFile: "Node Default Settings.res", where the parameter values are kept.
    NodeSettingsOperations(DownloadSession &session, NodeSettingsOptions options, QString nodeDefaultsFile,
                           DateTimeSource now = {});

    const NodeSettingsOptions &options() const { return m_options; }

    // Runs the operations of the node type (the record's NodeType), in order, each as its
    // option says; a result sentence is shown in an information box.
    void ApplyNodeSettings(NetworkStatus &status);

    // The operations. Each first checks the bootloader's protocol revision against the minimum
    // (and names the minimum version when the bootloader is older than that), asks the question
    // when it is not empty, and returns either nothing or a sentence for a message box.
    QString SetNodeRealTimeClock(const NetworkStatus &status, std::uint16_t minimumVersion,
                                 std::uint8_t minimumRevision, const QString &question);
    QString ResetStartupCommandSets(const NetworkStatus &status, std::uint16_t minimumVersion,
                                    std::uint8_t minimumRevision, const QString &question);
    QString InitBacklightModeSettings(const NetworkStatus &status, std::uint16_t minimumVersion,
                                      std::uint8_t minimumRevision, const QString &question);
    QString InitDisplaySettings(const NetworkStatus &status, std::uint16_t minimumVersion, std::uint8_t minimumRevision,
                                const QString &question);

    // Gives the parameters the values of the node default settings file (dropping those it
    // does not hold; all of them when it cannot be read) and writes them, in list order, until
    // one fails. The last status word; 0 when nothing was left to write (the list is then
    // empty). The file is read once for all the operations of a download, so a damaged file
    // is reported once.
    BootloaderStatus WriteNodeSettings(std::vector<CNodeSetting> &settings);

private:
    struct InitTexts;
    QString initParameters(const NetworkStatus &status, std::uint16_t minimumVersion, std::uint8_t minimumRevision,
                           const QString &question, const InitTexts &texts, int firstAddress, int lastAddress);
    bool passesGate(const NetworkStatus &status, std::uint16_t minimumVersion, std::uint8_t minimumRevision,
                    const QString &versionText, const QString &noSupportText);
    bool userAgrees(const QString &question, const QString &title, const QString &cancelLog);
    BootloaderStatus exchange(int command, int subField, int data, int replyCommand, int replySubField,
                              std::int32_t &replyData);
    const std::optional<std::vector<CNodeSetting>> &storedSettings();
    QDateTime readClockAwayFromMinuteEnd();
    void message(const QString &text);
    void log(const QString &text);

    DownloadSession &m_session;
    NodeSettingsOptions m_options;
    QString m_file;
    DateTimeSource m_now;
    bool m_fileRead = false;
    std::optional<std::vector<CNodeSetting>> m_stored; // what the file held when it was read
};

// Makes the session apply the node settings when its regions are configured: the working
// options are taken now (the start of the download) from the session's settings and the node
// type of its file. They are applied once per download, however often the configuration is
// retried: the node keeps what it was given, and the user is asked each question once.
void InstallNodeSettings(DownloadSession &session, const QString &nodeDefaultsFile, DateTimeSource now = {});
// The same with options already fixed (the download run's working parameters).
void InstallNodeSettings(DownloadSession &session, NodeSettingsOptions options, const QString &nodeDefaultsFile,
                         DateTimeSource now = {});
// What a front end hands the download run (DownloadRunEnvironment::installNodeSettings): the node
// settings from this defaults file, with the options of each download's working parameters, on
// the run's clock (empty: the system clock).
std::function<void(DownloadSession &, const std::array<std::uint8_t, 4> &, const DateTimeSource &)>
NodeSettingsInstaller(const QString &nodeDefaultsFile);

} // namespace orbix
