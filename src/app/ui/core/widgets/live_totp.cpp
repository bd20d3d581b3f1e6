/*
 * Drives live codes from one single-shot timer per clock, set anew at each tick from the clock's
 * time so that delays do not add up. A LiveTotp subscribes while it is shown; each tick makes it
 * ask its source again and then apply the result or hide its content.
 */
#include "ui/core/widgets/live_totp.h"

#include <QVBoxLayout>
#include <algorithm>

namespace quillbox {

// The interval is at least 1 because arm() divides by it. The time source is held by reference and
// must outlive this object.
TotpClock::TotpClock(int intervalMs, const Clock& time, QObject* parent)
    : QObject(parent), m_time(time), m_intervalMs(std::max(1, intervalMs)) {
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &TotpClock::tick);
}

TotpClock& TotpClock::system() {
    static TotpClock* clock = new TotpClock(1000);
    return *clock;
}

TotpClock& TotpClock::of(const QWidget*) {
    return system();
}

void TotpClock::arm() {
    const qint64 late = std::min(lateMs, m_intervalMs / 10);
    const qint64 now = m_time.msSinceEpoch() - late;
    // At 12,300 ms with an interval of 1000, late is 5, into is 295 and the wait 705, so the tick
    // is due at 13,005. The second modulo keeps into from going negative for times before the
    // epoch.
    const qint64 into = (now % m_intervalMs + m_intervalMs) % m_intervalMs;
    m_timer.start(int(m_intervalMs - into));
}

int TotpClock::addListener(Listener listener) {
    const int handle = m_next++;
    m_listeners.insert(handle, std::move(listener));
    if (!m_timer.isActive())
        arm();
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
    // Armed before the listeners run, so a callback that removes the last one can still stop the
    // timer.
    if (!m_listeners.isEmpty())
        arm();
    // A listener may remove itself (or others) while being told.
    const auto listeners = m_listeners;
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
    m_content->setVisible(m_current.has_value());
    if (m_current && m_apply)
        m_apply(*m_current);
}

void LiveTotp::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Handles start at 1, so 0 means not subscribed. The refresh shows a current code without
    // waiting for the next tick.
    if (!m_handle) {
        m_handle = m_clock->addListener([this]() { refresh(); });
        refresh();
    }
}

void LiveTotp::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    unsubscribe();
}

// Needed on destruction as well as on hiding, since the listener captures this widget.
void LiveTotp::unsubscribe() {
    if (m_handle) {
        m_clock->removeListener(m_handle);
        m_handle = 0;
    }
}

} // namespace quillbox
