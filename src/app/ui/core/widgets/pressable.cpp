/*
 * Gives custom-drawn controls button behaviour: taps, long presses, context menus, keyboard use, a
 * focus ring and a screen-reader node. Pointer and key events update the hover, press and focus
 * flags, and taps from pointer, keyboard and screen reader meet in activate. Changes to those
 * flags end in stateChanged, which fades the highlight, repaints and signals. For painting,
 * pressState combines the flags with whether the control is active, and subclasses draw in
 * paintContent. An application-wide event filter remembers whether keys or the pointer were used
 * last, which decides if a focused control shows its ring.
 */
#include "ui/core/widgets/pressable.h"

#include "ui/core/accessibility.h"
#include "ui/core/theme/app_colors.h"
#include "ui/core/theme/app_motion.h"
#include "ui/core/widgets/painting.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QPainter>
#include <QVariantAnimation>

namespace quillbox {

namespace {

const QString kPress = QAccessibleActionInterface::pressAction();
const QString kShowMenu = QAccessibleActionInterface::showMenuAction();

// One node for screen readers: button (or not), enabled, selected, toggled, the spoken label;
// its press runs the tap, its menu the long press or the context menu at the centre.
class PressableAccessible : public accessibility::ExposedWidget {
public:
    explicit PressableAccessible(Pressable* p)
        : ExposedWidget(p, p->isButton() ? QAccessible::Button : QAccessible::Client) {}

    Pressable* pressable() const { return static_cast<Pressable*>(widget()); }

    QAccessible::Role role() const override {
        // The order matters: a role given explicitly wins even over pointer-only, and pointer-only
        // wins over what the control would be by itself.
        if (const auto given = accessibility::givenRole(widget()))
            return *given;
        if (accessibility::isPointerOnly(widget()))
            return QAccessible::Client;
        if (pressable()->isButton())
            return pressable()->toggled().has_value() ? QAccessible::CheckBox : QAccessible::Button;
        // Not a control: a named region, or (unnamed) no object of its own.
        return pressable()->accessibleName().isEmpty() ? QAccessible::Client
                                                       : QAccessible::Grouping;
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        const Pressable* p = pressable();
        // A non-button without a tap action is just a region or plain content, so it isn't
        // announced as disabled.
        s.disabled = p->isButton() && !p->isActive();
        s.focusable = p->isActive() && !accessibility::isPointerOnly(p);
        if (p->toggled()) {
            s.checkable = true;
            s.checked = *p->toggled();
        }
        if (role() == QAccessible::RadioButton) { // one choice of several: checked when chosen
            s.checkable = true;
            s.checked = p->isSelected();
        } else {
            s.selectable = p->isSelected() || s.selectable;
            s.selected = p->isSelected();
        }
        s.busy = p->isBusy();
        return s;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return accessibility::isPointerOnly(widget()) ? QString()
                                                          : pressable()->accessibleName();
        if (t == QAccessible::Value)
            return pressable()->spokenValue();
        if (t == QAccessible::Description &&
            pressable()->toolTip() == pressable()->accessibleName())
            return QString(); // the tooltip says what the name says: read it once
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override {
        QStringList names;
        if (pressable()->isActive())
            names << kPress << kShowMenu;
        return names;
    }
    void doAction(const QString& name) override {
        if (name == kPress)
            pressable()->activate();
        else if (name == kShowMenu)
            pressable()->longPressOrMenu();
    }
};

// Focus rings show in keyboard mode: after a key press, until the next pointer press.
class FocusHighlight : public QObject {
public:
    static FocusHighlight& instance() {
        static FocusHighlight* highlight = [] {
            auto* h = new FocusHighlight();
            // Installed on the application object, the filter sees events bound for every widget,
            // so one instance serves all controls.
            qApp->installEventFilter(h);
            return h;
        }();
        return *highlight;
    }
    bool keyboardMode() const { return m_keyboard; }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
        // A key taken by a shortcut arrives only as ShortcutOverride, without a KeyPress, so both
        // count as keyboard use.
        case QEvent::ShortcutOverride:
            setMode(true);
            break;
        case QEvent::MouseButtonPress:
        case QEvent::TouchBegin:
            setMode(false);
            break;
        default:
            break;
        }
        // The filter only watches; returning false lets the event go on to its receiver.
        return false;
    }

private:
    void setMode(bool keyboard) {
        if (m_keyboard == keyboard)
            return;
        m_keyboard = keyboard;
        // Only the focused widget can show a ring, so it alone needs repainting when the mode
        // flips.
        if (QWidget* focused = QApplication::focusWidget())
            focused->update();
    }
    bool m_keyboard = false;
};

QAccessibleInterface* pressableFactory(const QString& className, QObject* object) {
    // Qt asks with each class name up the inheritance chain, so a subclass with no interface of
    // its own still matches here. That also makes the cast to Pressable valid.
    if (className == QLatin1String("quillbox::Pressable") && object && object->isWidgetType())
        return new PressableAccessible(static_cast<Pressable*>(object));
    return nullptr;
}

} // namespace

