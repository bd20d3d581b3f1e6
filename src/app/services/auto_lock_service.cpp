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
    if (m_pending) {
        // A prompt's hold runs out with the clock, not with an event.
        holdsChanged();
        return;
    }
    const qint64 idleMs = m_lastActivity.msecsTo(m_clock.now());
    if (idleMs >= qint64(*m_lockAfterMinutes) * 60 * 1000)
        due(AutoLockReason::idle);
}

bool AutoLockService::waits(AutoLockReason reason) const {
    if (held())
        return true;
    if (reason != AutoLockReason::idle || !m_lockAfterMinutes || !m_promptShown || !m_promptShown())
        return false;
    const qint64 period = qint64(*m_lockAfterMinutes) * 60 * 1000;
    return !m_pending || m_pendingSince.msecsTo(m_clock.now()) < period;
}

void AutoLockService::holdsChanged() {
    if (!m_armed || !m_pending || waits(*m_pending))
        return;
    lockNow(*m_pending);
}

void AutoLockService::due(AutoLockReason reason) {
    if (!m_armed)
        return;
    if (waits(reason)) {
        // The first reason is kept; a later one that must wait too changes nothing about when
        // the lock happens. One that need not wait (the screen locks while a prompt holds
        // back the idle lock) locks now.
        if (!m_pending) {
            qCInfo(lc).noquote() << "Lock waits for running work or a prompt on screen:"
                                 << reasonText(reason);
            m_pending = reason;
            m_pendingSince = m_clock.now();
        }
        return;
    }
    lockNow(reason);
}

void AutoLockService::lockNow(AutoLockReason reason) {
    qCInfo(lc).noquote() << "Locking:" << reasonText(reason);
    // Disarmed at once: one lock per opening, whatever else arrives before it ends.
    setArmed(false);
    emit lockRequested(reason);
}

} // namespace quillbox
