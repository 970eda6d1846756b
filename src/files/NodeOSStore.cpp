/*
 * Keeps, for each node type code, the entry naming its Node OS file, together with the node type
 * names and flags, and moves them between memory and the store file in the data folder. load
 * rebuilds the table from the file and validates every entry through ValidateEntry. If the file
 * was damaged, load keeps it aside before writing, and it rewrites the file only when the
 * serialized bytes differ from what it read. save and addOSFile write through replaceStoreFile,
 * which refuses a read-only file. Entries are indexed by node type code, and growTo extends the
 * entries and the type table together. Lookups go through mapped, which replaces NoNodeType with
 * the selected node type and then takes the OS family.
 */
#include "files/NodeOSStore.h"

#include "files/NodeOSMessages.h"
#include "files/NodeOSValidate.h"
#include "files/StoreFile.h"
#include "log/LogFiles.h"
#include "platform/UserPrompts.h"
#include "settings/AppDataFolder.h"
#include "settings/OwnFiles.h"

#include "buildconfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace orbix {

namespace {

// Normalises a folder to its cleaned form with one trailing '/' so that folders can be compared as
// strings. An empty folder stays empty, so "no folder" survives. For example, "C:/Designs/./os"
// becomes "C:/Designs/os/".
QString folderWithSeparator(const QString &folder)
{
    if (folder.isEmpty())
        return folder;
    const QString clean = QDir::cleanPath(folder);
    return clean.endsWith(QLatin1Char('/')) ? clean : clean + QLatin1Char('/');
}

bool sameFolder(const QString &a, const QString &b)
{
    // The comparison is exact, case included, after both sides are normalised, so "a/b" and "a/b/"
    // count as the same folder.
    return folderWithSeparator(a) == folderWithSeparator(b);
}

} // namespace

NodeOSStore::NodeOSStore(IUserPrompts &prompts, NodeOSStoreConfig config)
    : m_prompts(prompts), m_config(std::move(config))
{
    // An empty banner in the config means this build's own banner is written into the store file.
    if (m_config.banner.isEmpty())
        m_config.banner = VersionBanner(QStringLiteral(ORBIX_VERSION_COMMENTS));
    // Seeds one default entry for each built-in code. load replaces these with empty entries
    // before reading the file.
    for (int code = 0; code <= BuiltInUpperNodeType; ++code)
        m_entries.push_back(newEntry(code));
}

QString NodeOSStore::VersionBanner(const QString &versionComments)
{
    // Adjacent string literals from the build configuration macros are joined at compile time into
    // "product version".
    QString banner = QStringLiteral(ORBIX_PRODUCT_NAME " " ORBIX_VERSION_TEXT);
    if (IsBetaBuild(versionComments))
        banner += QLatin1Char(' ') + versionComments;
    return banner;
}

QString NodeOSStore::storePath() const
{
    return QDir(m_config.dataFolder).filePath(FileName);
}

QString NodeOSStore::errorLogPath() const
{
    return QDir(m_config.dataFolder).filePath(QLatin1String(kErrorLogFileName));
}

bool NodeOSStore::storeReadOnly() const
{
    return isReadOnlyFile(storePath());
}

NodeOSEntry NodeOSStore::newEntry(int code) const
{
    // The entry starts with every check flag false; only validateEntry sets valid, opened and the
    // version fields.
    NodeOSEntry e;
    e.nodeType = code;
    // The default file name for the code comes from OSFilePrefix with its second argument true.
    // The folder is the current default design folder, normalised.
    e.fileName = OSFilePrefix(code, true);
    e.folder = folderWithSeparator(m_config.defaultDesignFolder);
    return e;
}

void NodeOSStore::growTo(int code)
{
    // Appends unassigned entries (nodeType 254) until the index code exists, then grows the type
    // table to match. A code already in range leaves both unchanged.
    while (upperCode() < code)
        m_entries.push_back(NodeOSEntry{}); // unassigned
    m_types.growTo(code);
}

int NodeOSStore::mapped(int code) const
{
    // The result is the OS family, so several node types can share one entry. NoNodeType is first
    // replaced by the selected node type.
    return OSFamily(code == NoNodeType ? m_selectedNodeType : code);
}

