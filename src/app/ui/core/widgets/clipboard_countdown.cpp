/*
 * Shows a small pill near the foot of the window with the seconds left until the clipboard is
 * cleared. Each countdownChanged signal leads to refresh(), which hides the pill or updates its
 * text, size and place. The place depends on the bottom navigation and on message bars, so the
 * pill also watches the window and its message hosts through an event filter. Moves that must wait
 * for a bar to be laid out are put off to the next turn of the event loop.
 */
#include "ui/core/widgets/clipboard_countdown.h"

#include "ui/core/navigation/message_host.h"
#include "ui/core/secret_clipboard.h"
#include "ui/core/theme/app_colors.h"
#include "ui/core/theme/app_theme.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <algorithm>

namespace quillbox {

ClipboardCountdown::ClipboardCountdown(SecretClipboard* clipboard, QWidget* window)
    : QWidget(window), m_clipboard(clipboard) {
    setObjectName(QStringLiteral("clipboardCountdown"));
    // Lets clicks through to whatever lies under the pill.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    window->installEventFilter(this);
    connect(clipboard, &SecretClipboard::countdownChanged, this, &ClipboardCountdown::refresh);
    // Picks up a count that was already running before the signal was connected.
    refresh();
}

QSize ClipboardCountdown::sizeHint() const {
    const QFontMetrics metrics(AppTheme::font(TextRole::label));
    return QSize(metrics.horizontalAdvance(m_text) + 32, metrics.height() + 12);
}

void ClipboardCountdown::refresh() {
    const std::optional<int> left = m_clipboard ? m_clipboard->secondsLeft() : std::nullopt;
    if (!left) {
        m_text.clear();
        hide();
        return;
    }
    // The text has to be set before place(), since sizeHint() measures it.
    m_text = QStringLiteral("Clipboard clears in %1 s").arg(*left);
    setAccessibleName(m_text);
    place();
    show();
    raise();
    update();
    // The message of the copy that started the count shows right after it.
    QTimer::singleShot(0, this, [this]() {
        if (isVisible())
            place();
    });
}

// Returns the lowest y the pill's bottom edge may take, in window coordinates. In an 800 px window
// that is 784; a visible navigation with its top at 736 makes it 728, and a message bar at 680
// makes it 672.
int ClipboardCountdown::footOf(const QWidget* window) {
    constexpr int gap = 8;
    int foot = window->height() - 16;
    for (const QWidget* nav : window->findChildren<QWidget*>(QStringLiteral("bottomNavigation")))
        if (nav->isVisible())
            foot = std::min(foot, nav->mapTo(window, QPoint(0, 0)).y() - gap);
    // A message shows and goes without the window noticing: its host tells of its bars.
    for (MessageHost* host : window->findChildren<MessageHost*>()) {
        host->removeEventFilter(this);
        host->installEventFilter(this);
        for (const QWidget* bar : host->findChildren<QWidget*>(QStringLiteral("messageBar")))
            if (bar->isVisible())
                foot = std::min(foot, bar->mapTo(window, QPoint(0, 0)).y() - gap);
    }
    return foot;
}

// Centres the pill across the window: 180 px wide in a 1000 px window, it starts at x = 410.
void ClipboardCountdown::place() {
    QWidget* window = parentWidget();
    const QSize size = sizeHint();
    resize(size);
    move((window->width() - size.width()) / 2, footOf(window) - size.height());
}

// Only observes: events go on to the base class and are not swallowed. While hidden the pill
// ignores them, as refresh() places it anew before showing it.
bool ClipboardCountdown::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        place();
    if (qobject_cast<MessageHost*>(watched) &&
        (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved) &&
        isVisible()) {
        // The bar takes its place once it is shown, after this.
        QTimer::singleShot(0, this, [this]() {
            // The count may have ended between the event and this call.
            if (isVisible())
                place();
        });
    }
    return QWidget::eventFilter(watched, event);
}

void ClipboardCountdown::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppColors colors = AppColors::of(this);
    QPainterPath pill;
    // The half-pixel inset keeps the 1 px outline, which is centred on the path, inside the
    // widget.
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
