#include "ui/FileDialog.h"

#include "files/FileDialogs.h"

#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QTreeView>

namespace orbix {

FileFilterProxy::FileFilterProxy(QString filter, QObject *parent)
    : QSortFilterProxyModel(parent), m_filter(std::move(filter))
{
}

bool FileFilterProxy::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
    if (!files)
        return true;
    const QModelIndex index = files->index(sourceRow, 0, sourceParent);
    return files->isDir(index) || filedialog::MatchesFilter(m_filter, files->fileName(index));
}

namespace {

// The platform guesses a file's type from its first bytes, and the format mark of our files
// (00 00 01 00) is also how a Windows icon begins: the dialog would call every Design a
// "Windows icon". Our files are named for what they are.
class BinaryFileIconProvider : public QFileIconProvider {
public:
    QString type(const QFileInfo &info) const override
    {
        if (info.isFile() && info.suffix().compare(QLatin1String("bin"), Qt::CaseInsensitive) == 0)
            return QStringLiteral("ORBIX Binary File");
        return QFileIconProvider::type(info);
    }
};

// Holds the provider as a child of the dialog made after the dialog's file model, so the
// model (and the thread that reads the folder) is gone before the provider is.
class IconProviderHolder : public QObject {
public:
    using QObject::QObject;
    BinaryFileIconProvider provider;
};

} // namespace

std::unique_ptr<QFileDialog> makeOpenFileDialog(QWidget *parent, const QString &title, const QString &folder,
                                                const QString &filter)
{
    auto dialog = std::make_unique<QFileDialog>(parent, title, folder);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // The dialog's own filter passes every file to the proxy; the pattern in parentheses is
    // hidden, so the list of file types reads just the description.
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    dialog->setNameFilter(filedialog::FilterDescription(filter) + QStringLiteral(" (*)"));
    dialog->setProxyModel(new FileFilterProxy(filter, dialog.get()));
    dialog->setIconProvider(&(new IconProviderHolder(dialog.get()))->provider);
    // Wide enough for the names, sizes, types and dates of a folder of Designs, each column
    // as wide as what it shows and the names taking the rest.
    dialog->resize(dialog->sizeHint().expandedTo(QSize(760, 460)));
    if (auto *details = dialog->findChild<QTreeView *>(QStringLiteral("treeView"))) {
        QHeaderView *header = details->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(QHeaderView::ResizeToContents);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
    }
    return dialog;
}

QString chooseOpenFile(QWidget *parent, const QString &title, const QString &folder, const QString &filter)
{
    const auto dialog = makeOpenFileDialog(parent, title, folder, filter);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return {};
    return dialog->selectedFiles().constFirst();
}

} // namespace orbix