Pressable::Pressable(QWidget* parent) : QWidget(parent) {
    // The comma expression installs the factory once per process, when the first Pressable is
    // built.
    static const bool installed = (QAccessible::installFactory(pressableFactory), true);
    Q_UNUSED(installed);
    FocusHighlight::instance();
    setAttribute(Qt::WA_Hover);
    // Without tracking, move events come only while a button is held, which is all that
    // mouseMoveEvent needs to cancel a press.
    setMouseTracking(false);
    m_longPressTimer.setSingleShot(true);
    m_longPressTimer.setInterval(longPressMs);
    connect(&m_longPressTimer, &QTimer::timeout, this, [this]() {
        if (!m_pressed || !isActive())
            return;
        // The flag and the cleared press both keep the release that follows from counting as a
        // tap.
        m_longPressFired = true;
        setPressed(false);
        if (m_onLongPress)
            m_onLongPress();
        else if (m_onContextMenu)
            m_onContextMenu(m_pressGlobal);
    });
    m_scaleAnimation = new QVariantAnimation(this);
    connect(m_scaleAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_scale = v.toDouble();
        update();
    });
    m_highlightAnimation = new QVariantAnimation(this);
    connect(m_highlightAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) {
                m_highlight = v.toDouble();
                update();
            });
    setContentsMargins(ringMargin(), ringMargin(), ringMargin(), ringMargin());
    // No tap action is set yet, so the control starts inactive: no keyboard focus and the arrow
    // cursor.
    updateActive();
}

Pressable::~Pressable() = default;

void Pressable::setOnTap(Action action) {
    m_onTap = std::move(action);
    // Setting or clearing the tap action is what turns the control on or off, so focus policy,
    // cursor and accessibility state must follow.
    updateActive();
}

void Pressable::setOnLongPress(Action action) {
    m_onLongPress = std::move(action);
}

void Pressable::setOnContextMenu(MenuAction action) {
    m_onContextMenu = std::move(action);
}

bool Pressable::isActive() const {
    // The tap action decides: a control that has only a long-press or menu action stays inactive
    // and runs neither.
    return bool(m_onTap) && isEnabled();
}

