/*
 * Checks Node OS entries against the files on disk. ValidateEntry resets the entry's flags and
 * skips types that have no Node OS of their own. Otherwise it asks LocateOSFileCandidates for
 * matching files in the entry's folder and the fallback folders. CheckCandidate reads each
 * candidate with ReadOSFile and fills the entry from what it reports. The entry passed in ends up
 * holding the first usable candidate or, failing that, the first refused one together with its
 * message. MatchesFilePattern turns '*' and '?' wildcards into an anchored, case-insensitive
 * regular expression.
 */
#include "files/NodeOSValidate.h"

#include "files/NodeOSMessages.h"
#include "files/NodeTypes.h"
#include "files/OSFileReader.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace orbix {

namespace {

QString withSeparator(const QString &folder)
{
    // Adds a '/' only when it is missing; callers clean the path first where that matters.
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

QString typeNameFor(const NodeTypeTable &types, int code)
{
    // Gives an empty name for codes outside the type table, which makes NotValidOSFile drop its
    // "for ... nodes" clause.
    return code >= 0 && code <= types.upperCode() ? types.name(code) : QString();
}

} // namespace

bool MatchesFilePattern(const QString &name, const QString &pattern)
{
    QString expression;
    // Other characters are escaped. For example, "OS4*.bin" becomes "OS4.*\.bin", which matches
    // "os4_v210.BIN" but not "os4.bin.bak", because the pattern is anchored at both ends.
    for (QChar c : pattern) {
        if (c == QLatin1Char('*'))
            expression += QStringLiteral(".*");
        else if (c == QLatin1Char('?'))
            expression += QLatin1Char('.');
        else
            expression += QRegularExpression::escape(QString(c));
    }
    const QRegularExpression re(QRegularExpression::anchoredPattern(expression),
                                QRegularExpression::CaseInsensitiveOption);
    return re.match(name).hasMatch();
}

bool MeetsMinimumOSVersion(int nodeType, int major, int minor)
{
    // Only types 4 and 9 have a floor; every other type accepts any version.
    return (nodeType != 4 && nodeType != 9) || VersionAtLeast(major, minor, 2, 0);
}

QStringList LocateOSFileCandidates(const NodeOSEntry &entry, const OSSearch &search)
{
    // Folders are searched in order: the entry's own, then the fallback folders. Duplicates after
    // cleaning are searched once.
    QStringList folders;
    if (!entry.folder.isEmpty())
        folders << entry.folder;
    folders << search.fallbackFolders;

    QStringList patterns;
    if (!entry.fileName.isEmpty())
        patterns << entry.fileName;
    // The stem is the file name up to its first dot. For example, "NodeA_210.bin" adds the pattern
    // "NodeA_210*.bin". An empty file name gives "*.bin", which the loop skips.
    const QString stem = entry.fileName.section(QLatin1Char('.'), 0, 0);
    patterns << stem + QStringLiteral("*.bin") << OSFilePrefix(entry.nodeType, false) + QStringLiteral("*.bin");

    QStringList found;
    QStringList searched;
    for (const QString &f : folders) {
        const QString folder = withSeparator(QDir::cleanPath(f));
        // Empty folder entries, repeats and folders that do not exist are passed over.
        if (f.isEmpty() || searched.contains(folder) || !QFileInfo(folder).isDir())
            continue;
        searched << folder;
        const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
        // The order of the result is folder first, then pattern, then name order, so the entry's
        // own file comes ahead of any substitute in the same folder.
        for (const QString &pattern : patterns) {
            if (pattern == QStringLiteral("*.bin"))
                continue; // would take any binary at all
            for (const QString &name : names) {
                if (MatchesFilePattern(name, pattern) && !found.contains(folder + name))
                    found << folder + name;
            }
        }
    }
    return found;
}

namespace {

// One candidate file checked for the entry; message empty when it is usable.
bool CheckCandidate(NodeOSEntry &entry, const QString &path, const OSSearch &search, QString &message,
                    int &fileNodeType)
{
    const QFileInfo info(path);
    // The entry is pointed at the candidate before the read, so even a refused entry names the
    // file that was refused.
    entry.folder = withSeparator(info.absolutePath());
    entry.fileName = info.fileName();
    entry.opened = false;
    entry.versionAccepted = true;
    fileNodeType = 254;

    const QString name = typeNameFor(search.types, entry.nodeType);
    const OSFileFacts facts = ReadOSFile(path);
    // Access denied leaves opened false; every other status counts as opened.
    if (facts.status == OSFileFacts::AccessDenied) {
        message = ostext::AccessDenied(path);
        return false;
    }
    entry.opened = true;
    const QString explanation = ostext::RejectionExplanation(search.types.name(entry.nodeType));
    switch (facts.status) {
    case OSFileFacts::Ok: break;
    case OSFileFacts::UnsupportedPlacement: message = ostext::UnsupportedPlacement(path) + explanation; return false;
    case OSFileFacts::ReadError: message = ostext::UnknownOpenError(entry.fileName) + explanation; return false;
    default: message = ostext::NotValidOSFile(path, name) + explanation; return false;
    }

    fileNodeType = facts.nodeType;
    // A file that names its type either assigns it to an unassigned entry or must share the
    // entry's OS family. 254 means the file does not say.
    if (facts.nodeType != 254) {
        if (!entry.inUse())
            entry.nodeType = facts.nodeType;
        else if (OSFamily(entry.nodeType) != OSFamily(facts.nodeType)) {
            message = ostext::NotValidOSFile(path, name) + explanation;
            return false;
        }
    }
    // The version fields are stored before the floor check, so an entry refused for its age still
    // shows the file's version.
    entry.osMajor = facts.major;
    entry.osMinor = facts.minor;
    entry.osBeta = facts.beta;
    entry.currentFormat = facts.currentFormat;
    for (int i = 0; i < 3; ++i)
        entry.minCompiler[i] = facts.minCompiler[i];

    if (!MeetsMinimumOSVersion(entry.nodeType, facts.major, facts.minor)) {
        entry.versionAccepted = false;
        message = ostext::MinimumVersion(search.types.name(entry.nodeType));
        return false;
    }
    message.clear();
    return true;
}

} // namespace

bool ValidateEntry(NodeOSEntry &entry, const OSSearch &search, QString *message, int *fileNodeType)
{
    QString text;
    int fileType = 254;
    entry.valid = false;
    entry.opened = false;
    entry.required = true;
    entry.versionAccepted = true;
    // A type without a Node OS of its own is not required; its file reference is cleared and the
    // entry is reported as not valid.
    if (entry.inUse() && !search.types.hasOwnNodeOS(entry.nodeType)) {
        entry.required = false;
        entry.fileName.clear();
        entry.folder.clear();
    } else {
        QStringList candidates = LocateOSFileCandidates(entry, search);
        // Without substitutes, only the first candidate counts, and only if it is the entry's own
        // file. That file is listed first whenever it exists, so any other first hit means the
        // chosen file is absent.
        if (!search.allowSubstitute && !candidates.isEmpty()) {
            const QString own = withSeparator(QDir::cleanPath(entry.folder)) + entry.fileName;
            candidates =
                candidates.first().compare(own, Qt::CaseInsensitive) == 0 ? candidates.mid(0, 1) : QStringList();
        }
        if (candidates.isEmpty()) {
            // With no name there was never a file to look for, so the user is sent to choose one;
            // otherwise the named path was not found.
            text = entry.fileName.isEmpty() ? ostext::NoOSFileSelected(search.types.name(entry.nodeType))
                                            : ostext::RequiredFileNotFound(entry.path());
        } else {
            // The first usable file wins; when none is, the entry keeps the first one found and
            // the user hears why that one was refused.
            const NodeOSEntry original = entry;
            NodeOSEntry first;
            QString firstMessage;
            int firstType = 254;
            for (int i = 0; i < candidates.size(); ++i) {
                NodeOSEntry trial = original;
                QString why;
                int type = 254;
                // Each trial starts from the original entry, so fields filled by a refused
                // candidate do not leak into the next trial.
                if (CheckCandidate(trial, candidates[i], search, why, type)) {
                    entry = trial;
                    entry.valid = true;
                    fileType = type;
                    text.clear();
                    break;
                }
                if (i == 0) {
                    first = trial;
                    firstMessage = why;
                    firstType = type;
                }
                // No candidate was usable, so the entry and message of the first one are restored.
                if (i == candidates.size() - 1) {
                    entry = first;
                    text = firstMessage;
                    fileType = firstType;
                }
            }
        }
    }
    // Both outputs are optional; the entry's valid flag is the result either way.
    if (message)
        *message = text;
    if (fileNodeType)
        *fileNodeType = fileType;
    return entry.valid;
}

} // namespace orbix
