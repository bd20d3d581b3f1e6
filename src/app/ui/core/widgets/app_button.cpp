/*
 * Sizes and paints the labelled buttons and the floating button by hand on top of Pressable, which
 * receives the tap action and the spoken label. Setters store a field and then ask for what it
 * affects: a repaint, a new size hint, or refresh(), which passes label and action on to
 * Pressable. contentSizeHint() and paintContent() add up the same paddings, icon sizes and gaps
 * separately, so a changed measure has to be changed in both. While loading, an animation feeds an
 * angle to the painting and the tap action is withheld.
 */
#include "ui/core/widgets/app_button.h"

#include "ui/core/theme/app_colors.h"
#include "ui/core/theme/app_icons.h"
#include "ui/core/theme/app_motion.h"
#include "ui/core/theme/app_theme.h"
#include "ui/core/widgets/painting.h"
#include "ui/core/widgets/spinner.h"

#include <QAccessible>
#include <QPainter>
#include <QVariantAnimation>

namespace quillbox {

namespace {

struct ButtonColors {
    QColor fill;
    QColor border;
    QColor text;
    QColor overlay;
};

// Primary, danger and text leave the border as an invalid QColor; only secondary names an outline
// colour. A new kind needs its own case here, otherwise it ends up with four invalid colours.
ButtonColors colorsFor(ButtonKind kind, const AppColors& c) {
    switch (kind) {
    case ButtonKind::primary:
        return {c.primaryContainer, QColor(), c.onPrimary, withOpacity(c.onPrimary, 0.12)};
    case ButtonKind::danger:
        return {c.error, QColor(), c.onPrimary, withOpacity(c.onPrimary, 0.12)};
    case ButtonKind::secondary:
        return {c.card(), c.isDark() ? c.surfaceHighest : c.outlineVariant, c.onSurface, c.hover()};
    case ButtonKind::text:
        return {Qt::transparent, QColor(), c.primary, c.hover()};
    }
    return {};
}

int horizontalPadding(ButtonKind kind, bool compact) {
    if (kind == ButtonKind::text)
        return compact ? 10 : 12;
    return compact ? 16 : 24;
}

} // namespace

AppButton::AppButton(ButtonKind kind, const QString& label, Action action, QWidget* parent)
    : Pressable(parent), m_kind(kind), m_label(label), m_action(std::move(action)) {
    setPressedScale(0.98);
    setFocusRingRadius(AppTheme::radiusInput);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    refresh();
}

// The action is kept in m_action as well as handed to Pressable, so one that is set during loading
// waits until refresh() runs with loading off.
void AppButton::setAction(Action action) {
    m_action = std::move(action);
    refresh();
}

void AppButton::setLabel(const QString& label) {
    m_label = label;
    refresh();
    updateGeometry();
}

void AppButton::setLeadingIcon(const QString& icon) {
    m_leading = icon;
    updateGeometry();
    update();
}

void AppButton::setTrailingIcon(const QString& icon) {
    m_trailing = icon;
    updateGeometry();
    update();
}

void AppButton::setExpand(bool expand) {
    setExpanding(expand, false);
}

// Needs no new size hint, since the flag changes colours only; paintContent() applies it to the
// text kind alone.
void AppButton::setDanger(bool danger) {
    m_danger = danger;
    update();
}

void AppButton::setCompact(bool compact) {
    m_compact = compact;
    updateGeometry();
    update();
}

// Repeating the current value returns early and so skips the refresh and its accessibility event.
// With reduced motion no animation starts, and the spinner is drawn still at the last angle, 0 if
// it never turned.
void AppButton::setLoading(bool loading) {
    if (m_loading == loading)
        return;
    m_loading = loading;
    if (loading && !AppMotion::reduced()) {
        // Made on first use and kept as a child for later loads. It runs linearly from 0 to 360 in
        // 1000 ms and repeats until stopped, so 250 ms into a turn m_spin is 90.
        if (!m_spinner) {
            m_spinner = new QVariantAnimation(this);
            m_spinner->setStartValue(0.0);
            m_spinner->setEndValue(360.0);
            m_spinner->setDuration(1000);
            m_spinner->setLoopCount(-1);
            connect(m_spinner, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
                m_spin = v.toDouble();
                update();
            });
        }
        m_spinner->start();
    } else if (m_spinner) {
        m_spinner->stop();
    }
    // Has to come after m_loading is set, because refresh() reads it to take the tap action away
    // or give it back.
    refresh();
}

void AppButton::setSpokenText(const QString& spoken) {
    m_spoken = spoken;
    refresh();
}

// The empty action handed over during loading leaves m_action untouched, which is what lets the
// next refresh() with loading off restore the tap.
void AppButton::refresh() {
    setSpokenLabel(m_spoken.isEmpty() ? m_label : m_spoken);
    if (m_action && !m_loading)
        setOnTap(m_action);
    else
        setOnTap({});
    // The event names the state bit that changed, not its new value, so busy is set here when
    // loading ends as well as when it starts.
    QAccessible::State busy;
    busy.busy = true;
    QAccessibleStateChangeEvent event(this, busy);
    QAccessible::updateAccessibility(&event);
    update();
}

