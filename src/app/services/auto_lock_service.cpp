/*
 * Funnels the causes for locking into due(), which does nothing while disarmed, remembers the
 * cause while a hold lasts, and otherwise disarms and emits lockRequested. holdsChanged() replays
 * a remembered cause, so it has to be called when a hold ends. After a lock, setArmed(true) is
 * needed before another can happen.
 */
#include "services/auto_lock_service.h"

#include <QLoggingCategory>

namespace quillbox {

namespace {
Q_LOGGING_CATEGORY(lc, "AutoLockService")

const char* reasonText(AutoLockReason reason) {
    switch (reason) {
    case AutoLockReason::idle:
        return "no input";
    case AutoLockReason::screenLocked:
        return "the screen locked";
    case AutoLockReason::sleeping:
        return "the computer goes to sleep";
    case AutoLockReason::minimised:
        return "the window was minimised";
    }
    return "";
}
} // namespace

AutoLockService::AutoLockService(const Clock& clock, QObject* parent)
    : QObject(parent), m_clock(clock) {
    m_tick.setInterval(checkIntervalMs);
    connect(&m_tick, &QTimer::timeout, this, &AutoLockService::check);
}

// The time of the last input is left alone, so idle time already passed counts: after 6 minutes
// without input, a change from 15 to 5 makes the lock due at the next tick.
void AutoLockService::setLockAfterMinutes(std::optional<int> minutes) {
    m_lockAfterMinutes = minutes;
    if (m_armed && minutes)
        m_tick.start();
    else
        m_tick.stop();
}

void AutoLockService::setArmed(bool armed) {
    if (armed == m_armed)
        return;
    m_armed = armed;
    // A cause left over from one opening must not lock the next.
    m_pending.reset();
    if (armed) {
        m_lastActivity = m_clock.now();
        if (m_lockAfterMinutes)
            m_tick.start();
    } else {
        m_tick.stop();
    }
}

void AutoLockService::activity() {
    m_lastActivity = m_clock.now();
}

void AutoLockService::screenLocked() {
    due(AutoLockReason::screenLocked);
}

void AutoLockService::sleeping() {
    due(AutoLockReason::sleeping);
}

void AutoLockService::minimised() {
    if (m_lockOnMinimise)
        due(AutoLockReason::minimised);
}

void AutoLockService::check() {
    if (!m_armed || !m_lockAfterMinutes)
        return;
    // For 15 minutes the limit is 900000 ms. The timer looks every 5 seconds, so the lock can come
    // about that much late.
    const qint64 idleMs = m_lastActivity.msecsTo(m_clock.now());
    if (idleMs >= qint64(*m_lockAfterMinutes) * 60 * 1000)
        due(AutoLockReason::idle);
}

void AutoLockService::holdsChanged() {
    if (!m_armed || !m_pending || held())
        return;
    const AutoLockReason reason = *m_pending;
    m_pending.reset();
    due(reason);
}

void AutoLockService::due(AutoLockReason reason) {
    if (!m_armed)
        return;
    if (held()) {
        // The first reason is kept; a later one changes nothing about when the lock happens.
        if (!m_pending)
            qCInfo(lc).noquote() << "Lock waits for running work:" << reasonText(reason);
        if (!m_pending)
            m_pending = reason;
        return;
    }
    qCInfo(lc).noquote() << "Locking:" << reasonText(reason);
    // Disarmed at once: one lock per opening, whatever else arrives before it ends.
    setArmed(false);
    emit lockRequested(reason);
}

} // namespace quillbox
