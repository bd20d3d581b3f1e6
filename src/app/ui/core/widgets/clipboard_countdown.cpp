/*
 * Shows a small pill at the bottom centre of its window while the clipboard reports seconds left.
 * The clipboard's countdownChanged signal leads to refresh, which either hides the pill or sets
 * its text, places it and brings it to the front. An event filter on the window places it again
 * after a resize, since no layout manages it.
 */
#include "ui/core/widgets/clipboard_countdown.h"

#include "ui/core/secret_clipboard.h"
#include "ui/core/theme/app_colors.h"
#include "ui/core/theme/app_theme.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace quillbox {

// The window must not be null, as it is used at once. The first refresh picks up a countdown that
// is already running.
ClipboardCountdown::ClipboardCountdown(SecretClipboard* clipboard, QWidget* window)
    : QWidget(window), m_clipboard(clipboard) {
    setObjectName(QStringLiteral("clipboardCountdown"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    window->installEventFilter(this);
    connect(clipboard, &SecretClipboard::countdownChanged, this, &ClipboardCountdown::refresh);
    refresh();
}

QSize ClipboardCountdown::sizeHint() const {
    const QFontMetrics metrics(AppTheme::font(TextRole::label));
    return QSize(metrics.horizontalAdvance(m_text) + 32, metrics.height() + 12);
}

void ClipboardCountdown::refresh() {
    // A null clipboard is treated like one without a countdown, while 0 seconds left still shows
    // the pill.
    const std::optional<int> left = m_clipboard ? m_clipboard->secondsLeft() : std::nullopt;
    if (!left) {
        m_text.clear();
        hide();
        return;
    }
    m_text = QStringLiteral("Clipboard clears in %1 s").arg(*left);
    setAccessibleName(m_text);
    // The text must be set before this call, because sizeHint measures it and the pill's width
    // changes with the digits.
    place();
    show();
    raise();
    update();
}

void ClipboardCountdown::place() {
    const QWidget* window = parentWidget();
    const QSize size = sizeHint();
    resize(size);
    // A 200 x 30 pill in an 800 x 600 window lands at (300, 554), which leaves 16 below it.
    move((window->width() - size.width()) / 2, window->height() - size.height() - 16);
}

bool ClipboardCountdown::eventFilter(QObject* watched, QEvent* event) {
    // A hidden pill can skip this because refresh places it before showing it. The event is passed
    // on, so the window still handles its own resize.
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        place();
    return QWidget::eventFilter(watched, event);
}

void ClipboardCountdown::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppColors colors = AppColors::of(this);
    QPainterPath pill;
    // The half-pixel inset keeps the one-pixel outline inside the widget instead of being cut at
    // its edges.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    pill.addRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.fillPath(pill, colors.surfaceHighest);
    painter.setPen(colors.outlineVariant);
    painter.drawPath(pill);
    painter.setFont(AppTheme::font(TextRole::label));
    painter.setPen(colors.onSurfaceVariant);
    painter.drawText(rect(), Qt::AlignCenter, m_text);
}

} // namespace quillbox
