/*
 * Applies a set of colours to a root widget and fades from one set to the next. The scope is
 * recorded in a dynamic property of its root, where install() and of() find it again. setColors()
 * sets the target and either jumps or runs an animation; both ways lead through step(), which
 * updates the current colours, replaces the style sheet when needed, repaints and emits changed().
 */
#include "ui/core/theme/theme_scope.h"

#include "ui/core/theme/app_theme.h"

#include <QToolTip>
#include <QVariantAnimation>
#include <QWidget>

namespace quillbox {

namespace {
constexpr const char* kScopeProperty = "_quillbox_themeScope";
}

ThemeScope::ThemeScope(QWidget* root, const AppColors& colors)
    : QObject(root), m_root(root), m_colors(colors), m_from(colors), m_target(colors) {
    // Stored as a plain QObject pointer, the type that install() and of() ask for before casting
    // back.
    root->setProperty(kScopeProperty, QVariant::fromValue(static_cast<QObject*>(this)));
    AppTheme::ensureFonts();
    root->setFont(AppTheme::defaultFont());
    applySheet(colors);
}

ThemeScope* ThemeScope::install(QWidget* root, const AppColors& colors) {
    // A root has one scope: a second install moves the existing one to the new colours without a
    // fade.
    if (auto* existing =
            qobject_cast<ThemeScope*>(root->property(kScopeProperty).value<QObject*>())) {
        existing->setColors(colors);
        return existing;
    }
    return new ThemeScope(root, colors);
}

ThemeScope* ThemeScope::of(const QWidget* context) {
    // The walk goes up through parents, so a nested root with its own scope hides the outer one.
    for (const QWidget* w = context; w; w = w->parentWidget()) {
        const QVariant value = w->property(kScopeProperty);
        if (value.isValid())
            if (auto* scope = qobject_cast<ThemeScope*>(value.value<QObject*>()))
                return scope;
    }
    return nullptr;
}

void ThemeScope::setColors(const AppColors& colors, int durationMs) {
    // A finished animation also stays here until the next change. It is deleted later, not at
    // once, since a listener of changed() may call this while the animation is still emitting.
    if (m_animation) {
        m_animation->stop();
        m_animation->deleteLater();
        m_animation = nullptr;
    }
    m_target = colors;
    if (durationMs <= 0 || m_colors == colors) {
        step(1.0);
        return;
    }
    // Starts from the colours now on show, so a change in the middle of a fade continues without a
    // jump.
    m_from = m_colors;
    m_animation = new QVariantAnimation(this);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(durationMs);
    m_animation->setEasingCurve(QEasingCurve::InOutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { step(value.toDouble()); });
    connect(m_animation, &QVariantAnimation::finished, this, [this]() { step(1.0); });
    m_animation->start();
}

void ThemeScope::step(double t) {
    m_colors = t >= 1.0 ? m_target : m_from.lerp(m_target, t);
    // The style sheet follows the side the brightness is on; the last step lands exactly.
    const AppColors& sheet = t >= 1.0 ? m_target : (t >= 0.5 ? m_target : m_from);
    // Setting a style sheet restyles the whole widget tree, so it is not done on every frame. In
    // an undisturbed fade, t = 0.25 keeps the old sheet, the first step at 0.5 or above applies
    // the new one, and later steps skip this.
    if (!m_sheetColors || *m_sheetColors != sheet)
        applySheet(sheet);
    if (m_root)
        m_root->update();
    emit changed();
}

void ThemeScope::applySheet(const AppColors& colors) {
    m_sheetColors = colors;
    if (!m_root)
        return;
    m_root->setPalette(AppTheme::palette(colors));
    m_root->setStyleSheet(AppTheme::styleSheet(colors));
    // The tooltip palette is shared by the whole application, so a scope on an embedded widget
    // leaves it alone.
    if (m_root->isWindow())
        QToolTip::setPalette(AppTheme::toolTipPalette(colors));
}

} // namespace quillbox
