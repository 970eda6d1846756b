#pragma once

#include <QFileDialog>
#include <QSortFilterProxyModel>

#include <memory>

namespace orbix {

// Lets through the folders and the files whose names match a "description|pattern" filter.
//
// Qt splits a name filter at its blanks, so "*_Node ?*.bin" would become "*_Node" and
// "?*.bin" and list every .bin file, Node OS files and bootloaders included. The dialog
// therefore lists every file and this model keeps only those the whole pattern matches.
class FileFilterProxy : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit FileFilterProxy(QString filter, QObject *parent = nullptr);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    QString m_filter;
};

// An open-file dialog (Qt's own, so the listing goes through the filter above) with the title,
// start folder and "description|pattern" filter; the list of file types shows the description.
std::unique_ptr<QFileDialog> makeOpenFileDialog(QWidget *parent, const QString &title, const QString &folder,
                                                const QString &filter);
// Shows that dialog; the chosen file, or empty when the user cancelled.
QString chooseOpenFile(QWidget *parent, const QString &title, const QString &folder, const QString &filter);

} // namespace orbix
