/*
 * Draws a fixed 14-pixel round lamp whose colours are set from outside; a repaint is requested
 * only when a colour changes.
 */
#include "ui/Lamp.h"

#include <QPainter>

namespace orbix {

Lamp::Lamp(QWidget *parent) : QWidget(parent)
{
    setFixedSize(14, 14);
}

void Lamp::setColours(const QColor &fill, const QColor &border)
{
    if (fill == m_fill && border == m_border)
        return;
    m_fill = fill;
    m_border = border;
    update();
}

void Lamp::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(m_border, 1.5));
    p.setBrush(m_fill);
    // The 1.5-pixel inset keeps the 1.5-wide border inside the widget.
    p.drawEllipse(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
}

} // namespace orbix
