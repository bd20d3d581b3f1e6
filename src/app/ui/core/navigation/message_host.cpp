/*
 * Shows one message bar at a time at the bottom of the host's parent, with or without an action
 * button. The free functions find the nearest host and pick a width by window size; the host
 * replaces the old bar, fits itself to its parent, places the new bar and starts a timer that
 * hides it. Mouse transparency is part of the state: it is lifted for a bar with a button and
 * restored on hiding. The undo message adds a coroutine that restores the entry and reports the
 * outcome in a new bar.
 */
#include "ui/core/navigation/message_host.h"

#include "ui/app/app_context.h"
#include "ui/core/accessibility.h"
#include "ui/core/announce.h"
#include "ui/core/detached.h"
#include "ui/core/theme/app_colors.h"
#include "ui/core/theme/app_theme.h"
#include "ui/core/widgets/fade_in.h"
#include "ui/core/widgets/menu_text.h"
#include "ui/core/widgets/painting.h"
#include "ui/core/window_size.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace quillbox {

namespace {

// The bar itself: inverse colours, 12-radius, a soft shadow.
class MessageBar : public QWidget {
public:
    explicit MessageBar(const QString& text, QWidget* parent, const QString& actionLabel = {},
                        std::function<void()> action = {})
        : QWidget(parent) {
        setObjectName(QStringLiteral("messageBar"));
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(24, 20, 24, 20);
        m_label = new QLabel(text, this);
        m_label->setObjectName(QStringLiteral("messageLabel"));
        m_label->setWordWrap(true);
        m_label->setFont(AppTheme::font(TextRole::body));
        layout->addWidget(m_label, 1);
        // The button exists only when there is something to run, so `m_action` stays null in a
        // plain message and `recolor` has to check it.
        if (action) {
            m_action = new QPushButton(menuText(actionLabel), this);
            m_action->setObjectName(QStringLiteral("messageActionButton"));
            // Screen readers get the label as given, not the form `menuText` prepares for the
            // button.
            m_action->setAccessibleName(actionLabel);
            m_action->setFlat(true);
            m_action->setCursor(Qt::PointingHandCursor);
            m_action->setFont(AppTheme::font(TextRole::label));
            QObject::connect(m_action, &QPushButton::clicked, this, std::move(action));
            layout->addWidget(m_action);
        }
        setAccessibleName(text);
        accessibility::setRole(this, QAccessible::AlertMessage);
        recolor();
    }
    QString text() const { return m_label->text(); }
    void recolor() {
        const AppColors c = AppColors::of(this);
        // This has to match the fill in `paintEvent`: light text colour `surface` on `onSurface`,
        // or in the dark theme `onSurface` on `surfaceHighest`.
        m_label->setStyleSheet(
            QStringLiteral("color: %1;").arg(cssColor(c.isDark() ? c.onSurface : c.surface)));
        if (m_action) // the bar's own text colour, in bold: readable on both bar colours
            m_action->setStyleSheet(
                QStringLiteral("QPushButton { color: %1; font-weight: 700; border: none; "
                               "padding: 4px 8px; }")
                    .arg(cssColor(c.isDark() ? c.onSurface : c.surface)));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppColors c = AppColors::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The painted box is 4 pixels smaller than the widget on each side, which leaves room for
        // the shadow. A bar 568 wide paints a box 560 wide.
        const QRectF box = QRectF(rect()).adjusted(4, 4, -4, -4);
        QList<AppColors::Shadow> shadows = c.floatingShadow();
        for (auto& s : shadows) { // within the bar's own 4-pixel margin
            s.offset = QPointF(0, 2);
            s.blur = 6;
        }
        paintShadows(painter, box, AppTheme::radiusInput, shadows);
        paintRoundedBox(painter, box, AppTheme::radiusInput,
                        c.isDark() ? c.surfaceHighest : c.onSurface);
    }
    // Colours are baked into the children's style sheets, so they must be written again when the
    // theme changes; the painted box reads its colours afresh at each paint.
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange)
            recolor();
        QWidget::changeEvent(event);
    }

private:
    QLabel* m_label;
    QPushButton* m_action = nullptr;
};

} // namespace

// Needs a parent: the host copies its size and watches its resizes through an event filter. It
// starts hidden and transparent to the mouse.
MessageHost::MessageHost(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("messageHost"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &MessageHost::hideMessage);
    parent->installEventFilter(this);
    setGeometry(parent->rect());
    hide();
}

// Climbs from the context itself upwards and looks at direct children only, so a host nested
// deeper in a sibling branch is not picked up.
MessageHost* MessageHost::of(const QWidget* context) {
    for (const QWidget* w = context; w; w = w->parentWidget())
        if (auto* host = w->findChild<MessageHost*>(QString(), Qt::FindDirectChildrenOnly))
            return host;
    return nullptr;
}

void MessageHost::showMessage(const QString& text, int maxWidth, int durationMs) {
    // Clears the old bar, its timer and any mask before the new bar is made, so a leftover timeout
    // cannot cut the new message short.
    hideMessage();
    m_maxWidth = maxWidth;
    auto* bar = new MessageBar(text, this);
    m_bar = bar;
    setGeometry(parentWidget()->rect());
    show();
    raise();
    // Placing comes after the host has its parent's size, because the bar's width and position are
    // worked out from the host's.
    place();
    bar->show();
    fadeInWidget(bar, 200);
    m_timer.start(durationMs);
    // The bar is an alert: it is read as it appears.
    if (Announcer* announcer = Announcer::of(this))
        announcer->noteShownAlert(text);
}

