/*
 * Feeds widgets that show a time-based code from one shared timer. A LiveTotp registers a callback
 * with its clock when it is shown and drops it when it is hidden or destroyed. On each timeout the
 * clock calls the registered callbacks, and a LiveTotp's callback asks its source again, then
 * shows or hides the content.
 */
#include "ui/core/widgets/live_totp.h"

#include <QVBoxLayout>

namespace quillbox {

TotpClock::TotpClock(int intervalMs, QObject* parent) : QObject(parent) {
    m_timer.setInterval(intervalMs);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &TotpClock::tick);
}

TotpClock& TotpClock::system() {
    // Created once and never deleted, so widgets destroyed late in shutdown can still unsubscribe.
    static TotpClock* clock = new TotpClock(1000);
    return *clock;
}

TotpClock& TotpClock::of(const QWidget*) {
    return system();
}

int TotpClock::addListener(Listener listener) {
    // Handles start at 1, which leaves 0 free to mean "not subscribed" in LiveTotp.
    const int handle = m_next++;
    m_listeners.insert(handle, std::move(listener));
    if (!m_timer.isActive())
        m_timer.start();
    return handle;
}

void TotpClock::removeListener(int handle) {
    m_listeners.remove(handle);
    if (m_listeners.isEmpty())
        m_timer.stop();
}

void TotpClock::dispose() {
    m_timer.stop();
}

void TotpClock::tick() {
    // A listener may remove itself (or others) while being told.
    const auto listeners = m_listeners;
    // The copy keeps the iteration valid; a listener added during a tick is first called on the
    // next one.
    for (auto it = listeners.cbegin(); it != listeners.cend(); ++it)
        if (m_listeners.contains(it.key()))
            it.value()();
    emit ticked();
}

LiveTotp::LiveTotp(Source source, QWidget* content, Apply apply, TotpClock* clock, QWidget* parent)
    : QWidget(parent), m_source(std::move(source)), m_content(content), m_apply(std::move(apply)),
      m_clock(clock ? clock : &TotpClock::system()) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    refresh();
}

LiveTotp::~LiveTotp() {
    unsubscribe();
}

void LiveTotp::refresh() {
    m_current = m_source ? m_source() : std::nullopt;
    // Only the content is hidden. This widget stays shown and subscribed, so a later tick can
    // bring the content back.
    m_content->setVisible(m_current.has_value());
    if (m_current && m_apply)
        m_apply(*m_current);
}

void LiveTotp::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The check keeps a repeated show event from registering twice.
    if (!m_handle) {
        m_handle = m_clock->addListener([this]() { refresh(); });
        refresh();
    }
}

void LiveTotp::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    unsubscribe();
}

void LiveTotp::unsubscribe() {
    if (m_handle) {
        m_clock->removeListener(m_handle);
        m_handle = 0;
    }
}

} // namespace quillbox
