/*
 * Paints the main window's small pictures into transparent pixmaps at run time. badge draws a
 * rounded, coloured box with bold white centred text and serves every transport key. filePicture
 * and nodeNumberChangePicture draw a page outline and a warning triangle directly.
 */
#include "ui/Pictures.h"

#include <QPainter>
#include <QPainterPath>

namespace orbix {

namespace {

QPixmap badge(const QString &text, const QColor &colour, int width = 56, int height = 32)
{
    QPixmap pm(width, height);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The outline is the fill colour made darker, so the same call works for every badge colour.
    p.setPen(QPen(colour.darker(150), 1.5));
    p.setBrush(colour);
    // The box is inset by one pixel so the 1.5-wide pen is not clipped at the pixmap's edge.
    p.drawRoundedRect(QRectF(1, 1, width - 2, height - 2), 6, 6);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(12);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, width, height), Qt::AlignCenter, text);
    return pm;
}

} // namespace

QPixmap transportPicture(const QString &key)
{
    if (key == "USB")
        return badge("USB", QColor(40, 90, 170));
    if (key == "Pipe")
        return badge("NET", QColor(60, 130, 70));
    if (key == "Modem")
        return badge("MODEM", QColor(130, 80, 40));
    // Any key other than the three tested above, "Serial" included, gets the grey RS-232 badge.
    return badge("RS-232", QColor(90, 90, 90));
}

QPixmap filePicture(bool fileSelected)
{
    QPixmap pm(26, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath page;
    page.moveTo(2, 1);
    page.lineTo(17, 1);
    // The top right corner is cut: the outline runs from (17,1) to (24,8) instead of to the
    // corner.
    page.lineTo(24, 8);
    page.lineTo(24, 31);
    page.lineTo(2, 31);
    page.closeSubpath();
    p.setPen(QPen(QColor(80, 80, 80), 1.2));
    // A selected file's page is pale yellow with text lines; with no file it is plain grey.
    p.setBrush(fileSelected ? QColor(255, 250, 220) : QColor(235, 235, 235));
    p.drawPath(page);
    if (fileSelected) {
        p.setPen(QColor(60, 90, 160));
        // Draws four lines, at y = 12, 16, 20 and 24; the next, 28, is past the limit of 26.
        for (int y = 12; y <= 26; y += 4)
            p.drawLine(6, y, 20, y);
    }
    return pm;
}

QPixmap nodeNumberChangePicture()
{
    QPixmap pm(24, 24);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath tri;
    tri.moveTo(12, 2);
    tri.lineTo(22, 21);
    tri.lineTo(2, 21);
    tri.closeSubpath();
    p.setPen(QPen(QColor(150, 100, 0), 1.2));
    p.setBrush(QColor(255, 200, 40));
    p.drawPath(tri);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(13);
    p.setFont(f);
    p.setPen(Qt::black);
    // The text box starts 5 pixels down, so the "!" sits in the wider lower part of the triangle.
    p.drawText(QRect(0, 5, 24, 17), Qt::AlignCenter, "!");
    return pm;
}

} // namespace orbix