OSSearch NodeOSStore::search(bool allowSubstitute) const
{
    // After the entry's own folder, the search looks in the current default design folder and then
    // in the one known at start.
    return OSSearch{m_types, {m_config.defaultDesignFolder, m_config.startDesignFolder}, allowSubstitute};
}

bool NodeOSStore::entryInUse(int code) const
{
    // The range check comes first because entry() uses at(), which throws for a code outside the
    // table.
    return code >= 0 && code <= upperCode() && entry(code).inUse();
}

const NodeOSEntry *NodeOSStore::osEntryFor(int code) const
{
    const int c = mapped(code);
    // nullptr when the family code lies outside the entries, for example after the type table was
    // grown further than the entries.
    return c >= 0 && c <= upperCode() ? &entry(c) : nullptr;
}

bool NodeOSStore::osUsableFor(int code) const
{
    const NodeOSEntry *e = osEntryFor(code);
    // The version floor is checked against the node type itself, not its family, because
    // MeetsMinimumOSVersion singles out types 4 and 9.
    const int type = code == NoNodeType ? m_selectedNodeType : code;
    return e && e->valid && MeetsMinimumOSVersion(type, e->osMajor, e->osMinor);
}

QString NodeOSStore::osFileNameForDisplay(int code) const
{
    const NodeOSEntry *e = osEntryFor(code);
    if (!e || !e->valid)
        return QStringLiteral("(unknown OS file)");
    // The name shown always ends in .bin. Everything after the first dot is replaced, so
    // "OS_A.v2.dat" shows as "OS_A.bin", and a name without a dot gets ".bin" appended.
    const qsizetype dot = e->fileName.indexOf(QLatin1Char('.'));
    return (dot < 0 ? e->fileName + QLatin1Char('.') : e->fileName.left(dot + 1)) + QStringLiteral("bin");
}

QString NodeOSStore::osVersionText(int code) const
{
    const NodeOSEntry *e = osEntryFor(code);
    return e && e->valid ? VersionText(e->osMajor, e->osMinor) : QStringLiteral("?.??");
}

int NodeOSStore::osVersionMajor(int code) const
{
    const NodeOSEntry *e = osEntryFor(code);
    return e && e->valid ? e->osMajor : 0;
}

int NodeOSStore::osVersionMinor(int code) const
{
    const NodeOSEntry *e = osEntryFor(code);
    return e && e->valid ? e->osMinor : 0;
}

int NodeOSStore::osVersionBeta(int code) const
{
    const NodeOSEntry *e = osEntryFor(code);
    return e && e->valid ? e->osBeta : 0;
}

int NodeOSStore::minCompilerVersion(int code, int index) const
{
    const NodeOSEntry *e = osEntryFor(code);
    // An index outside 0..2 gives 0, as an invalid entry does; 0 is also what early-format files
    // report.
    return e && e->valid && index >= 0 && index < 3 ? e->minCompiler[index] : 0;
}

bool NodeOSStore::validateEntry(NodeOSEntry &e, QString *message, int *fileNodeType) const
{
    // Always allows a substitute file. The search looks in the store's fallback folders after the
    // entry's own folder.
    return ValidateEntry(e, search(true), message, fileNodeType);
}

QString NodeOSStore::recheckOSEntryFor(int code)
{
    // type is the node type itself, used for the minimum-version message. c is the family entry
    // that is checked and updated in place.
    const int type = code == NoNodeType ? m_selectedNodeType : code;
    const int c = mapped(code);
    // An empty string means nothing to report; that is also the result when no entry exists for
    // the family.
    if (c < 0 || c > upperCode())
        return {};
    QString message;
    NodeOSEntry &e = entry(c);
    // A file can be valid for its family and still be too old for this particular type. In that
    // case the version message replaces the empty one.
    if (validateEntry(e, &message) && !MeetsMinimumOSVersion(type, e.osMajor, e.osMinor))
        message = ostext::MinimumVersion(m_types.name(type));
    return message;
}

