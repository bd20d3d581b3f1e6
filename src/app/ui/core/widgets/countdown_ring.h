#pragma once

#include <QWidget>

namespace quillbox {

// A ring that empties as the period runs out, with the seconds in the middle. Accent colour
// while more than 5 seconds remain, the warning colour at 5 or fewer. Read as "{remaining}
// seconds left".
class CountdownRing : public QWidget {
    Q_OBJECT
public:
    CountdownRing(int diameter = 44, qreal strokeWidth = 3.5, bool showNumber = true,
                  const QString& unit = QString(), QWidget* parent = nullptr);

    void setTime(int remaining, int period);
    int remaining() const { return m_remaining; }
    int period() const { return m_period; }

    // remaining / period within 0..1; 0 when the period is not positive.
    static double fraction(int remaining, int period);
    static bool isWarning(int remaining) { return remaining <= 5; }
    QColor ringColor() const;

    QSize sizeHint() const override { return QSize(m_diameter, m_diameter); }
    // Paints a ring into `rect` (used by controls that draw one themselves).
    static void paint(QPainter& painter, const QRectF& rect, int remaining, int period,
                      qreal strokeWidth, bool showNumber, const QString& unit,
                      const class AppColors& colors);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int m_diameter;
    qreal m_stroke;
    bool m_showNumber;
    QString m_unit;
    int m_remaining = 0;
    int m_period = 30;
};

} // namespace quillbox
