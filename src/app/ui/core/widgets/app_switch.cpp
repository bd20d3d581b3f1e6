/*
 * Paints an on/off switch and a key-cap hint, and marks the hint as invisible to assistive
 * technology. A tap on the switch goes through setOn, which keeps m_on and the toggled state in
 * step, and then reports the new value. The hint gets its accessible interface from a factory that
 * is registered when the first hint is built and recognises the widget by class name.
 */
#include "ui/core/widgets/app_switch.h"

#include "ui/core/theme/app_colors.h"
#include "ui/core/theme/app_theme.h"
#include "ui/core/widgets/painting.h"

#include <QAccessibleWidget>
#include <QPainter>

namespace quillbox {

namespace {

// Keeps the widget's ordinary accessible state and adds the invisible flag, so the widget stays
// visible on screen.
class HiddenAccessible : public QAccessibleWidget {
public:
    explicit HiddenAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::StaticText) {}
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.invisible = true;
        return s;
    }
};

// The name must match the namespaced class name from the meta-object, so renaming the class or
// namespace means changing this string too. Returning null lets Qt go on to other factories.
QAccessibleInterface* shortcutHintFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("quillbox::ShortcutHint") && object && object->isWidgetType())
        return new HiddenAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

} // namespace

AppSwitch::AppSwitch(const QString& spokenLabel, QWidget* parent) : Pressable(parent) {
    setSpokenLabel(spokenLabel);
    // The initial state is set directly because setOn(false) would return early on a switch that
    // is already off.
    setToggled(false);
    setFocusRingRadius(16);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The value is flipped before the callback runs, so isOn() already gives the new state inside
    // it.
    setOnTap([this]() {
        setOn(!m_on);
        if (m_onChanged)
            m_onChanged(m_on);
    });
}

// Changes from code don't call m_onChanged; only a tap does.
void AppSwitch::setOn(bool on) {
    if (m_on == on)
        return;
    m_on = on;
    setToggled(on);
    update();
}

void AppSwitch::setOnChanged(std::function<void(bool)> action) {
    m_onChanged = std::move(action);
}

void AppSwitch::paintContent(QPainter& painter, const QRectF& rect, const PressState& state) {
    const AppColors c = AppColors::of(this);
    painter.setOpacity(state.enabled ? 1.0 : 0.38);
    const QRectF track = rect;
    if (m_on)
        paintRoundedBox(painter, track, track.height() / 2, c.primaryContainer);
    else
        paintRoundedBox(painter, track, track.height() / 2, c.surfaceHighest, c.outline);
    const qreal d = m_on ? 24 : 16;
    // In a 52 wide track starting at 0, the knob centre is 52 - 4 - 12 = 36 when on and 8 + 8 = 16
    // when off, so it sits 16 from the nearer end in both states.
    const qreal cx = m_on ? track.right() - 4 - d / 2 : track.left() + 8 + d / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_on ? c.onPrimary : c.outline);
    painter.drawEllipse(QPointF(cx, track.center().y()), d / 2, d / 2);
    if (highlightAmount() > 0) {
        painter.setBrush(highlightColor(c.hover()));
        painter.drawEllipse(QPointF(cx, track.center().y()), 18, 18);
    }
}

ShortcutHint::ShortcutHint(const QString& text, QWidget* parent) : QWidget(parent), m_text(text) {
    // A function-local static runs its initialiser once, so the factory is installed a single time
    // however many hints are created.
    static const bool installed = (QAccessible::installFactory(shortcutHintFactory), true);
    Q_UNUSED(installed);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ShortcutHint::sizeHint() const {
    const QFontMetrics fm(AppTheme::font(TextRole::label));
    // The text is drawn centred, so the extra 14 leaves 7 on either side.
    return QSize(fm.horizontalAdvance(m_text) + 14, 22);
}

void ShortcutHint::paintEvent(QPaintEvent*) {
    const AppColors c = AppColors::of(this);
    QPainter painter(this);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    paintRoundedBox(painter, r, 6, c.surfaceLowest,
                    c.isDark() ? c.surfaceHighest : c.outlineVariant);
    painter.setFont(AppTheme::font(TextRole::label));
    painter.setPen(c.textMuted);
    painter.drawText(rect(), Qt::AlignCenter, m_text);
}

} // namespace quillbox
