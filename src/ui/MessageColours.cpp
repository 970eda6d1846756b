/*
 * ErrorColour picks a red by the lightness of the palette's base, and the proxy gives it as the
 * foreground of the lines IsErrorMessage accepts.
 */
#include "ui/MessageColours.h"

#include "log/MessageKinds.h"

#include <QBrush>

namespace orbix {

QColor ErrorColour(const QPalette &palette)
{
    // A lightness of 128 or more counts as a light background.
    return palette.color(QPalette::Base).lightness() >= 128 ? QColor(0xB0, 0x00, 0x20) : QColor(0xFF, 0x6E, 0x6E);
}

QVariant MessageColours::data(const QModelIndex &index, int role) const
{
    // The check reads the line's display text; every other role passes through unchanged.
    if (role == Qt::ForegroundRole && IsErrorMessage(QIdentityProxyModel::data(index, Qt::DisplayRole).toString()))
        return QBrush(ErrorColour(m_palette));
    return QIdentityProxyModel::data(index, role);
}

} // namespace orbix