bool NodeOSStore::load()
{
    // Starts from the built-in type table and empty entries, so anything the file does not supply
    // keeps its built-in value.
    m_types = NodeTypeTable();
    m_entries.clear();
    // Every built-in code starts with no file: only a file named by the store file, or found by
    // validation, counts as the type's Node OS, so a type never given one is not "missing".
    for (int code = 0; code <= BuiltInUpperNodeType; ++code) {
        NodeOSEntry e;
        e.nodeType = code;
        m_entries.push_back(e);
    }

    m_notices.clear();
    bool changed = false;
    bool read = false;                // the whole file
    bool filesRead = false;           // its first section: the files the user chose
    QString damage;                   // why the file could not be read whole, for the error log
    std::optional<QByteArray> stored; // the file's bytes, when it could be read
    const QString path = storePath();
    QFile file(path);
    // A store that does not exist is not an error. Nothing is read, read stays false and damage
    // stays empty, so the table is written afresh below.
    if (file.exists() && !file.open(QIODevice::ReadOnly)) {
        damage = QStringLiteral("The Node OS store \"") + path + QStringLiteral("\" could not be read (") +
                 file.errorString() + QStringLiteral("); the built-in Node OS table is used.");
    } else if (file.isOpen()) {
        // A store file of ours is a few kilobytes; one larger than this is not read whole.
        constexpr qint64 largest = 1 << 20;
        // Reading one byte more than the limit lets a file larger than the limit be told apart
        // from one exactly at it.
        stored = file.read(largest + 1);
        file.close();
        const StoreFileRead readBack = ReadStoreFile(*stored);
        const StoreFileData &data = readBack.data;
        // A banner from that early beta makes the whole file unusable: read stays false, and the
        // file must be kept aside before it is replaced.
        if (IsUnreadableStoreBanner(data.banner)) {
            damage = QStringLiteral("The Node OS store \"") + path +
                     QStringLiteral("\" was written by an early beta of version 6.0.0 and cannot be read; the "
                                    "built-in Node OS table is used.");
        } else {
            read = readBack.whole;
            QStringList lost;
            // upperOf turns a section's length into its highest code; for example, 12 items give
            // code 11.
            const auto upperOf = [](std::size_t n) { return int(n) - 1; };
            if (data.files.empty()) {
                lost << QStringLiteral("the Node OS files");
            } else {
                filesRead = true;
                // A section whose length differs from the table counts as a change, so the store
                // is rewritten at the table's size.
                changed = changed || upperOf(data.files.size()) != upperCode();
                growTo(upperOf(data.files.size()));
                for (std::size_t code = 0; code < data.files.size(); ++code) {
                    const StoreFileData::Files &f = data.files[code];
                    NodeOSEntry &e = m_entries[code];
                    // Empty fields leave the entry as it is. serialized writes an empty folder for
                    // the start design folder, and validation's fallback folders cover that case.
                    if (!f.folder.isEmpty())
                        e.folder = folderWithSeparator(f.folder);
                    if (!f.fileName.isEmpty())
                        e.fileName = f.fileName;
                    // A type this program does not know is served once the file names its OS file.
                    if (!e.inUse() && !f.fileName.isEmpty()) {
                        e.nodeType = int(code);
                        if (e.folder.isEmpty())
                            e.folder = folderWithSeparator(m_config.defaultDesignFolder);
                    }
                }
            }
            if (data.names.empty()) {
                lost << QStringLiteral("the node type names");
            } else {
                changed = changed || upperOf(data.names.size()) != upperCode();
                growTo(upperOf(data.names.size()));
                for (std::size_t code = 0; code < data.names.size(); ++code) {
                    // serialized writes UnknownNodeTypeName as an empty name, so an empty name
                    // here keeps the built-in one.
                    if (!data.names[code].isEmpty())
                        m_types.setName(int(code), data.names[code]);
                }
            }
            if (data.flags.empty()) {
                lost << QStringLiteral("the node type flags");
            } else {
                changed = changed || upperOf(data.flags.size()) != upperCode();
                growTo(upperOf(data.flags.size()));
                // Unlike names, flags are taken for every code, because a flag pair has no empty
                // value.
                for (std::size_t code = 0; code < data.flags.size(); ++code)
                    m_types.setFlags(int(code), data.flags[code].ownNodeOS, data.flags[code].second);
            }
            if (!lost.isEmpty()) {
                // With one lost section the message names it alone; with more, it lists them as
                // "a, b and c". For example, {files, names} becomes "the Node OS files and the
                // node type names".
                const QString last = lost.takeLast();
                damage = QStringLiteral("The Node OS store \"") + path +
                         QStringLiteral("\" could not be read whole; built-in values replace ") +
                         (lost.isEmpty() ? last : lost.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last) +
                         QStringLiteral(".");
            } else if (!read) {
                // Every section was present, but ReadStoreFile did not report the file as read
                // whole.
                damage = QStringLiteral("The Node OS store \"") + path +
                         QStringLiteral("\" holds more than its table; the table is kept and what follows it is "
                                        "dropped.");
            }
        }
    }

    bool missing = false;
    // Validation may switch an entry to a substitute file. A new name, compared ignoring case,
    // marks the table as changed so that it is saved.
    for (int code = 0; code <= upperCode(); ++code) {
        NodeOSEntry &e = entry(code);
        const QString before = e.fileName;
        if (validateEntry(e, nullptr)) {
            if (e.fileName.compare(before, Qt::CaseInsensitive) != 0)
                changed = true;
        } else if (!before.isEmpty() && e.required && m_types.listedInNodeOSTable(code, m_config.betaBuild)) {
            missing = true;
        }
    }
    // The box appears only when the file's list of chosen files was read, so a first start or a
    // damaged file does not warn about files the user never picked.
    if (missing && filesRead) {
        m_prompts.messageBox({ostext::MissingFilesAtStart(), QStringLiteral(ORBIX_PRODUCT_NAME), PromptButtons::Ok,
                              PromptIcon::Information, 1});
    }
    // What the user put into a damaged file is kept beside it; if it cannot be, the file is
    // left alone and this run goes on with the table in memory.
    if ((changed || !read) && (damage.isEmpty() || keepUnreadableFile(path, errorLogPath(), damage, &m_notices))) {
        // A table that comes out as the file already holds it (one that lists more types than
        // this program knows, say) is not written again: a start that changes nothing writes
        // nothing.
        QString error;
        const std::optional<QByteArray> bytes = serialized(&error);
        // The write is skipped when the new bytes equal the ones read. A missing file (stored
        // empty) goes on to the write, and a failed serialization goes on to the error line.
        if (!bytes || !stored || *bytes != *stored) {
            if (!bytes || !replaceStoreFile(*bytes, &error)) {
                const QString line = QStringLiteral("The Node OS store \"") + path +
                                     QStringLiteral("\" could not be saved (") + error +
                                     QStringLiteral("); what this start found is not kept.");
                // The same line goes to the error log and to notices(), so the front end can show
                // it once.
                LogFiles(QString(), errorLogPath()).addErrorLogLine(line);
                m_notices << line;
            }
        }
    }
    // The return value reports only whether the file was read whole; a failed save shows up in
    // notices() instead.
    return read;
}

