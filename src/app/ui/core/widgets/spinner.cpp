/*
 * Draws a faint ring with a brighter arc, turned by a looping animation that stores its angle and
 * asks for a repaint. Showing the widget starts the animation and hiding it stops it, so a hidden
 * spinner costs no repaints.
 */
#include "ui/core/widgets/spinner.h"

#include "ui/core/theme/app_colors.h"
#include "ui/core/theme/app_motion.h"

#include <QAccessible>
#include <QPainter>
#include <QVariantAnimation>

namespace quillbox {

Spinner::Spinner(int diameter, QWidget* parent)
    : QWidget(parent), m_diameter(diameter), m_animation(new QVariantAnimation(this)) {
    setFixedSize(diameter, diameter);
    setAccessibleName(QStringLiteral("Loading"));
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(360.0);
    m_animation->setDuration(1000);
    // Loops until stopped; 360 and 0 draw the same frame, so the wrap does not show.
    m_animation->setLoopCount(-1);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_angle = v.toDouble();
        update();
    });
}

void Spinner::setColor(const QColor& color) {
    m_color = color;
    update();
}

void Spinner::paint(QPainter& painter, const QRectF& rect, const QColor& color, qreal angle,
                    qreal stroke) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so half the stroke must fit inside: a rect of 18 with stroke 2
    // gives a circle of 16.
    const qreal inset = stroke / 2;
    const QRectF r = rect.adjusted(inset, inset, -inset, -inset);
    painter.setPen(QPen(withOpacity(color, 0.2), stroke));
    painter.drawEllipse(r);
    QPen pen(color, stroke);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // Qt counts sixteenths of a degree, anticlockwise from three o'clock. Angle 0 starts at the
    // top, 90 at three o'clock, and the negative span runs clockwise.
    painter.drawArc(r, int((90 - angle) * 16), int(-100 * 16));
    painter.restore();
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor color = m_color.isValid() ? m_color : AppColors::of(this).primary;
    paint(painter, rect(), color, m_angle, qMax(2.0, m_diameter / 9.0));
}

void Spinner::showEvent(QShowEvent*) {
    if (!AppMotion::reduced())
        m_animation->start();
}

void Spinner::hideEvent(QHideEvent*) {
    m_animation->stop();
}

} // namespace quillbox
