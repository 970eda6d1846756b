#pragma once

#include "nodemaint/CNodeSetting.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace orbix {

class IReportSink;

// "Node Default Settings.res": a header byte 0, CNodeSetting records, a terminator byte 255.

inline constexpr std::uint8_t kNodeSettingsHeader = 0;
inline constexpr std::uint8_t kNodeSettingsTerminator = 255;
// A damaged file is kept beside the real one under this name, so nothing in it is lost when
// the next save replaces it.
inline constexpr const char *kDamagedFileSuffix = ".bad";

// What the bytes of a node settings file hold.
struct NodeSettingsContents {
    // The accepted records in file order; nothing when the file cannot be read at all (empty,
    // or a header byte other than 0).
    std::optional<std::vector<CNodeSetting>> settings;
    // Why the file is not one this program wrote whole; empty when it is.
    QString damage;
};

NodeSettingsContents ParseNodeSettings(const QByteArray &bytes);
QByteArray SerializeNodeSettings(const std::vector<CNodeSetting> &settings);

bool NodeSettingsFileExists(const QString &path);

// The accepted records of the file, or nothing when it is missing or unreadable. A damaged file
// gives what can be read of it; a copy of it is kept as path + ".bad" and a line goes to the
// error log (when a sink is given).
std::optional<std::vector<CNodeSetting>> LoadNodeSettings(const QString &path, IReportSink *errorLog = nullptr);

// Replaces the file with the settings in one step: an interrupted or failed save leaves the
// previous file whole. False (and the reason in error) when it could not be written.
bool SaveNodeSettings(const QString &path, const std::vector<CNodeSetting> &settings, QString *error = nullptr);

// Gives every wanted parameter the value the file holds for it, and drops the ones the file
// does not hold; a file that cannot be read leaves nothing wanted. When the file holds a
// parameter more than once, its last record counts, as it does in the dialog.
void FillNodeSettingValues(const QString &path, std::vector<CNodeSetting> &wanted, IReportSink *errorLog = nullptr);
// The same from records already read (LoadNodeSettings); nothing read leaves nothing wanted.
void FillNodeSettingValues(const std::optional<std::vector<CNodeSetting>> &stored, std::vector<CNodeSetting> &wanted);

// The error log line for a damaged node settings file.
QString DamagedNodeSettingsLog(const QString &path, const QString &damage, bool copyKept);

} // namespace orbix