// A full-size primary button with a 50 px label and a leading icon needs 2 * 24 + 50 + 20 + 8 =
// 126; a compact text button with a 20 px label comes to 40 and is raised to 64. Loading plays no
// part, so the hint stays the same when the spinner replaces the label.
QSize AppButton::contentSizeHint() const {
    const int iconSize = m_compact ? 18 : 20;
    const QFontMetrics fm(AppTheme::font(TextRole::titleSmall));
    int w = 2 * horizontalPadding(m_kind, m_compact) + fm.horizontalAdvance(m_label);
    if (!m_leading.isEmpty())
        w += iconSize + 8;
    if (!m_trailing.isEmpty() && m_kind == ButtonKind::primary)
        w += iconSize + 8;
    return QSize(qMax(64, w), m_compact ? 40 : 48);
}

void AppButton::paintContent(QPainter& painter, const QRectF& rect, const PressState& state) {
    const AppColors c = AppColors::of(this);
    ButtonColors colors = colorsFor(m_kind, c);
    if (m_danger && m_kind == ButtonKind::text) {
        colors.text = c.error;
        colors.overlay = withOpacity(c.error, 0.08);
    }
    const qreal radius = AppTheme::radiusInput;
    // Set before the first box, so that box, icons and label dim alike.
    painter.setOpacity(state.enabled ? 1.0 : 0.38);
    // The shadow takes the fill's own colour at 22 % and has to be painted before the box that
    // covers its middle.
    if ((m_kind == ButtonKind::primary || m_kind == ButtonKind::danger) && state.enabled &&
        !c.isDark()) {
        QColor shadow = colors.fill;
        shadow.setAlphaF(0.22);
        paintShadows(painter, rect, radius, {AppColors::Shadow{shadow, QPointF(0, 2), 6}});
    }
    paintRoundedBox(painter, rect, radius, colors.fill, colors.border);
    // The overlay lies above the fill but below icon and label, which keep their full colour.
    if (highlightAmount() > 0)
        paintRoundedBox(painter, rect, radius, highlightColor(colors.overlay));

    const int iconSize = m_compact ? 18 : 20;
    if (m_loading) {
        const qreal d = m_compact ? 16 : 18;
        Spinner::paint(painter, QRectF(rect.center().x() - d / 2, rect.center().y() - d / 2, d, d),
                       colors.text, m_spin, 2);
        return;
    }
    const QFont font = AppTheme::font(TextRole::titleSmall);
    const QFontMetrics fm(font);
    const int textWidth = fm.horizontalAdvance(m_label);
    // The same condition as in contentSizeHint(): on other kinds a trailing icon is neither
    // measured nor drawn.
    const bool trailing = !m_trailing.isEmpty() && m_kind == ButtonKind::primary;
    int total = textWidth;
    if (!m_leading.isEmpty())
        total += iconSize + 8;
    if (trailing)
        total += iconSize + 8;
    // Icons and label are centred as one group. In a 126 px button with a leading icon and a 50 px
    // label the group is 78 wide and starts at 63 - 39 = 24, exactly the padding.
    qreal x = rect.center().x() - total / 2.0;
    if (!m_leading.isEmpty()) {
        AppIcons::paint(painter, QRectF(x, rect.center().y() - iconSize / 2.0, iconSize, iconSize),
                        m_leading, colors.text, iconSize);
        x += iconSize + 8;
    }
    painter.setFont(font);
    painter.setPen(colors.text);
    const QRectF textRect(x, rect.top(), textWidth + 1, rect.height());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                     fm.elidedText(m_label, Qt::ElideRight, int(rect.width())));
    x += textWidth + 8;
    if (trailing)
        AppIcons::paint(painter, QRectF(x, rect.center().y() - iconSize / 2.0, iconSize, iconSize),
                        m_trailing, colors.text, iconSize);
}

// The text "New item" is a literal in the spoken label, the size hint and the painting, so a new
// wording has to go into all three.
Fab::Fab(Action action, QWidget* parent) : Pressable(parent) {
    setSpokenLabel(QStringLiteral("New item"));
    setPressedScale(0.96);
    setFocusRingRadius(16);
    setOnTap(std::move(action));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Left padding 20, icon 24 and gap 8 add up to 52, the offset at which paintContent() starts the
// text.
QSize Fab::contentSizeHint() const {
    const QFontMetrics fm(AppTheme::font(TextRole::titleSmall));
    return QSize(20 + 24 + 8 + fm.horizontalAdvance(QStringLiteral("New item")) + 20, 56);
}

void Fab::paintContent(QPainter& painter, const QRectF& rect, const PressState& state) {
    const AppColors c = AppColors::of(this);
    painter.setOpacity(state.enabled ? 1.0 : 0.38);
    QList<AppColors::Shadow> shadows = c.floatingShadow();
    for (auto& s : shadows) { // the room around the button is the focus ring's: keep it tight
        s.offset = QPointF(0, 2);
        s.blur = 6;
    }
    paintShadows(painter, rect, 16, shadows);
    paintRoundedBox(painter, rect, 16, c.primaryContainer);
    if (highlightAmount() > 0)
        paintRoundedBox(painter, rect, 16, highlightColor(withOpacity(c.onPrimary, 0.12)));
    AppIcons::paint(painter, QRectF(rect.left() + 20, rect.center().y() - 12, 24, 24),
                    QStringLiteral("add"), c.onPrimary, 24);
    painter.setFont(AppTheme::font(TextRole::titleSmall));
    painter.setPen(c.onPrimary);
    // The text box ends 16 from the right edge instead of 20, which leaves 4 px to spare at the
    // hinted width: a 60 px text gives a 132 px button and a box of 132 - 68 = 64.
    painter.drawText(QRectF(rect.left() + 52, rect.top(), rect.width() - 52 - 16, rect.height()),
                     Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("New item"));
}

} // namespace quillbox
