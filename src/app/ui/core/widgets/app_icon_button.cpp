/*
 * Builds icon-only buttons: a general one, a small one with a tooltip, and one that copies a
 * value. The shared paintContent asks the virtual shownIcon and shownColor at paint time, so the
 * copy button changes its look without painting anything itself. Its tap handler exists only while
 * it has a value and leads to copy(), which passes the value to the CopyFeedback object; that
 * object's changed signal then causes the repaint.
 */
#include "ui/core/widgets/app_icon_button.h"

#include "ui/core/theme/app_colors.h"
#include "ui/core/theme/app_icons.h"
#include "ui/core/widgets/copy_feedback.h"

#include <QPainter>

namespace quillbox {

AppIconButton::AppIconButton(const QString& icon, const QString& spokenLabel, Action action,
                             QWidget* parent)
    : Pressable(parent), m_icon(icon) {
    setSpokenLabel(spokenLabel);
    setPressedScale(0.94);
    setFocusRingRadius(m_box / 2.0);
    setOnTap(std::move(action));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void AppIconButton::setIcon(const QString& icon) {
    m_icon = icon;
    update();
}

void AppIconButton::setColor(const QColor& color) {
    m_color = color;
    update();
}

void AppIconButton::setIconSize(int size) {
    m_iconSize = size;
    update();
}

// The focus ring has to follow the box: a circular box of 32 gets radius 16, while a square one
// keeps 8 at any size.
void AppIconButton::setBoxSize(int size) {
    m_box = size;
    setFocusRingRadius(m_circular ? size / 2.0 : 8);
    updateGeometry();
}

void AppIconButton::setCircular(bool circular) {
    m_circular = circular;
    setFocusRingRadius(circular ? m_box / 2.0 : 8);
    update();
}

// A valid colour set by the caller wins even over the selected state; setting an invalid QColor
// brings the theme colours back.
QColor AppIconButton::shownColor() const {
    const AppColors c = AppColors::of(this);
    if (m_color.isValid())
        return m_color;
    return isSelected() ? c.primary : c.onSurfaceVariant;
}

void AppIconButton::paintContent(QPainter& painter, const QRectF& rect, const PressState& state) {
    const AppColors c = AppColors::of(this);
    const qreal radius = m_circular ? rect.width() / 2 : 8;
    painter.setPen(Qt::NoPen);
    if (isSelected()) {
        painter.setBrush(c.selected());
        painter.drawRoundedRect(rect, radius, radius);
    }
    if (highlightAmount() > 0) {
        painter.setBrush(
            highlightColor(state.pressed ? withOpacity(c.onSurface, 0.10) : c.hover()));
        painter.drawRoundedRect(rect, radius, radius);
    }
    // Opacity is lowered only after the backgrounds are drawn, so a disabled button fades its icon
    // but not its selected fill.
    painter.setOpacity(state.enabled ? 1.0 : 0.38);
    AppIcons::paint(painter, rect, shownIcon(), shownColor(), m_iconSize);
}

SectionAction::SectionAction(const QString& icon, const QString& spokenLabel, Action action,
                             QWidget* parent)
    : AppIconButton(icon, spokenLabel, std::move(action), parent) {
    setIconSize(18);
    setBoxSize(32);
    setTip(spokenLabel);
}

// The base gets an empty action, so a tap has nothing to run until setValue supplies a value.
CopyIconButton::CopyIconButton(const QString& spokenLabel, const QString& announcement,
                               QWidget* parent)
    : AppIconButton(QStringLiteral("content_copy"), spokenLabel, {}, parent),
      m_announcement(announcement), m_feedback(new CopyFeedback(this)) {
    connect(m_feedback, &CopyFeedback::changed, this, [this]() { update(); });
}

// An empty string still counts as a value; only an empty optional removes the action. The handler
// reads m_value when tapped, not when installed.
void CopyIconButton::setValue(std::optional<QString> value) {
    m_value = std::move(value);
    if (m_value)
        setOnTap([this]() { copy(); });
    else
        setOnTap({});
}

bool CopyIconButton::copied() const {
    return m_feedback->copied();
}

void CopyIconButton::copy() {
    if (!m_value)
        return;
    // The on-copied action is skipped when the copy reports failure.
    if (m_feedback->copy(*m_value, m_announcement, m_secret) && m_onCopied)
        m_onCopied();
}

QString CopyIconButton::shownIcon() const {
    return copied() ? QStringLiteral("check") : AppIconButton::shownIcon();
}

// While the tick shows, the success colour replaces even a colour set with setColor.
QColor CopyIconButton::shownColor() const {
    return copied() ? AppColors::of(this).success : AppIconButton::shownColor();
}

} // namespace quillbox
