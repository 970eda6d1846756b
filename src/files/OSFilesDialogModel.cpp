/*
 * Holds the logic of the Node OS versions dialog. It decides which node types get a row and with
 * which captions, and applies browse, clear, add, change-folder and rename straight to the
 * NodeOSStore. Each change is saved at once through saveStore; addChosen's store saves itself
 * instead. Changes of a type's OS file are recorded in m_changed, and the public actions follow
 * with afterSave, which either offers to clear the read-only mark or reports the failed save.
 * m_currentFolder follows the user's last browse or search and seeds the next browse dialog.
 */
#include "files/OSFilesDialogModel.h"

#include "files/NodeOSStore.h"
#include "files/NodeOSValidate.h"
#include "platform/UserPrompts.h"
#include "settings/OwnFiles.h"

#include "buildconfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

namespace orbix {

namespace {

QString withoutSeparator(const QString &folder)
{
    // cleanPath also drops a trailing "/" (a root such as "/" keeps it), which lets withSeparator
    // add exactly one.
    return folder.isEmpty() ? folder : QDir::cleanPath(QDir::fromNativeSeparators(folder));
}

QString withSeparator(const QString &folder)
{
    const QString clean = withoutSeparator(folder);
    // For example "/data/designs/" and "/data/designs" both become "/data/designs/"; a root
    // already ends in "/" and gets none added.
    return clean.endsWith(QLatin1Char('/')) ? clean : clean + QLatin1Char('/');
}

bool isFolder(const QString &folder)
{
    // An empty path is refused without asking QFileInfo.
    return !folder.isEmpty() && QFileInfo(folder).isDir();
}

bool samePath(const QString &a, const QString &b)
{
    // Compares cleaned paths without regard to case. browseChosen uses it to tell whether
    // validation kept the user's own file.
    return QDir::cleanPath(a).compare(QDir::cleanPath(b), Qt::CaseInsensitive) == 0;
}

} // namespace

OSFilesDialogModel::OSFilesDialogModel(NodeOSStore &store, IUserPrompts &prompts, const QString &startFolder,
                                       const QString &programFolder)
    : m_store(store), m_prompts(prompts), m_programFolder(withoutSeparator(programFolder))
{
    // A blank or whitespace-only start folder falls back to the store's default design folder.
    m_currentFolder =
        withoutSeparator(startFolder.trimmed().isEmpty() ? store.config().defaultDesignFolder : startFolder.trimmed());
}

std::vector<int> OSFilesDialogModel::rowCodes() const
{
    std::vector<int> codes;
    // Scans every code the store covers, so rows come in code order.
    for (int code = 0; code <= m_store.upperCode(); ++code) {
        if (hasRow(code))
            codes.push_back(code);
    }
    return codes;
}

bool OSFilesDialogModel::hasRow(int code) const
{
    // All three tests must pass. Types that run another family's OS (4, 9, 12) never get a row,
    // because listedInNodeOSTable rejects them.
    return m_store.entryInUse(code) && m_store.entry(code).required &&
           m_store.types().listedInNodeOSTable(code, m_store.config().betaBuild);
}

QString OSFilesDialogModel::typeCaption(int code) const
{
    return m_store.types().name(code) + QStringLiteral(": ");
}

QString OSFilesDialogModel::versionCaption(int code) const
{
    // versionMissing also covers entries not in use, so the version fields are read only from a
    // valid entry.
    if (versionMissing(code))
        return QStringLiteral("no OS file found");
    const NodeOSEntry &e = m_store.entry(code);
    return QStringLiteral("version ") + VersionText(e.osMajor, e.osMinor);
}

bool OSFilesDialogModel::versionMissing(int code) const
{
    return !m_store.entryInUse(code) || !m_store.entry(code).valid;
}

QString OSFilesDialogModel::fileToolTip(int code) const
{
    return versionMissing(code) ? QString() : QDir::toNativeSeparators(m_store.entry(code).path());
}

QString OSFilesDialogModel::browseToolTip(int code) const
{
    return QStringLiteral("Choose a different OS File for ") + m_store.types().name(code) + QStringLiteral(" Nodes");
}

QString OSFilesDialogModel::changedBrowseToolTip(int code) const
{
    return QStringLiteral("Choose a different ") + m_store.entry(code).fileName;
}

QString OSFilesDialogModel::existingOr(const QString &folder, const QString &fallback) const
{
    return isFolder(folder) ? withoutSeparator(folder) : fallback;
}

FileDialogRequest OSFilesDialogModel::browseRequest(int code) const
{
    const NodeOSEntry &e = m_store.entry(code);
    FileDialogRequest request;
    request.title = browseTitle();
    // Without a valid file the dialog offers every ox*.bin. With one, it narrows to names sharing
    // the part before the first ".": "ox7231_205.bin" gives the pattern "ox7231_205*.bin".
    if (!e.valid) {
        request.filter = QStringLiteral("OS Files (ox*.bin)|ox*.bin");
    } else {
        const QString pattern = e.fileName.section(QLatin1Char('.'), 0, 0) + QStringLiteral("*.bin");
        request.filter =
            m_store.types().name(code) + QStringLiteral(" OS Files (") + pattern + QStringLiteral(")|") + pattern;
    }
    // Tries the entry's folder if it exists, then the current folder, then the program folder,
    // which is used even if it does not exist.
    request.startFolder = existingOr(e.folder, existingOr(m_currentFolder, m_programFolder));
    return request;
}

bool OSFilesDialogModel::browseChosen(int code, const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo chosen(path);
    // The current folder moves before validation, so it follows the user even when the chosen file
    // turns out invalid.
    m_currentFolder = withoutSeparator(chosen.absolutePath());

    // A substitute is looked for only beside the chosen file: the user pointed at this folder,
    // and the words below promise that the replacement was found there.
    NodeOSEntry trial = m_store.entry(code);
    trial.folder = withSeparator(m_currentFolder);
    trial.fileName = chosen.fileName();
    const OSSearch inChosenFolder{m_store.types(), {}, true};
    const QString name = m_store.types().name(code);
    // No message is requested; this model writes its own words for the user.
    if (!ValidateEntry(trial, inChosenFolder, nullptr)) {
        m_prompts.messageBox(
            {QStringLiteral("The file you have chosen is not a valid ") + name + QStringLiteral(" Node OS file."),
             QStringLiteral(ORBIX_PRODUCT_NAME), PromptButtons::Ok, PromptIcon::Critical, 1});
        return false;
    }
    // ValidateEntry may have swapped in another file from the folder; differing paths mean the
    // chosen file was replaced.
    if (!samePath(trial.path(), chosen.absoluteFilePath())) {
        m_prompts.messageBox(
            {QStringLiteral("The file you have chosen (") + chosen.fileName() +
                 QStringLiteral(") is not a valid ORBIX OS File for ") + name +
                 QStringLiteral(" nodes.  However, another valid file was found in the same folder.\n\nThe following "
                                "valid OS file has been automatically chosen: ") +
                 trial.fileName + QStringLiteral(" (version ") + VersionText(trial.osMajor, trial.osMinor) +
                 QStringLiteral(")"),
             QStringLiteral(ORBIX_PRODUCT_NAME), PromptButtons::Ok, PromptIcon::Information, 1});
    }

    m_store.entry(code) = trial;
    // The types that run another type's OS get it too when they have no entry of their own yet.
    const auto shareWith = [&](int family, int member) {
        // Shares only from the family's own code and only into an entry not in use, so a type 4
        // entry set up on its own is kept; 12 gets nothing from 7.
        if (code == family && !m_store.entryInUse(member)) {
            NodeOSEntry copy = trial;
            copy.nodeType = member;
            m_store.entry(member) = copy;
        }
    };
    shareWith(1, 4);
    shareWith(0, 9);
    saveStore();
    m_changed.insert(code);
    // afterSave reads the outcome of this save through m_saved.
    afterSave();
    return true;
}

bool OSFilesDialogModel::clearChosen(int code)
{
    if (!m_store.entryInUse(code))
        return false;
    NodeOSEntry &e = m_store.entry(code);
    // Captured before the reset, which empties fileName.
    const bool named = !e.fileName.isEmpty();
    // A default entry keeps only the type and the required flag; every other field returns to its
    // default.
    NodeOSEntry cleared;
    cleared.nodeType = e.nodeType;
    cleared.required = e.required;
    e = cleared;
    saveStore();
    m_changed.insert(code);
    afterSave();
    // The store is saved whether or not the entry named a file.
    return named;
}

FileDialogRequest OSFilesDialogModel::addRequest() const
{
    return {addTitle(), existingOr(m_store.config().defaultDesignFolder, m_programFolder),
            QStringLiteral("All Node OS Files (*.bin)|*.bin")};
}

int OSFilesDialogModel::addChosen(const QString &path)
{
    if (path.isEmpty())
        return NoNodeType;
    const NodeOSStore::AddResult result = m_store.addOSFile(path, NoNodeType);
    // The store has already saved itself, so only its outcome is copied, for afterSave and
    // savedCaption to report.
    if (result.nodeType != NoNodeType) {
        m_saved = result.saved; // the store saved itself
        m_saveError = result.saveError;
        m_changed.insert(result.nodeType);
        afterSave();
    } else if (!result.message.isEmpty()) {
        m_prompts.messageBox(
            {result.message, QStringLiteral("Add New Node OS File"), PromptButtons::Ok, PromptIcon::Critical, 1});
    }
    return result.nodeType;
}

QString OSFilesDialogModel::usableFolder(const QString &chosen)
{
    const QString folder = withoutSeparator(chosen.trimmed());
    return isFolder(folder) ? folder : QString();
}

bool OSFilesDialogModel::changeFolder(const QString &folder)
{
    const bool found = searchFolder(folder);
    if (found)
        afterSave();
    return found;
}

bool OSFilesDialogModel::searchFolder(const QString &folder)
{
    // The default design folder is set before searching, even when nothing turns up. Only a search
    // that finds a file saves the store.
    m_store.setDefaultDesignFolder(withSeparator(folder));
    m_currentFolder = withoutSeparator(folder);
    bool found = false;
    for (int code = 0; code <= m_store.upperCode(); ++code) {
        NodeOSEntry &e = m_store.entry(code);
        // Only required entries still without a valid file are tried; valid ones keep their file
        // even when the new folder holds another.
        if (!e.required || e.valid)
            continue;
        if (m_store.validateEntry(e, nullptr)) {
            found = true;
            m_changed.insert(code);
        }
    }
    if (found)
        saveStore();
    return found;
}

bool OSFilesDialogModel::rename(int code)
{
    // Codes above the table's upper code are refused, although setName itself could grow the
    // table.
    if (code < 0 || code > m_store.types().upperCode())
        return false;
    const std::optional<QString> answer =
        m_prompts.inputBox({renamePrompt(), renameTitle(), m_store.types().name(code)});
    // Cancel, a blank answer or the unchanged name keep the old name without saving. Any other
    // answer is stored as typed, surrounding spaces included.
    if (!answer || answer->trimmed().isEmpty() || *answer == m_store.types().name(code))
        return false;
    m_store.types().setName(code, *answer);
    // Kept at once like every other change made here; otherwise the name would be lost unless
    // something else happened to save the store before the program ends.
    saveStore();
    // A rename is not put in m_changed, so osFileChanged is unaffected.
    afterSave();
    return true;
}

void OSFilesDialogModel::afterSave()
{
    // A read-only store file is handled first, so the user gets the offer instead of the general
    // failure box.
    if (m_store.storeReadOnly())
        readOnlyCheck();
    else if (!m_saved)
        tellSaveFailed();
}

void OSFilesDialogModel::readOnlyCheck()
{
    // Kept as a guard because readOnlyCheck is also public.
    if (!m_store.storeReadOnly())
        return;
    const PromptAnswer answer =
        m_prompts.messageBox({readOnlyQuestion(), readOnlyTitle(), PromptButtons::YesNo, PromptIcon::Question, 1});
    if (answer != PromptAnswer::Yes) {
        m_saved = false; // the user's choice: the changes hold for this run only
        return;
    }
    QString why;
    // makeFileWritable fills why on failure, and that text goes into the box.
    if (!makeFileWritable(m_store.storePath(), &why)) {
        m_saved = false;
        tellNotSaved(readOnlyTitle(), QStringLiteral("The configuration file could not be made writable"), why);
        return;
    }
    // Saves again once the mark is cleared; a second failure shows the usual box with the new
    // m_saveError.
    if (!saveStore())
        tellSaveFailed();
}

void OSFilesDialogModel::tellSaveFailed()
{
    tellNotSaved(QStringLiteral(ORBIX_PRODUCT_NAME), QStringLiteral("Your Node OS configurations could not be saved"),
                 m_saveError);
}

void OSFilesDialogModel::tellNotSaved(const QString &title, const QString &what, const QString &reason)
{
    // The box reads "what: reason", then the store path, then the note that changes last only for
    // this run.
    m_prompts.messageBox({what + QStringLiteral(": ") + reason + QStringLiteral("\n\n") +
                              QDir::toNativeSeparators(m_store.storePath()) +
                              QStringLiteral("\n\nYour changes apply until you close this Downloader program, but "
                                             "they will not be restored the next time you run it."),
                          title, PromptButtons::Ok, PromptIcon::Critical, 1});
}

bool OSFilesDialogModel::saveStore()
{
    // A store file marked read-only is left alone by the save; afterSave asks about it.
    m_saveError.clear();
    // m_saveError is cleared first, so a success never leaves an old reason behind.
    m_saved = m_store.save(&m_saveError);
    return m_saved;
}

QString OSFilesDialogModel::savedCaption() const
{
    return m_saved ? savedText() : notSavedText();
}

// osFileChanged(4) is true after type 1 was browsed, because OSFamily(4) is 1. A change recorded
// under 4 itself, as addChosen may record, does not mark 1.
bool OSFilesDialogModel::osFileChanged(int code) const
{
    // A type that runs another type's OS has no row of its own; the family's row speaks for it.
    return m_changed.count(OSFamily(code)) > 0 || m_changed.count(code) > 0;
}

// These are fixed words for the widgets; readOnlyTitle and readOnlyQuestion also serve
// readOnlyCheck's own box.
QString OSFilesDialogModel::windowTitle()
{
    return QStringLiteral("Node OS Versions");
}

QString OSFilesDialogModel::browseTitle()
{
    return QStringLiteral("Select Node OS File");
}

QString OSFilesDialogModel::addTitle()
{
    return QStringLiteral("Select Node OS File to Add");
}

QString OSFilesDialogModel::changeFolderPrompt()
{
    return QStringLiteral("Please select a folder in which to find Node OS Files.");
}

QString OSFilesDialogModel::searchingCaption()
{
    return QStringLiteral("Searching new folder...");
}

QString OSFilesDialogModel::renameTitle()
{
    return QStringLiteral("Change Node Type Name");
}

QString OSFilesDialogModel::renamePrompt()
{
    return QStringLiteral("Please enter a new name for this Node Type");
}

QString OSFilesDialogModel::readOnlyTitle()
{
    return QStringLiteral("Read-Only Configuration File");
}

QString OSFilesDialogModel::savedText()
{
    return QStringLiteral("Changes are saved as you make them.");
}

QString OSFilesDialogModel::notSavedText()
{
    return QStringLiteral("Changes could not be saved: they apply until you close Downloader.");
}

QString OSFilesDialogModel::readOnlyQuestion()
{
    return QStringLiteral("Your Node OS configurations will not be restored the next time you run this Downloader "
                          "program.  This is because the file in which these configurations are stored is marked as "
                          "a 'Read-Only' file.\n\nWould you like the configuration file to no longer be Read-Only?");
}

} // namespace orbix
