#pragma once

#include <QColor>
#include <QWidget>

namespace orbix {

// A small round activity lamp with a fill and a border colour.
class Lamp : public QWidget {
    Q_OBJECT
public:
    explicit Lamp(QWidget *parent = nullptr);
    void setColours(const QColor &fill, const QColor &border);
    QColor fill() const { return m_fill; }
    QColor border() const { return m_border; }
    QSize sizeHint() const override { return {14, 14}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QColor m_fill{32, 32, 32};
    QColor m_border{16, 16, 16};
};

} // namespace orbix
