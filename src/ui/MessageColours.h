#pragma once

#include <QColor>
#include <QIdentityProxyModel>
#include <QPalette>

namespace orbix {

// The colour error lines are drawn in: a red that reads on the list's background, dark on a
// light one (#B00020, a contrast of about 7:1 on white) and light on a dark one (#FF6E6E). Qt's
// palette has no role for errors, so it is chosen by the lightness of the palette's base.
QColor ErrorColour(const QPalette &palette);

// The message list as the window shows it: every line that reports an error (see
// IsErrorMessage) gets the error colour as its foreground; the others keep the palette's.
class MessageColours : public QIdentityProxyModel {
    Q_OBJECT
public:
    explicit MessageColours(QObject *parent = nullptr) : QIdentityProxyModel(parent) {}

    // The palette of the view the lines are drawn on.
    void setPalette(const QPalette &palette) { m_palette = palette; }

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QPalette m_palette;
};

} // namespace orbix