void Pressable::setSpokenLabel(const QString& label) {
    // An unchanged label returns early, so assistive tools aren't notified for nothing.
    if (accessibleName() == label)
        return;
    setAccessibleName(label);
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

void Pressable::setTip(const QString& tip) {
    setToolTip(tip);
}

void Pressable::setFocusRingRadius(qreal radius) {
    m_ringRadius = radius;
    update();
}

void Pressable::setMinTapSize(QSize size) {
    m_minTapSize = size;
    updateGeometry();
}

void Pressable::setSelected(bool selected) {
    if (m_selected == selected)
        return;
    m_selected = selected;
    // In a state change event a set flag means "this changed", not "this is now true"; the new
    // value is read from state().
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
    stateChanged();
}

void Pressable::setToggled(std::optional<bool> toggled) {
    if (m_toggled == toggled)
        return;
    m_toggled = toggled;
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
    stateChanged();
}

void Pressable::setExcludeChildSemantics(bool exclude, QList<QWidget*> keep) {
    m_excludeChildren = exclude;
    m_kept.clear();
    for (QWidget* w : keep)
        m_kept.append(w);
}

QList<QWidget*> Pressable::keptChildren() const {
    QList<QWidget*> kept;
    for (const auto& w : m_kept)
        if (w)
            kept.append(w);
    return kept;
}

void Pressable::setShowFocusRing(bool show) {
    m_showRing = show;
    setContentsMargins(ringMargin(), ringMargin(), ringMargin(), ringMargin());
    updateGeometry();
    update();
}

void Pressable::setRingInside(bool inside) {
    m_ringInside = inside;
    setContentsMargins(ringMargin(), ringMargin(), ringMargin(), ringMargin());
    updateGeometry();
    update();
}

void Pressable::setExpanding(bool horizontal, bool vertical) {
    // The flags are kept besides the size policy because contentRect stretches the drawn content
    // by them.
    m_expandH = horizontal;
    m_expandV = vertical;
    setSizePolicy(horizontal ? QSizePolicy::Expanding : QSizePolicy::Preferred,
                  vertical ? QSizePolicy::Expanding : QSizePolicy::Fixed);
    updateGeometry();
}

int Pressable::ringMargin() const {
    // An outer ring lies beyond the content, but painting is clipped to the widget, so its room is
    // reserved as margin. It stays reserved while no ring shows, so gaining focus doesn't shift
    // the layout.
    return m_showRing && !m_ringInside ? ringOutset : 0;
}

PressState Pressable::pressState() const {
    PressState s;
    // An inactive control reports no hover, press or focus, even if the raw flags are still set.
    s.enabled = isActive();
    s.hovered = m_hovered && s.enabled;
    s.pressed = m_pressed && s.enabled;
    // A click gives focus without a ring; the next key press anywhere in the application switches
    // to keyboard mode and brings the ring up.
    s.focused =
        hasFocus() && s.enabled && (m_keyboardFocus || FocusHighlight::instance().keyboardMode());
    return s;
}

QRectF Pressable::contentRect() const {
    const QRectF area = contentsRect();
    // With a layout the children fill the whole area; without one the drawn content is centred at
    // its own size.
    if (layout())
        return area;
    const QSize own = contentSizeHint();
    // Content 24 wide in an area 48 wide keeps its 24 and starts 12 in. Content wider than the
    // area is cut down to it, and an expanding side takes the full length.
    const qreal w = m_expandH ? area.width() : qMin<qreal>(own.width(), area.width());
    const qreal h = m_expandV ? area.height() : qMin<qreal>(own.height(), area.height());
    return QRectF(area.center().x() - w / 2, area.center().y() - h / 2, w, h);
}

QSize Pressable::sizeHint() const {
    QSize own;
    if (layout()) {
        own = QWidget::sizeHint();
    } else {
        // Qt adds the contents margins to a layout's hint, but not to contentSizeHint, so both
        // sides are added here. Content 40 wide with a margin of 3 asks for 46.
        const int m = 2 * ringMargin();
        own = contentSizeHint() + QSize(m, m);
    }
    return own.expandedTo(m_minTapSize);
}

QSize Pressable::minimumSizeHint() const {
    if (layout())
        return QWidget::minimumSizeHint().expandedTo(m_minTapSize);
    const int m = 2 * ringMargin();
    QSize own = contentSizeHint() + QSize(m, m);
    // A horizontally expanding control may shrink below its content: with content 200 wide and a
    // minimum tap width of 48, its minimum width is 48.
    if (m_expandH)
        own.setWidth(m_minTapSize.width());
    return own.expandedTo(m_minTapSize);
}

bool Pressable::activate() {
    if (!isActive())
        return false;
    // Listeners hear of the tap before the action runs, since the control may be gone afterwards.
    emit tapped();
    // The action may delete this control (closing its route): copy it first.
    const Action action = m_onTap;
    action();
    return true;
}

bool Pressable::longPressOrMenu() {
    if (!isActive())
        return false;
    // A long-press action takes precedence over the context menu, as it does in the timer's
    // handler.
    if (m_onLongPress) {
        const Action action = m_onLongPress;
        action();
        return true;
    }
    if (m_onContextMenu) {
        const MenuAction action = m_onContextMenu;
        // A screen-reader action carries no pointer position, so the menu opens at the centre.
        action(mapToGlobal(rect().center()));
        return true;
    }
    return false;
}

bool Pressable::showContextMenu(QPoint globalPos) {
    if (!isActive() || !m_onContextMenu)
        return false;
    const MenuAction action = m_onContextMenu;
    action(globalPos);
    return true;
}

void Pressable::paintContent(QPainter&, const QRectF&, const PressState&) {}

QColor Pressable::highlightColor(const QColor& color) const {
    // Scales the colour's own opacity by the fade's progress: an alpha of 0.2 halfway through the
    // fade gives 0.1.
    return withOpacity(color, color.alphaF() * m_highlight);
}

void Pressable::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF content = contentRect();
    const PressState state = pressState();
    painter.save();
    // Moving to the centre and back makes the content shrink around its middle. Controls with a
    // layout are left out, because child widgets paint themselves and wouldn't follow this
    // painter's scale.
    if (!qFuzzyCompare(m_scale, 1.0) && !layout()) {
        const QPointF c = content.center();
        painter.translate(c);
        painter.scale(m_scale, m_scale);
        painter.translate(-c);
    }
    paintContent(painter, content, state);
    painter.restore();
    // Drawn after the restore, so the ring lies over the content and keeps its size while the
    // content is scaled.
    if (m_showRing && state.focused) {
        const AppColors colors = AppColors::of(this);
        if (m_ringInside)
            paintFocusRing(painter, content, m_ringRadius, colors.focus);
        else
            paintFocusRing(painter,
                           content.adjusted(-ringOutset, -ringOutset, ringOutset, ringOutset),
                           m_ringRadius + ringOutset, colors.focus);
    }
}

