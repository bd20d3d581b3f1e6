#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace quillbox {

// A small progress circle. It turns while shown (not with reduced motion).
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(int diameter = 18, QWidget* parent = nullptr);
    void setColor(const QColor& color);
    QSize sizeHint() const override { return QSize(m_diameter, m_diameter); }
    // Draws one frame of the circle (used by buttons that paint a spinner themselves).
    static void paint(QPainter& painter, const QRectF& rect, const QColor& color, qreal angle,
                      qreal stroke);

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    int m_diameter;
    QColor m_color;
    qreal m_angle = 0;
    QVariantAnimation* m_animation;
};

} // namespace quillbox
