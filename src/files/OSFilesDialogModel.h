#pragma once

#include <QString>

#include <set>
#include <vector>

namespace orbix {

class IUserPrompts;
class NodeOSStore;

// What an open-file dialog is asked for. The filter is written "description|pattern".
struct FileDialogRequest {
    QString title;
    QString startFolder; // without a trailing separator
    QString filter;
};

// The Node OS versions dialog without its widgets: which rows it shows and with which words,
// and what browsing, adding, changing the folder and renaming do to the Node OS store. The
// dialog works on the store directly and saves it after every change.
class OSFilesDialogModel {
public:
    // startFolder: the folder the dialog shows first (empty: the default design folder).
    // programFolder: where file dialogs open when no better folder exists.
    OSFilesDialogModel(NodeOSStore &store, IUserPrompts &prompts, const QString &startFolder,
                       const QString &programFolder);

    NodeOSStore &store() { return m_store; }
    const NodeOSStore &store() const { return m_store; }

    // The dialog's current folder (the one searched last), without a trailing separator.
    QString currentFolder() const { return m_currentFolder; }

    // Node types with a row, lowest code first: listed types whose entry is in use and required.
    std::vector<int> rowCodes() const;
    bool hasRow(int code) const;

    QString typeCaption(int code) const;          // "Lumen: "
    QString versionCaption(int code) const;       // "version 2.05", or "no OS file found"
    bool versionMissing(int code) const;          // the caption is the "not found" one (shown in red)
    QString fileToolTip(int code) const;          // the OS file's full path; empty without a valid file
    QString browseToolTip(int code) const;        // "Choose a different OS File for Lumen Nodes"
    QString changedBrowseToolTip(int code) const; // after a change: "Choose a different " + file

    FileDialogRequest browseRequest(int code) const;
    // The user chose path for the type (empty: cancelled). Returns whether the entry changed.
    bool browseChosen(int code, const QString &path);

    // Forgets the type's Node OS file, as on a fresh install: the entry names no file, and the
    // next search (at start, or when a Design of the type is chosen) takes a file with the type's
    // OS prefix in the design folders, if there is one. The store is saved. Returns whether the
    // entry named a file.
    bool clearChosen(int code);

    FileDialogRequest addRequest() const;
    // The user chose path to add (empty: cancelled). Returns the type it now serves, or 254.
    int addChosen(const QString &path);

    // The chosen folder trimmed and without a trailing separator; empty unless it exists.
    static QString usableFolder(const QString &chosen);
    // Makes folder the default design folder and the current one, and searches it for the files
    // still missing; the store is saved when any entry found its file. Returns whether one did.
    bool searchFolder(const QString &folder);
    // The same, followed by afterSave when anything was saved.
    bool changeFolder(const QString &folder);

    // Asks for a new name of the type; an empty answer keeps the old one. Returns whether the
    // name changed.
    bool rename(int code);

    // Runs after every save of a change: the read-only check when the store file is marked
    // read-only (the save left it alone), else a box when the save failed for another reason.
    void afterSave();
    // Offers to make a read-only "DL File Resources.res" writable again and then saves. A
    // failure to clear the mark or to save is told in a box.
    void readOnlyCheck();
    // Whether the store on disk holds the changes made so far: false after a save that failed
    // or was refused, until one succeeds.
    bool changesSaved() const { return m_saved; }
    // The words beside Done: that changes are saved, or that they are not.
    QString savedCaption() const;

    // Whether the OS file serving the type changed while the dialog was open.
    bool osFileChanged(int code) const;
    bool anyOSFileChanged() const { return !m_changed.empty(); }

    // The dialog's own words.
    static QString windowTitle();
    static QString browseTitle();
    static QString addTitle();
    static QString changeFolderPrompt();
    static QString searchingCaption();
    static QString renameTitle();
    static QString renamePrompt();
    static QString readOnlyTitle();
    static QString readOnlyQuestion();
    static QString savedText();
    static QString notSavedText();

private:
    QString existingOr(const QString &folder, const QString &fallback) const;
    bool saveStore();
    void tellNotSaved(const QString &title, const QString &what, const QString &reason);
    // The box for the last save that failed, with its reason.
    void tellSaveFailed();

    NodeOSStore &m_store;
    IUserPrompts &m_prompts;
    QString m_currentFolder;
    QString m_programFolder;
    std::set<int> m_changed;
    bool m_saved = true;
    QString m_saveError; // why the last save failed
};

} // namespace orbix