void Pressable::mousePressEvent(QMouseEvent* event) {
    if (!isActive()) {
        // Ignoring the press passes it on, so a parent control can take it.
        event->ignore();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        m_longPressFired = false;
        m_pressGlobal = event->globalPosition().toPoint();
        setPressed(true);
        // The timer runs only if there is something for it to trigger; otherwise a press of any
        // length ends as a plain tap.
        if (m_onLongPress || m_onContextMenu)
            m_longPressTimer.start();
        event->accept();
        return;
    }
    if (event->button() == Qt::RightButton && m_onContextMenu) {
        event->accept();
        showContextMenu(event->globalPosition().toPoint());
        return;
    }
    event->ignore();
}

void Pressable::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_longPressTimer.stop();
    // Read before setPressed clears it. It is already false if the pointer left the control during
    // the press, so coming back before the release doesn't tap.
    const bool wasPressed = m_pressed;
    setPressed(false);
    if (wasPressed && !m_longPressFired && rect().contains(event->position().toPoint()))
        activate();
    m_longPressFired = false;
}

void Pressable::mouseMoveEvent(QMouseEvent* event) {
    if (m_pressed && !rect().contains(event->position().toPoint())) {
        m_longPressTimer.stop();
        setPressed(false); // cancelled by leaving the control
    }
}

