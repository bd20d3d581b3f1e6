/*
 * Draws the box around a text editor and makes the whole box behave as that editor. Setters store
 * state and repaint, while those that affect space go through updateMargins. The editor keeps the
 * real focus: an event filter watches it so that the frame repaints when focus comes or goes, and
 * paintEvent picks the colours from focus, error, glow and flat.
 */
#include "ui/core/widgets/input_frame.h"

#include "ui/core/theme/app_colors.h"
#include "ui/core/theme/app_icons.h"
#include "ui/core/theme/app_theme.h"
#include "ui/core/widgets/painting.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

namespace quillbox {

namespace {
constexpr int kPrefixSize = 20;
}

InputFrame::InputFrame(QWidget* editor, QWidget* parent) : QWidget(parent), m_editor(editor) {
    m_layout = new QHBoxLayout(this);
    m_layout->setSpacing(8);
    editor->setParent(this);
    m_layout->addWidget(editor, 1);
    m_trailing = new QHBoxLayout();
    m_trailing->setSpacing(0);
    m_layout->addLayout(m_trailing);
    editor->installEventFilter(this);
    // Focus given to the frame goes on to the editor, so callers can treat the frame as the input.
    setFocusProxy(editor);
    setMinimumHeight(52);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::IBeamCursor);
    updateMargins();
}

void InputFrame::setPrefixIcon(const QString& icon) {
    m_prefix = icon;
    updateMargins();
    update();
}

void InputFrame::addTrailing(QWidget* widget) {
    widget->setParent(this);
    widget->raise(); // read in the order the controls stand
    // Without its own cursor the control would inherit the frame's text cursor.
    widget->setCursor(Qt::ArrowCursor);
    widget->installEventFilter(this);
    m_trailing->addWidget(widget);
    updateMargins();
}

void InputFrame::removeTrailing(QWidget* widget) {
    m_trailing->removeWidget(widget);
    updateMargins();
}

void InputFrame::setError(bool error) {
    if (m_error == error)
        return;
    m_error = error;
    update();
}

void InputFrame::setGlow(qreal glow) {
    m_glow = std::clamp(glow, 0.0, 1.0);
    update();
}

void InputFrame::setFlat(bool flat) {
    m_flat = flat;
    update();
}

// A one-line frame is fixed in height; a multi-line one may grow with its editor.
void InputFrame::setMultiLine(bool multiLine) {
    m_multiLine = multiLine;
    setSizePolicy(QSizePolicy::Expanding, multiLine ? QSizePolicy::Preferred : QSizePolicy::Fixed);
    updateMargins();
}

bool InputFrame::editorHasFocus() const {
    return m_editor && m_editor->hasFocus();
}

void InputFrame::updateMargins() {
    bool hasTrailing = false;
    // isVisibleTo also answers true for a control not hidden itself while the frame isn't shown
    // yet, so margins set during construction come out right.
    for (int i = 0; i < m_trailing->count(); ++i)
        if (QWidget* w = m_trailing->itemAt(i)->widget(); w && w->isVisibleTo(this))
            hasTrailing = true;
    // With a prefix the text starts at 48: 16 of padding, the 20-wide icon and a gap of 12.
    const int left = m_prefix.isEmpty() ? 16 : 16 + kPrefixSize + 12;
    const int right = hasTrailing ? 4 : 16;
    const int vertical = m_multiLine ? 14 : 0;
    m_layout->setContentsMargins(left, vertical, right, vertical);
    m_layout->setSpacing(hasTrailing ? 4 : 0);
}

bool InputFrame::eventFilter(QObject* watched, QEvent* event) {
    // A focus change repaints only the editor by itself, so the outline needs its own update. The
    // event is passed on, not consumed.
    if (watched == m_editor &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    return QWidget::eventFilter(watched, event);
}

// A press on the padding or the icon also puts the cursor in the editor.
void InputFrame::mousePressEvent(QMouseEvent* event) {
    if (m_editor)
        m_editor->setFocus(Qt::MouseFocusReason);
    event->accept();
}

void InputFrame::paintEvent(QPaintEvent*) {
    const AppColors c = AppColors::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool focused = editorHasFocus();
    const bool enabled = isEnabled();
    QColor fill = c.surfaceLow;
    QColor line = enabled ? c.outline : c.outlineVariant;
    qreal width = 1;
    // An error wins over the focus colour, while focus still widens the outline to 2.
    if (m_error) {
        line = c.error;
        width = focused ? 2 : 1;
    } else if (focused) {
        line = c.focus;
        width = 2;
    }
    // A glow of 0.5 moves the colours halfway and widens a 1-wide outline to 1.5; a 2-wide one
    // stays.
    if (m_glow > 0) {
        line = lerpColor(line, c.error, m_glow);
        width = qMax(width, 1.0 + m_glow);
        fill = lerpColor(fill, lerpColor(c.surfaceLow, c.error, 0.10), m_glow);
    }
    // Comes last, so an unfocused flat field hides even its error outline and glow.
    if (m_flat && !focused) {
        fill = Qt::transparent;
        line = Qt::transparent;
    }
    // Half the pen width is taken off each side, so the outline isn't clipped at the widget's
    // edge.
    const QRectF box = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
    painter.setBrush(fill);
    painter.setPen(line.alpha() ? QPen(line, width) : Qt::NoPen);
    painter.drawRoundedRect(box, AppTheme::radiusInput, AppTheme::radiusInput);
    if (!m_prefix.isEmpty()) {
        // Beside several lines the icon stays near the first; in a 52-high field centring gives
        // the same 16.
        const qreal top = m_multiLine ? 14 + 2 : (height() - kPrefixSize) / 2.0;
        AppIcons::paint(painter, QRectF(16, top, kPrefixSize, kPrefixSize), m_prefix,
                        focused ? c.primary : c.textMuted, kPrefixSize);
    }
}

} // namespace quillbox
