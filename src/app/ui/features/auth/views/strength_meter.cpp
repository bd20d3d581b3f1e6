/*
 * Paints the password strength meter and the small badge shown when the passwords match. The meter
 * keeps the previous and the current strength together with a progress value; setStrength() shifts
 * the two and starts an animation whose ticks update the progress and repaint. paintEvent() then
 * blends each bar between its old and new colour. The badge has no state: its owner simply shows
 * or hides it.
 */
#include "ui/features/auth/views/strength_meter.h"

#include "ui/core/accessibility.h"
#include "ui/core/theme/app_colors.h"
#include "ui/core/theme/app_icons.h"
#include "ui/core/theme/app_motion.h"
#include "ui/core/theme/app_theme.h"
#include "ui/core/widgets/painting.h"

#include <QAccessible>
#include <QPainter>
#include <QVariantAnimation>

namespace quillbox {

namespace {
constexpr int kBars = 4;
constexpr int kBarHeight = 4;
constexpr int kGap = 6;
constexpr int kPadding = 12;

// Without a strength the name stays general, so that no empty value is read out after the colon.
QString spokenStrength(PasswordStrength strength) {
    return strength == PasswordStrength::none
               ? QStringLiteral("Password strength")
               : QStringLiteral("Password strength: %1").arg(strength.label());
}
} // namespace

StrengthMeter::StrengthMeter(QWidget* parent)
    : QWidget(parent), m_animation(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("strengthMeter"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(spokenStrength(m_strength));
    accessibility::setRole(this, QAccessible::StaticText);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    // Each tick stores the eased progress and asks for a repaint; the blending itself happens in
    // paintEvent().
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_progress = v.toDouble();
        update();
    });
}

void StrengthMeter::setStrength(PasswordStrength strength) {
    // An unchanged strength must not restart the fade or notify screen readers again, as the
    // caller may set it on every refresh.
    if (strength == m_strength)
        return;
    m_previous = m_strength;
    m_strength = strength;
    setAccessibleName(spokenStrength(strength));
    // Sent after the new name is stored, because a screen reader reacting to the event asks for
    // the current name.
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
    m_animation->stop();
    const int duration = AppMotion::of(this, AppMotion::hoverMs);
    // When the motion setting yields no duration, the progress jumps straight to 1 and the bars
    // take their final colours at once.
    if (duration > 0) {
        m_progress = 0;
        m_animation->setDuration(duration);
        m_animation->start();
    } else {
        m_progress = 1;
    }
    update();
}

// A strength of none leaves the switch and gets the neutral track colour, which differs between
// dark and light themes. paintEvent() relies on this to colour the unfilled bars.
QColor StrengthMeter::barColor(PasswordStrength strength) const {
    const AppColors c = AppColors::of(this);
    switch (strength) {
    case PasswordStrength::weak:
        return c.error;
    case PasswordStrength::fair:
        return c.warning;
    case PasswordStrength::good:
        return c.primary;
    case PasswordStrength::strong:
        return c.success;
    case PasswordStrength::none:
        break;
    }
    return c.isDark() ? c.surfaceHighest : c.surfaceHigh;
}

QSize StrengthMeter::sizeHint() const {
    const int label = AppTheme::text(TextRole::label).lineHeight();
    // The height adds padding, label, an 8 px gap, the bars and padding again: a label line of 16
    // gives 12 + 16 + 8 + 4 + 12 = 52. The vertical policy is Fixed, so this height is binding,
    // while the width of 240 is only a starting point. The offsets in paintEvent() must match.
    return QSize(240, kPadding + label + 8 + kBarHeight + kPadding);
}

void StrengthMeter::paintEvent(QPaintEvent*) {
    const AppColors c = AppColors::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintRoundedBox(painter, rect(), AppTheme::radiusInput, c.surfaceLow);

    const TextStyle labelStyle = AppTheme::text(TextRole::label);
    const QRectF labelRect(kPadding, kPadding, width() - 2 * kPadding, labelStyle.lineHeight());
    painter.setFont(labelStyle.font());
    painter.setPen(m_strength == PasswordStrength::none ? c.textMuted : barColor(m_strength));
    painter.drawText(labelRect, Qt::AlignRight | Qt::AlignVCenter, m_strength.label());

    const QColor track = barColor(PasswordStrength::none);
    const qreal top = labelRect.bottom() + 8;
    // At a width of 240 this is (240 - 24 - 18) / 4 = 49.5. The bars then start at 12, 67.5, 123
    // and 178.5, and the last ends at 228, leaving the 12 px padding.
    const qreal barWidth = (width() - 2 * kPadding - (kBars - 1) * kGap) / qreal(kBars);
    for (int i = 0; i < kBars; ++i) {
        // Going from one filled bar to three, the first bar blends between the two strength
        // colours, the next two fade in from the track, and the fourth stays as track.
        const QColor before = i < m_previous.bars() ? barColor(m_previous) : track;
        const QColor after = i < m_strength.bars() ? barColor(m_strength) : track;
        const QRectF bar(kPadding + i * (barWidth + kGap), top, barWidth, kBarHeight);
        paintRoundedBox(painter, bar, kBarHeight / 2.0, lerpColor(before, after, m_progress));
    }
}

MatchedBadge::MatchedBadge(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("matchedBadge"));
    setAccessibleName(QStringLiteral("Passwords match"));
    accessibility::setRole(this, QAccessible::StaticText);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize MatchedBadge::sizeHint() const {
    const QFontMetrics fm(AppTheme::font(TextRole::label));
    // Left margin, icon, gap, text and right margin. The text therefore starts at 8 + 14 + 4 = 26,
    // the offset paintEvent() uses, so both must change together.
    return QSize(8 + 14 + 4 + fm.horizontalAdvance(QStringLiteral("Matched")) + 8, 22);
}

void MatchedBadge::paintEvent(QPaintEvent*) {
    const AppColors c = AppColors::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A radius of half the height makes the ends fully round.
    paintRoundedBox(painter, rect(), height() / 2.0,
                    withOpacity(c.success, c.isDark() ? 0.16 : 0.10));
    AppIcons::paint(painter, QRectF(8, (height() - 14) / 2.0, 14, 14), QStringLiteral("check"),
                    c.success, 14);
    painter.setFont(AppTheme::font(TextRole::label));
    painter.setPen(c.success);
    painter.drawText(QRectF(26, 0, width() - 26, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     QStringLiteral("Matched"));
}

} // namespace quillbox