void MessageHost::showMessage(const QString& text, int maxWidth, const QString& actionLabel,
                              std::function<void()> action) {
    hideMessage();
    m_maxWidth = maxWidth;
    const QPointer<MessageHost> self(this);
    // The bar is hidden before the action runs, so a message shown by the action is not hidden
    // straight after. Hiding deletes the bar later rather than at once, which keeps this closure
    // alive while the click is still being handled.
    auto* bar = new MessageBar(text, this, actionLabel, [self, action = std::move(action)] {
        if (self)
            self->hideMessage();
        action();
    });
    m_bar = bar;
    // Only the bar takes the pointer: the rest of the host stays see-through.
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    setGeometry(parentWidget()->rect());
    show();
    raise();
    place();
    bar->show();
    fadeInWidget(bar, 200);
    m_timer.start(actionShowMs);
    // The bar is an alert: it is read as it appears.
    if (Announcer* announcer = Announcer::of(this))
        announcer->noteShownAlert(text);
}

// Returns the host to its resting state even when no bar is showing. The mask must go too, or the
// next plain message could be clipped to the old bar's area.
void MessageHost::hideMessage() {
    m_timer.stop();
    setAttribute(Qt::WA_TransparentForMouseEvents);
    clearMask();
    if (m_bar) {
        m_bar->hide();
        m_bar->deleteLater();
        m_bar = nullptr;
    }
    hide();
}

QString MessageHost::currentText() const {
    if (!m_bar)
        return QString();
    // The cast holds because both `showMessage` overloads store nothing but a `MessageBar` here.
    return static_cast<MessageBar*>(m_bar.data())->text();
}

bool MessageHost::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        // The host is in no layout, so it follows its parent by hand and then centres the bar
        // again. The event itself still goes on to the parent.
        setGeometry(parentWidget()->rect());
        place();
    }
    return QWidget::eventFilter(watched, event);
}

void MessageHost::place() {
    if (!m_bar)
        return;
    const int margin = 12;
    // In a host 1000 wide, a limit of 568 gives a bar 568 wide at x = 216; in one 400 wide the
    // margins win, giving 376 at x = 12.
    const int width = qMin(m_maxWidth, this->width() - 2 * margin);
    // `heightForWidth` is -1 when the height does not depend on the width; the size hint serves
    // then. Wrapped text normally takes the first branch.
    const int height = m_bar->heightForWidth(width) > 0 ? m_bar->heightForWidth(width)
                                                        : m_bar->sizeHint().height();
    m_bar->setGeometry((this->width() - width) / 2, this->height() - height - margin, width,
                       height);
    // Only a bar with a button gets here with transparency off. The mask cuts the host down to the
    // bar, so clicks beside it reach what lies below, and it is set again at each placement.
    if (!testAttribute(Qt::WA_TransparentForMouseEvents))
        setMask(QRegion(m_bar->geometry()));
}

void showMessage(const QWidget* context, const QString& text) {
    if (MessageHost* host = MessageHost::of(context))
        host->showMessage(text);
}

void showNarrowMessage(const QWidget* context, const QString& text) {
    if (MessageHost* host = MessageHost::of(context))
        host->showMessage(
            text, windowSizeOf(context) == WindowSize::compact ? MessageHost::defaultWidth : 400);
}

void showBriefMessage(const QWidget* context, const QString& text) {
    if (MessageHost* host = MessageHost::of(context))
        host->showMessage(text,
                          windowSizeOf(context) == WindowSize::compact ? MessageHost::defaultWidth
                                                                       : MessageHost::briefWidth,
                          MessageHost::briefShowMs);
}

namespace {
// A named coroutine with its parameters by value: a lambda's captures would be gone after its
// first wait.
QCoro::Task<> undoDelete(QPointer<VaultProvider> vault, QPointer<MessageHost> host, QString name,
                         QString id) {
    // Both pointers are guarded, since the vault may close and the window may go between the
    // message and the end of the restore.
    if (!vault)
        co_return;
    try {
        // False is an ordinary answer, reported as no longer in the trash; an exception leads to
        // the failure message below. The host is checked again after the wait.
        const bool back = co_await vault->restoreFromTrash(id);
        if (host)
            host->showMessage(back ? QStringLiteral("%1 restored").arg(name)
                                   : QStringLiteral("%1 is no longer in the trash").arg(name));
    } catch (...) {
        if (host)
            host->showMessage(QStringLiteral("Could not restore %1.").arg(name));
    }
}
} // namespace

void showMovedToTrash(const QWidget* context, const QString& name, const QString& id) {
    // The context may be the window itself, whose host sits further down.
    MessageHost* host = MessageHost::of(context);
    if (!host && context)
        host = context->findChild<MessageHost*>();
    if (!host)
        return;
    AppContext* app = AppContext::of(context);
    // Captured when the message is shown, so Undo acts on the vault that was open then, even if
    // the context widget is gone when it is pressed.
    const QPointer<VaultProvider> vault(app ? app->vault() : nullptr);
    const QPointer<MessageHost> guard(host);
    host->showMessage(QStringLiteral("Moved to trash"),
                      windowSizeOf(context) == WindowSize::compact ? MessageHost::defaultWidth
                                                                   : 400,
                      QStringLiteral("Undo"), [vault, guard, name, id] {
                          if (guard)
                              runDetached(guard, undoDelete(vault, guard, name, id),
                                          QStringLiteral("Undo of a delete"));
                      });
}

} // namespace quillbox
