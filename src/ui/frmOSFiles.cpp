/*
 * Lists, for each node type the OSFilesDialogModel has a row for, the OS file chosen and its
 * version, and lets the user browse a file for that type, add a file for any type, rename one from
 * a right-click menu or change the searched folder. Each row sits at the grid row of its node type
 * code; ensureRow creates its widgets once into three parallel vectors, and buildRows shows, hides
 * and refreshes them after every change the model reports. Choosing files and folders goes through
 * m_hooks, which fall back to Qt's dialogs when the caller leaves them empty. After each change
 * the status label says whether the model could save it.
 */
#include "ui/frmOSFiles.h"

#include "files/NodeOSStore.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

namespace orbix {

namespace {

// Tool tips render text that looks like markup as rich text; file names come from outside.
QString plainToolTip(const QString &text)
{
    // Text Qt would take for markup is escaped and wrapped in a paragraph that keeps its spaces;
    // other text is returned as is.
    return Qt::mightBeRichText(text)
               ? QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p>")
               : text;
}

// "Lumen OS Files (oxlu*.bin)|oxlu*.bin" as the file dialog wants it.
QString qtFilter(const QString &filter)
{
    // The last bar splits description from pattern: "Files (x*.bin)|x*.bin" gives description
    // "Files (x*.bin)" and pattern "x*.bin", the trailing "(x*.bin)" is chopped and the result is
    // "Files (x*.bin)". A filter without a bar is used unchanged.
    const int bar = filter.lastIndexOf(QLatin1Char('|'));
    if (bar < 0)
        return filter;
    QString description = filter.left(bar);
    QString pattern = filter.mid(bar + 1);
    const QString shown = QStringLiteral("(") + pattern + QStringLiteral(")");
    if (description.endsWith(shown))
        description.chop(shown.size());
#ifndef Q_OS_WIN
    // Prefixes such as "ox[CF]" name files literally; Qt's own dialog would read "[" as a set.
    pattern.replace(QLatin1Char('['), QStringLiteral("[[]"));
#endif
    return description.trimmed() + QStringLiteral(" (") + pattern + QStringLiteral(")");
}

QLabel *plainLabel(const QString &text, QWidget *parent)
{
    // Plain text, so names and paths from outside are never read as markup.
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

} // namespace

frmOSFiles::frmOSFiles(NodeOSStore &store, const QString &osFolder, IUserPrompts &prompts, QWidget *parent,
                       OSFilesDialogHooks hooks)
    : QDialog(parent), m_model(store, prompts, osFolder, QCoreApplication::applicationDirPath()),
      m_hooks(std::move(hooks))
{
    setObjectName("frmOSFiles");
    setWindowTitle(OSFilesDialogModel::windowTitle());
    setModal(true);

    // Empty hooks get the Qt file and folder dialogs, parented to this dialog.
    if (!m_hooks.chooseFile) {
        m_hooks.chooseFile = [this](const FileDialogRequest &r) {
            return QFileDialog::getOpenFileName(this, r.title, r.startFolder, qtFilter(r.filter));
        };
    }
    if (!m_hooks.chooseFolder) {
        m_hooks.chooseFolder = [this](const QString &prompt, const QString &start) {
            return QFileDialog::getExistingDirectory(this, prompt, start);
        };
    }

    lblPathTitle = plainLabel(QStringLiteral("Node OS files are searched for in this folder:"), this);
    lblPathTitle->setObjectName("lblPathTitle");
    lblPath = plainLabel(QString(), this);
    lblPath->setObjectName("lblPath");
    lblPath->setFrameShape(QFrame::StyledPanel);
    lblPath->setFrameShadow(QFrame::Sunken);
    lblPath->setWordWrap(true);
    lblPath->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblPath->setMargin(3);
    cmdChangePath = new QPushButton(QStringLiteral("Change Folder..."), this);
    cmdChangePath->setObjectName("cmdChangePath");
    cmdChangePath->setAutoDefault(false);
    connect(cmdChangePath, &QPushButton::clicked, this, [this] { cmdChangePath_Click(); });

    lblFilesTitle =
        plainLabel(QStringLiteral("Node OS file used for each node type (right-click a name to rename it):"), this);
    lblFilesTitle->setObjectName("lblFilesTitle");

    fmOSFiles = new QFrame(this);
    fmOSFiles->setObjectName("fmOSFiles");
    fmOSFiles->setFrameShape(QFrame::StyledPanel);
    m_rows = new QGridLayout(fmOSFiles);
    m_rows->setHorizontalSpacing(12);
    m_rows->setVerticalSpacing(4);
    m_rows->setColumnStretch(1, 1);

    cmdAdd = new QPushButton(QStringLiteral("Add OS File..."), this);
    cmdAdd->setObjectName("cmdAdd");
    cmdAdd->setAutoDefault(false);
    cmdAdd->setToolTip(QStringLiteral("Add a Node OS file for any node type"));
    connect(cmdAdd, &QPushButton::clicked, this, [this] { cmdAdd_Click(); });
    // Starts with the model's current saved state; showSaved later sets its color too.
    lblCmdDone = plainLabel(m_model.savedCaption(), this);
    lblCmdDone->setWordWrap(true);
    lblCmdDone->setObjectName("lblCmdDone");
    cmdDone = new QPushButton(QStringLiteral("Done"), this);
    cmdDone->setObjectName("cmdDone");
    cmdDone->setDefault(true);
    connect(cmdDone, &QPushButton::clicked, this, [this] { cmdDone_Click(); });

    mnuContext = new QMenu(this);
    mnuContext->setObjectName("mnuContext");
    mnuContextRename = mnuContext->addAction(QStringLiteral("Rename..."));
    mnuContextRename->setObjectName("mnuContextRename");
    connect(mnuContextRename, &QAction::triggered, this, [this] { mnuContextRename_Click(); });

    auto *pathRow = new QHBoxLayout;
    pathRow->addWidget(lblPath, 1);
    pathRow->addWidget(cmdChangePath, 0, Qt::AlignTop);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(cmdAdd);
    buttons->addStretch();
    buttons->addWidget(lblCmdDone);
    buttons->addWidget(cmdDone);

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    layout->addWidget(lblPathTitle);
    layout->addLayout(pathRow);
    layout->addSpacing(6);
    layout->addWidget(lblFilesTitle);
    layout->addWidget(fmOSFiles);
    layout->addSpacing(6);
    layout->addLayout(buttons);
    setMinimumWidth(500);

    // Rows are built last, once the grid, labels and buttons they write to exist.
    buildRows();
    cmdDone->setFocus();
}

QString frmOSFiles::currentFolder() const
{
    // The model's folder shown with the platform's own separators.
    return QDir::toNativeSeparators(m_model.currentFolder());
}

QString frmOSFiles::defaultDesignFolder() const
{
    return m_model.store().config().defaultDesignFolder;
}

void frmOSFiles::ensureRow(int code)
{
    // Called for a code whose row already exists, it does nothing.
    if (code < int(m_lblFiles.size()) && m_lblFiles[std::size_t(code)])
        return;
    if (code >= int(m_lblFiles.size())) {
        // All three vectors grow together so that an index is a node type code in each; creating
        // code 5 first gives size 6 with entries 0 to 4 null.
        m_lblFiles.resize(std::size_t(code) + 1, nullptr);
        m_lblVersions.resize(std::size_t(code) + 1, nullptr);
        m_cmdBrowse.resize(std::size_t(code) + 1, nullptr);
    }
    // The grid row is the node type code, so rows stay in code order whatever order they appear
    // in; the rows of hidden types take no room.
    auto *name = plainLabel(QString(), fmOSFiles);
    name->setObjectName(QStringLiteral("lblFiles%1").arg(code));
    name->setContextMenuPolicy(Qt::CustomContextMenu);
    // The code is captured per row, so the menu knows which row was right-clicked.
    connect(name, &QLabel::customContextMenuRequested, this,
            [this, code, name](const QPoint &pos) { lblFiles_MouseUp(code, Qt::RightButton, name->mapToGlobal(pos)); });
    auto *version = plainLabel(QString(), fmOSFiles);
    version->setObjectName(QStringLiteral("lblVersions%1").arg(code));
    auto *browse = new QPushButton(QStringLiteral("Browse..."), fmOSFiles);
    browse->setObjectName(QStringLiteral("cmdBrowse%1").arg(code));
    browse->setAutoDefault(false);
    connect(browse, &QPushButton::clicked, this, [this, code] { cmdBrowse_Click(code); });
    m_rows->addWidget(name, code, 0);
    m_rows->addWidget(version, code, 1);
    m_rows->addWidget(browse, code, 2);
    m_lblFiles[std::size_t(code)] = name;
    m_lblVersions[std::size_t(code)] = version;
    m_cmdBrowse[std::size_t(code)] = browse;
}

void frmOSFiles::showVersion(int code)
{
    QLabel *version = lblVersions(code);
    version->setText(m_model.versionCaption(code));
    // Starting from the frame's palette resets a red left by an earlier missing version.
    QPalette palette = fmOSFiles->palette();
    if (m_model.versionMissing(code))
        palette.setColor(QPalette::WindowText, QColor(255, 0, 0));
    version->setPalette(palette);
    lblFiles(code)->setToolTip(plainToolTip(m_model.fileToolTip(code)));
}

void frmOSFiles::buildRows()
{
    // Types without a row keep any widgets already made but hidden, so they can be shown again if
    // the type comes back.
    for (int code = 0; code <= m_model.store().upperCode(); ++code) {
        if (!m_model.hasRow(code)) {
            if (lblFiles(code)) {
                lblFiles(code)->hide();
                lblVersions(code)->hide();
                cmdBrowse(code)->hide();
            }
            continue;
        }
        ensureRow(code);
        lblFiles(code)->setText(m_model.typeCaption(code));
        showVersion(code);
        cmdBrowse(code)->setToolTip(plainToolTip(m_model.browseToolTip(code)));
        lblFiles(code)->show();
        lblVersions(code)->show();
        cmdBrowse(code)->show();
    }
    lblPath->setText(currentFolder());
    showSaved();
    // Shown and hidden rows change the needed size.
    adjustSize();
}

void frmOSFiles::showSaved()
{
    // Says plainly when the last change could not be written: it then lasts only for this run.
    lblCmdDone->setText(m_model.savedCaption());
    // The dialog's own palette brings the label back to its normal color once a later change is
    // saved.
    QPalette palette = this->palette();
    if (!m_model.changesSaved())
        palette.setColor(QPalette::WindowText, QColor(255, 0, 0));
    lblCmdDone->setPalette(palette);
}

void frmOSFiles::markRowChanged(int code)
{
    // Codes without widgets or without a row in the model are skipped.
    if (!cmdBrowse(code) || !m_model.hasRow(code))
        return;
    showVersion(code);
    cmdBrowse(code)->setToolTip(plainToolTip(m_model.changedBrowseToolTip(code)));
    cmdBrowse(code)->setProperty("tag", QStringLiteral("dirty"));
}

void frmOSFiles::cmdBrowse_Click(int code)
{
    // An empty path means the user chose nothing.
    const QString path = m_hooks.chooseFile(m_model.browseRequest(code));
    if (path.isEmpty())
        return;
    const bool changed = m_model.browseChosen(code, path);
    // The folder label is refreshed, since a chosen file may change the model's current folder.
    lblPath->setText(currentFolder());
    if (changed)
        markRowChanged(code);
    showSaved();
}

void frmOSFiles::cmdAdd_Click()
{
    const QString path = m_hooks.chooseFile(m_model.addRequest());
    if (!path.isEmpty()) {
        const int type = m_model.addChosen(path);
        // NoNodeType means the model took no file. The rows are rebuilt before marking, so a new
        // type has widgets to mark.
        if (type != NoNodeType) {
            buildRows(); // a type new to the table gets its row
            markRowChanged(type);
        }
    }
    // Focus returns to Done whether or not a file was added.
    cmdDone->setFocus();
}

void frmOSFiles::cmdChangePath_Click()
{
    // The model's usableFolder decides what counts as a folder; empty means nothing to search.
    const QString folder = OSFilesDialogModel::usableFolder(
        m_hooks.chooseFolder(OSFilesDialogModel::changeFolderPrompt(), currentFolder()));
    if (folder.isEmpty())
        return;
    // The search blocks the event loop, so the wait cursor and an immediate repaint are what show
    // the searching text.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    lblPath->setText(OSFilesDialogModel::searchingCaption());
    lblPath->repaint();
    const bool found = m_model.searchFolder(folder);
    QApplication::restoreOverrideCursor();
    if (found)
        m_model.afterSave();
    // Rows are rebuilt even when nothing was found, since the search may still have changed the
    // model.
    buildRows();
}

void frmOSFiles::cmdDone_Click()
{
    accept();
}

void frmOSFiles::lblFiles_MouseUp(int code, Qt::MouseButton button, const QPoint &globalPos)
{
    if (button != Qt::RightButton)
        return;
    // The row's code rides on the menu, for the Rename action to read.
    mnuContext->setProperty("tag", code);
    mnuContext->popup(globalPos);
}

void frmOSFiles::mnuContextRename_Click()
{
    bool ok = false;
    // ok is false until a right-click has set the tag; the rows are rebuilt only when the model
    // renamed something.
    const int code = mnuContext->property("tag").toInt(&ok);
    if (ok && m_model.rename(code))
        buildRows();
}

} // namespace orbix
