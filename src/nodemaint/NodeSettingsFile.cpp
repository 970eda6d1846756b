/*
 * Reads and writes the node default settings file: a header byte, records that CNodeSetting reads
 * and writes, then a terminator byte. ParseNodeSettings turns bytes into the accepted records plus
 * a damage reason, and LoadNodeSettings adds file access, a kept ".bad" copy and an error log
 * line. SaveNodeSettings writes the serialized records through replaceFileWhole, and
 * FillNodeSettingValues looks up wanted parameters in records already loaded.
 */
#include "nodemaint/NodeSettingsFile.h"

#include "platform/ReportSink.h"
#include "settings/OwnFiles.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace orbix {

namespace {

// Our file is 242 bytes; anything this large is not ours and is read only this far.
constexpr qint64 kMostBytesRead = 1 << 20;

// Returns false when an older copy cannot be removed or the copy fails, so the log line can say no
// copy was kept.
bool keepDamagedCopy(const QString &path)
{
    const QString bad = path + QLatin1String(kDamagedFileSuffix);
    // QFile::copy refuses to overwrite: the newest damaged file is the one worth keeping.
    if (QFileInfo::exists(bad) && !QFile::remove(bad))
        return false;
    return QFile::copy(path, bad);
}

} // namespace

// Settings stay unset only for an empty file or a wrong header byte; otherwise the records read so
// far are returned, even when damage is also set.
NodeSettingsContents ParseNodeSettings(const QByteArray &bytes)
{
    NodeSettingsContents contents;
    NodeSettingsCursor file(bytes);
    if (file.atEnd()) {
        contents.damage = QStringLiteral("the file is empty");
        return contents;
    }
    if (file.u8() != kNodeSettingsHeader) {
        contents.damage = QStringLiteral("its first byte is not 0");
        return contents;
    }
    std::vector<CNodeSetting> settings;
    bool terminated = false;
    // Stops at the terminator without consuming it, so any bytes after it are ignored; records
    // ReadFromFile rejects are left out of the list.
    while (!file.atEnd()) {
        if (file.peek() == kNodeSettingsTerminator) {
            terminated = true;
            break;
        }
        CNodeSetting setting;
        if (setting.ReadFromFile(file))
            settings.push_back(setting);
    }
    contents.settings = std::move(settings);
    // A cut-off record is checked first because a file cut mid-record also lacks its end mark, and
    // the more exact reason is kept.
    if (file.cutOff())
        contents.damage = QStringLiteral("its last record is cut off");
    else if (!terminated)
        contents.damage = QStringLiteral("it ends without its end mark");
    return contents;
}

QByteArray SerializeNodeSettings(const std::vector<CNodeSetting> &settings)
{
    QByteArray file;
    file.append(char(kNodeSettingsHeader));
    for (const CNodeSetting &setting : settings)
        setting.WriteToFile(file);
    file.append(char(kNodeSettingsTerminator));
    return file;
}

bool NodeSettingsFileExists(const QString &path)
{
    return QFileInfo(path).isFile();
}

QString DamagedNodeSettingsLog(const QString &path, const QString &damage, bool copyKept)
{
    QString line = QStringLiteral("Node default settings file damaged (") + damage + QStringLiteral("): ") + path +
                   QStringLiteral(".  ");
    if (copyKept)
        line += QStringLiteral("A copy was kept as ") + path + QLatin1String(kDamagedFileSuffix) + QLatin1Char('.');
    else
        line += QStringLiteral("No copy of it could be kept.");
    return line;
}

// Missing or unopenable gives nullopt; a damaged file still gives its readable records, so damage
// shows only in the log and the kept copy.
std::optional<std::vector<CNodeSetting>> LoadNodeSettings(const QString &path, IReportSink *errorLog)
{
    // A folder of that name is no file of ours: it counts as missing, and a save reports it.
    if (!NodeSettingsFileExists(path))
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (errorLog)
            errorLog->addErrorLog(QStringLiteral("Node default settings file could not be read: ") + path +
                                  QStringLiteral(" (") + file.errorString() + QLatin1Char(')'));
        return std::nullopt;
    }
    const QByteArray bytes = file.read(kMostBytesRead);
    file.close();
    NodeSettingsContents contents = ParseNodeSettings(bytes);
    if (!contents.damage.isEmpty()) {
        // The copy is made before the log line so the line can say whether a copy exists.
        const bool kept = keepDamagedCopy(path);
        if (errorLog)
            errorLog->addErrorLog(DamagedNodeSettingsLog(path, contents.damage, kept));
    }
    return std::move(contents.settings);
}

bool SaveNodeSettings(const QString &path, const std::vector<CNodeSetting> &settings, QString *error)
{
    return replaceFileWhole(path, SerializeNodeSettings(settings), error);
}

void FillNodeSettingValues(const QString &path, std::vector<CNodeSetting> &wanted, IReportSink *errorLog)
{
    FillNodeSettingValues(LoadNodeSettings(path, errorLog), wanted);
}

void FillNodeSettingValues(const std::optional<std::vector<CNodeSetting>> &stored, std::vector<CNodeSetting> &wanted)
{
    if (!stored) {
        wanted.clear();
        return;
    }
    std::vector<CNodeSetting> filled;
    // Each wanted setting is a copy, so it takes the stored Value without changing the stored
    // records, and the order of wanted is kept.
    for (CNodeSetting setting : wanted) {
        // Searching from the back makes the last matching record win: with records for one
        // parameter holding 10 and then 20, the wanted setting gets 20.
        const auto found = std::find_if(stored->rbegin(), stored->rend(),
                                        [&](const CNodeSetting &s) { return s.SameParameter(setting); });
        if (found == stored->rend())
            continue;
        setting.Value = found->Value;
        filled.push_back(setting);
    }
    wanted = std::move(filled);
}

} // namespace orbix
