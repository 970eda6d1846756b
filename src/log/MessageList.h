#pragma once

#include <QAbstractListModel>
#include <QStringList>

namespace orbix {

// The lines of the main window's message list, oldest first, with the program's selection.
//
// The list follows the newest line while the pinned index is -1. Once the user moves the
// selection up (Page Up during a download) the index is pinned there and new lines no longer
// move it; moving back to the last line follows the newest line again.
class MessageList : public QAbstractListModel {
    Q_OBJECT
public:
    explicit MessageList(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    const QStringList &lines() const { return m_lines; }
    int count() const { return int(m_lines.size()); }
    int pinnedIndex() const { return m_pinned; }
    // The selected line, -1 when none is.
    int selectedIndex() const { return m_selected; }

    void addMessage(const QString &text);
    // Removes the line at index, or the last line for -1. An index outside the list is ignored.
    void removeMessage(int index = -1);
    // Selects the line; a line before the last one pins the list there, any other index
    // (the last line, or outside the list) makes it follow the newest line again.
    void selectLine(int index);
    // Removes the selection mark without changing what the list follows.
    void clearSelection();
    void setPinnedIndex(int index) { m_pinned = index; }
    // Empties the list; an empty list follows its newest line.
    void clear();

    // Moves the selection six lines up or down (from the last line when nothing is selected),
    // never beyond the first or the last line.
    void pageUp();
    void pageDown();

    static constexpr int kPageLines = 6;

signals:
    void selectionChanged(int index);

private:
    void setSelected(int index);
    void pageBy(int lines);

    QStringList m_lines;
    int m_pinned = -1;
    int m_selected = -1;
};

} // namespace orbix