bool NodeOSStore::save(QString *error) const
{
    const std::optional<QByteArray> bytes = serialized(error);
    // A table too large for its file fails before anything touches the disk; error then says so.
    return bytes && replaceStoreFile(*bytes, error);
}

bool NodeOSStore::replaceStoreFile(const QByteArray &bytes, QString *error) const
{
    // The read-only check comes before replaceFileWhole, so a marked file is never touched.
    if (storeReadOnly()) {
        if (error)
            *error = QStringLiteral("The file is marked read-only.");
        return false;
    }
    return replaceFileWhole(storePath(), bytes, error);
}

std::optional<QByteArray> NodeOSStore::serialized(QString *error) const
{
    StoreFileData data;
    data.banner = m_config.banner;
    // An empty folder is read back as the default design folder of the next start, which is the
    // one this start began with: a folder the user searched since (the Node OS versions dialog
    // makes it the default for this run) has to be written out, or it would be lost.
    const QString startFolder =
        m_config.startDesignFolder.isEmpty() ? m_config.defaultDesignFolder : m_config.startDesignFolder;
    for (const NodeOSEntry &e : m_entries) {
        // Entries that sit in the start folder are written with an empty folder; every other
        // folder is written out in full.
        const bool defaultFolder = sameFolder(e.folder, startFolder);
        data.files.push_back({defaultFolder ? QString() : e.folder, e.fileName});
    }
    for (int code = 0; code <= m_types.upperCode(); ++code) {
        const QString name = m_types.name(code);
        // Names equal to UnknownNodeTypeName are written empty, so load keeps the built-in name
        // for them.
        data.names.push_back(name == UnknownNodeTypeName ? QString() : name);
        data.flags.push_back({m_types.hasOwnNodeOS(code), m_types.secondFlag(code)});
    }
    std::optional<QByteArray> bytes = SerializeStoreFile(data);
    if (!bytes && error)
        *error = QStringLiteral("The Node OS table does not fit its file.");
    return bytes;
}

