/*
 * Fades a widget in by animating an opacity effect placed on it, then removes the effect. FadeIn
 * swaps its child by key and marks a fade as pending; the fade starts at once if the container is
 * visible, else at its next show.
 */
#include "ui/core/widgets/fade_in.h"

#include "ui/core/theme/app_motion.h"

#include <QGraphicsOpacityEffect>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace quillbox {

void fadeInWidget(QWidget* widget, int durationMs) {
    if (!widget)
        return;
    const int duration = AppMotion::of(widget, durationMs);
    // With no motion, any effect left by an earlier fade is removed, so the widget is fully
    // opaque.
    if (duration <= 0) {
        widget->setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(0.0);
    widget->setGraphicsEffect(effect);
    // The animation belongs to the effect, and a widget deletes its old effect when given a new
    // one. A second fade therefore ends the first.
    auto* animation = new QVariantAnimation(effect);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(duration);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    QPointer<QGraphicsOpacityEffect> guard(effect);
    QObject::connect(animation, &QVariantAnimation::valueChanged, effect,
                     [effect](const QVariant& v) { effect->setOpacity(v.toDouble()); });
    QObject::connect(animation, &QVariantAnimation::finished, widget, [widget, guard]() {
        // Effects cost a render pass each frame: drop it once opaque.
        if (guard && widget->graphicsEffect() == guard)
            widget->setGraphicsEffect(nullptr);
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

FadeIn::FadeIn(int durationMs, QWidget* parent) : QWidget(parent), m_durationMs(durationMs) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void FadeIn::setChild(QWidget* child, const QString& key) {
    if (m_child && key == m_key) {
        // The caller has handed over `child` either way, so the unneeded duplicate is deleted
        // here.
        if (child && child != m_child)
            child->deleteLater();
        return;
    }
    if (m_child) {
        layout()->removeWidget(m_child);
        // deleteLater waits for the event loop; hiding keeps the old child from showing beside the
        // new one until then.
        m_child->hide();
        m_child->deleteLater();
    }
    m_child = child;
    m_key = key;
    if (child) {
        layout()->addWidget(child);
        child->show();
    }
    m_pending = true;
    if (isVisible())
        start();
}

bool FadeIn::isAnimating() const {
    // The effect exists only while the fade runs, so its presence serves as the flag.
    return m_child && m_child->graphicsEffect() != nullptr;
}

void FadeIn::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_pending)
        start();
}

void FadeIn::start() {
    // Cleared first, so hiding and showing the container again doesn't repeat the fade.
    m_pending = false;
    fadeInWidget(m_child, m_durationMs);
}

} // namespace quillbox
