/*
 * A flat list model of message lines that also tracks a selected row and a pinned row. A pinned
 * row of -1 means the selection follows the newest line. Adding, removing, selecting and paging
 * all end in setSelected, which emits selectionChanged only when the index really changes.
 */
#include "log/MessageList.h"

#include <algorithm>

namespace orbix {

MessageList::MessageList(QObject *parent) : QAbstractListModel(parent) {}

int MessageList::rowCount(const QModelIndex &parent) const
{
    // The list has no children: a valid parent reports no rows.
    return parent.isValid() ? 0 : count();
}

QVariant MessageList::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    // The tool tip carries the whole line, for a line too long for the list's width.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    // Display and tool tip both return the same full text.
    return m_lines.at(index.row());
}

void MessageList::addMessage(const QString &text)
{
    beginInsertRows(QModelIndex(), count(), count());
    m_lines.append(text);
    endInsertRows();
    // While following, each new line becomes the selection.
    if (m_pinned == -1)
        setSelected(count() - 1);
}

void MessageList::removeMessage(int index)
{
    if (index == -1)
        index = count() - 1;
    if (index < 0 || index >= count())
        return;
    beginRemoveRows(QModelIndex(), index, index);
    m_lines.removeAt(index);
    endRemoveRows();

    if (m_pinned > index)
        --m_pinned;
    if (m_pinned >= count() - 1)
        m_pinned = -1; // the pinned line is now the last one (or gone): follow again

    // While still pinned, the selection changes as the rows do. It is dropped if its own line
    // went, and moves up by one if it sat after the removed line.
    if (m_pinned == -1)
        setSelected(count() - 1);
    else if (m_selected == index)
        setSelected(-1);
    else if (m_selected > index)
        setSelected(m_selected - 1);
}

void MessageList::selectLine(int index)
{
    // Only an index strictly before the last line pins. With 10 lines, 9, -1 or 12 unpin, and the
    // selection is clamped to -1..9.
    m_pinned = (index >= 0 && index < count() - 1) ? index : -1;
    setSelected(std::clamp(index, -1, count() - 1));
}

void MessageList::clearSelection()
{
    setSelected(-1);
}

void MessageList::clear()
{
    beginResetModel();
    m_lines.clear();
    endResetModel();
    m_pinned = -1;
    setSelected(-1);
}

void MessageList::pageUp()
{
    pageBy(-kPageLines);
}

void MessageList::pageDown()
{
    pageBy(kPageLines);
}

void MessageList::pageBy(int lines)
{
    if (count() == 0)
        return;
    const int from = m_selected >= 0 ? m_selected : count() - 1;
    selectLine(std::clamp(from + lines, 0, count() - 1));
}

void MessageList::setSelected(int index)
{
    if (index == m_selected)
        return;
    m_selected = index;
    emit selectionChanged(index);
}

} // namespace orbix