void NodeOSStore::addNodeType(int code, bool askName)
{
    // Codes from NoNodeType upward are ignored without a message.
    if (code < 0 || code >= NoNodeType)
        return;
    growTo(code);
    // Whatever entry the code had is replaced by a fresh default one, even when the code was
    // already in use.
    entry(code) = newEntry(code);
    if (askName) {
        const std::optional<QString> name =
            m_prompts.inputBox({ostext::AddNodeTypePrompt(), ostext::AddNodeTypeTitle(), QString()});
        // A cancelled or blank answer leaves the type's existing name in place.
        if (name && !name->trimmed().isEmpty())
            m_types.setName(code, *name);
    }
}

NodeOSStore::AddResult NodeOSStore::addOSFile(const QString &path, int askedType)
{
    AddResult result;
    const QFileInfo info(path);
    NodeOSEntry candidate;
    candidate.nodeType = askedType;
    candidate.folder = folderWithSeparator(info.absolutePath());
    candidate.fileName = info.fileName();
    int fileType = NoNodeType;
    // search(false) means the exact file chosen must be usable; no substitute is picked in its
    // place.
    if (!ValidateEntry(candidate, search(false), &result.message, &fileType)) {
        if (result.message.isEmpty())
            result.message = ostext::AddOSFileDefaultExplanation();
        return result;
    }
    // The file does not state its node type, so the type the caller asked for is used only after
    // the user confirms it.
    if (fileType == NoNodeType) {
        if (askedType == NoNodeType) {
            result.message = ostext::CannotDetermineType();
            return result;
        }
        const PromptAnswer answer =
            m_prompts.messageBox({ostext::IntendedForQuestion(m_types.name(askedType)), ostext::AddQuestionTitle(),
                                  PromptButtons::YesNo, PromptIcon::Question, 1});
        if (answer != PromptAnswer::Yes) {
            result.message = ostext::CannotDetermineType();
            return result;
        }
    }
    // candidate.nodeType may now come from the file itself: CheckCandidate adopts the file's type
    // when the asked type is unassigned.
    const int type = candidate.nodeType;
    if (type < 0 || type >= NoNodeType) {
        result.message = ostext::CannotDetermineType();
        return result;
    }
    const QString name = m_types.name(type);
    if (entryInUse(type) && !entry(type).fileName.isEmpty()) {
        const NodeOSEntry &old = entry(type);
        // The same full path, compared ignoring case, is reported as already configured, and
        // nothing changes.
        if (old.path().compare(candidate.path(), Qt::CaseInsensitive) == 0) {
            result.message = ostext::AlreadyConfigured(name);
            return result;
        }
        const PromptAnswer answer =
            m_prompts.messageBox({ostext::ReplaceConfirmation(candidate.fileName, name, old.fileName),
                                  ostext::AddQuestionTitle(), PromptButtons::OkCancel, PromptIcon::Question, 1});
        // On cancel the result has no message and nodeType stays 254, so the caller shows nothing.
        if (answer != PromptAnswer::Ok)
            return result;
    }
    // A type beyond the table first gets a fresh entry, and the user is asked for its name, before
    // the candidate replaces that entry.
    if (type > upperCode())
        addNodeType(type, true);
    entry(type) = candidate;
    // The file is added in memory even if saving fails; saved and saveError tell the caller which
    // case happened.
    result.saved = save(&result.saveError);
    result.nodeType = type;
    return result;
}

} // namespace orbix
