#pragma once

#include "files/OSFilesDialogModel.h"

#include <QDialog>

#include <functional>
#include <vector>

class QFrame;
class QGridLayout;
class QLabel;
class QMenu;
class QAction;
class QPushButton;

namespace orbix {

class IUserPrompts;
class NodeOSStore;

// The file and folder pickers the dialog uses; tests put their own in place.
struct OSFilesDialogHooks {
    // The chosen file, or empty when cancelled. The filter is "description|pattern".
    std::function<QString(const FileDialogRequest &request)> chooseFile;
    // The chosen folder, or empty when cancelled.
    std::function<QString(const QString &prompt, const QString &startFolder)> chooseFolder;
};

// "Node OS Versions": which Node OS file serves each node type. Every change is made on the
// Node OS store at once and saved; the dialog has nothing to cancel.
class frmOSFiles : public QDialog {
    Q_OBJECT
public:
    // osFolder: the folder to show first (empty: the default design folder).
    frmOSFiles(NodeOSStore &store, const QString &osFolder, IUserPrompts &prompts, QWidget *parent = nullptr,
               OSFilesDialogHooks hooks = {});

    // True when the OS file serving the node type changed while the dialog was open.
    bool OSFileChanged(int nodeType) const { return m_model.osFileChanged(nodeType); }
    bool anyOSFileChanged() const { return m_model.anyOSFileChanged(); }
    // The folder searched last (native separators, no trailing separator): the Node OS folder
    // to remember in the settings.
    QString currentFolder() const;
    // The default design folder after the dialog; "Change folder" replaces it.
    QString defaultDesignFolder() const;

    const OSFilesDialogModel &model() const { return m_model; }

    QLabel *lblFiles(int code) const { return at(m_lblFiles, code); }
    QLabel *lblVersions(int code) const { return at(m_lblVersions, code); }
    QPushButton *cmdBrowse(int code) const { return at(m_cmdBrowse, code); }
    QFrame *fmOSFiles = nullptr;
    QLabel *lblPathTitle = nullptr;
    QLabel *lblPath = nullptr;
    QPushButton *cmdChangePath = nullptr;
    QLabel *lblFilesTitle = nullptr;
    QPushButton *cmdAdd = nullptr;
    QPushButton *cmdDone = nullptr;
    QLabel *lblCmdDone = nullptr;
    QMenu *mnuContext = nullptr;
    QAction *mnuContextRename = nullptr;

    void cmdBrowse_Click(int code);
    void cmdAdd_Click();
    void cmdChangePath_Click();
    void cmdDone_Click();
    // A mouse button released over a type name: the right button offers the context menu.
    void lblFiles_MouseUp(int code, Qt::MouseButton button, const QPoint &globalPos);
    void mnuContextRename_Click();

    // The window's close box and Esc end the dialog the way Done does.
    void reject() override { cmdDone_Click(); }

private:
    template <typename T> static T *at(const std::vector<T *> &v, int code)
    {
        return code >= 0 && code < int(v.size()) ? v[std::size_t(code)] : nullptr;
    }
    void buildRows();
    void ensureRow(int code);
    void showVersion(int code);
    void markRowChanged(int code);
    void showSaved();

    OSFilesDialogModel m_model;
    OSFilesDialogHooks m_hooks;
    QGridLayout *m_rows = nullptr;
    std::vector<QLabel *> m_lblFiles;
    std::vector<QLabel *> m_lblVersions;
    std::vector<QPushButton *> m_cmdBrowse;
};

} // namespace orbix
