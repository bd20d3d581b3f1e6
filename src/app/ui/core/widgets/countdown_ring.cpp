/*
 * Draws a countdown as a faint full circle with a coloured arc over it and, if asked, the number
 * in the middle. setTime stores the values and schedules a repaint; paintEvent then hands the
 * stored state to the static paint, which needs no widget and so serves other controls as well.
 */
#include "ui/core/widgets/countdown_ring.h"

#include "ui/core/theme/app_colors.h"
#include "ui/core/theme/app_theme.h"

#include <QAccessible>
#include <QPainter>

namespace quillbox {

CountdownRing::CountdownRing(int diameter, qreal strokeWidth, bool showNumber, const QString& unit,
                             QWidget* parent)
    : QWidget(parent), m_diameter(diameter), m_stroke(strokeWidth), m_showNumber(showNumber),
      m_unit(unit) {
    setFixedSize(diameter, diameter);
    setTime(0, 30);
}

void CountdownRing::setTime(int remaining, int period) {
    // The empty-name test lets the constructor's first call through when its values equal the
    // member defaults, so the accessible name gets set.
    if (remaining == m_remaining && period == m_period && !accessibleName().isEmpty())
        return;
    m_remaining = remaining;
    m_period = period;
    setAccessibleName(QStringLiteral("%1 seconds left").arg(remaining));
    update();
}

double CountdownRing::fraction(int remaining, int period) {
    if (period <= 0)
        return 0.0;
    return std::clamp(double(remaining) / double(period), 0.0, 1.0);
}

QColor CountdownRing::ringColor() const {
    const AppColors c = AppColors::of(this);
    return isWarning(m_remaining) ? c.warning : c.primary;
}

void CountdownRing::paint(QPainter& painter, const QRectF& rect, int remaining, int period,
                          qreal stroke, bool showNumber, const QString& unit, const AppColors& c) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so half the stroke (1.75 for 3.5) is taken off each side to
    // keep the ring inside the rectangle.
    const qreal inset = stroke / 2;
    const QRectF r = rect.adjusted(inset, inset, -inset, -inset);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withOpacity(c.onSurface, 0.10), stroke));
    painter.drawEllipse(r);
    const double f = fraction(remaining, period);
    const QColor color = isWarning(remaining) ? c.warning : c.primary;
    // drawArc counts in sixteenths of a degree and a negative span runs clockwise: 15 of 30 gives
    // -2880, half a turn. At zero nothing is drawn, as the round caps could leave a dot.
    if (f > 0) {
        QPen pen(color, stroke);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        // From 12 o'clock, clockwise.
        painter.drawArc(r, 90 * 16, -int(std::lround(f * 360 * 16)));
    }
    if (showNumber) {
        QFont font = AppTheme::text(TextRole::codeSmall).weight(700).font();
        painter.setFont(font);
        painter.setPen(isWarning(remaining) ? c.warning : c.onSurface);
        painter.drawText(rect, Qt::AlignCenter, QString::number(remaining) + unit);
    }
    painter.restore();
}

void CountdownRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, rect(), m_remaining, m_period, m_stroke, m_showNumber, m_unit,
          AppColors::of(this));
}

} // namespace quillbox