void Pressable::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
    case Qt::Key_Select:
        if (isActive()) {
            // A held key taps once. Its repeats are still accepted, so they don't reach the
            // parent.
            if (!event->isAutoRepeat())
                activate();
            event->accept();
            return;
        }
        break;
    case Qt::Key_Menu:
        if (isActive() && m_onContextMenu) {
            showContextMenu(mapToGlobal(rect().center()));
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void Pressable::keyReleaseEvent(QKeyEvent* event) {
    QWidget::keyReleaseEvent(event);
}

void Pressable::enterEvent(QEnterEvent* event) {
    setHovered(true);
    QWidget::enterEvent(event);
}

void Pressable::leaveEvent(QEvent* event) {
    setHovered(false);
    QWidget::leaveEvent(event);
}

void Pressable::focusInEvent(QFocusEvent* event) {
    // Focus by Tab, Shift+Tab or a shortcut shows the ring whatever the mode; for other reasons,
    // such as a click, the keyboard mode decides.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason ||
                      event->reason() == Qt::BacktabFocusReason ||
                      event->reason() == Qt::ShortcutFocusReason;
    stateChanged();
    QWidget::focusInEvent(event);
}

void Pressable::focusOutEvent(QFocusEvent* event) {
    m_keyboardFocus = false;
    stateChanged();
    QWidget::focusOutEvent(event);
}

void Pressable::contextMenuEvent(QContextMenuEvent* event) {
    // Secondary clicks are handled on press; this is the keyboard's menu request.
    if (event->reason() == QContextMenuEvent::Mouse || !isActive() || !m_onContextMenu) {
        event->ignore();
        return;
    }
    event->accept();
    showContextMenu(mapToGlobal(rect().center()));
}

void Pressable::changeEvent(QEvent* event) {
    // Qt also sends this when an ancestor is enabled or disabled, so the control follows its
    // surroundings.
    if (event->type() == QEvent::EnabledChange)
        updateActive();
    QWidget::changeEvent(event);
}

void Pressable::updateActive() {
    const bool active = isActive();
    setFocusPolicy(active && !accessibility::isPointerOnly(this) ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(active ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (!active) {
        // Going inactive in mid-press drops the press, so neither the timer nor the later release
        // runs an action.
        m_longPressTimer.stop();
        m_pressed = false;
        // The NoFocus policy only prevents new focus, so focus already held has to be given up
        // explicitly.
        if (hasFocus())
            clearFocus();
    }
    QAccessible::State changed;
    changed.disabled = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
    stateChanged();
}

void Pressable::setPressed(bool pressed) {
    if (m_pressed == pressed)
        return;
    m_pressed = pressed;
    // A pressed scale of 1 means the control doesn't shrink, so no animation is started.
    if (!qFuzzyCompare(m_pressedScale, 1.0))
        animateTo(m_scaleAnimation, m_scale, pressed ? m_pressedScale : 1.0);
    stateChanged();
}

void Pressable::setHovered(bool hovered) {
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    stateChanged();
}

void Pressable::animateTo(QVariantAnimation* animation, qreal from, qreal to) {
    // Callers pass the current value as `from`, so reversing halfway continues from there instead
    // of jumping.
    animation->stop();
    const int duration = AppMotion::of(this, AppMotion::hoverMs);
    // With no duration or no distance to cover, the value is set at once and the stopped animation
    // stays idle.
    if (duration <= 0 || qFuzzyCompare(from, to)) {
        if (animation == m_scaleAnimation)
            m_scale = to;
        else
            m_highlight = to;
        update();
        return;
    }
    animation->setDuration(duration);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->start();
}

void Pressable::stateChanged() {
    const PressState s = pressState();
    const qreal target = s.highlighted() ? 1.0 : 0.0;
    // qFuzzyCompare compares relatively and is no use against 0, so both sides are shifted by 1: 0
    // and 1 are compared as 1 and 2. A running fade that already heads for the target is left
    // alone, because restarting it on each state change would stretch it out.
    if (!qFuzzyCompare(m_highlight + 1, target + 1) &&
        (m_highlightAnimation->state() != QAbstractAnimation::Running ||
         !qFuzzyCompare(m_highlightAnimation->endValue().toDouble() + 1, target + 1)))
        animateTo(m_highlightAnimation, m_highlight, target);
    // Repaints and signals on every call, even when the highlight stays put, since a selection or
    // toggle change also comes through here.
    update();
    emit pressStateChanged();
}

} // namespace quillbox
