#pragma once

#include "utils/clock.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

namespace quillbox {

// Why the vault locks by itself.
enum class AutoLockReason { idle, screenLocked, sleeping, minimised };

// Decides when an open vault locks by itself: after `lockAfter` minutes without input, at once
// when the desktop's screen locks or the computer goes to sleep, and when the window is
// minimised if the owner chose so. While `held()` answers true (a save, import or password
// change runs) no lock happens; one that came due meanwhile happens when the hold ends. An
// agent prompt on screen (`promptShown()`) holds back only the lock for want of input, and for
// at most one more lock period: an unattended window cannot be kept open by a program. Armed only
// while the vault is open; the clock is injected, and a coarse timer asks `check()` (tests call it
// themselves).
class AutoLockService : public QObject {
    Q_OBJECT
public:
    static constexpr int checkIntervalMs = 5000;

    explicit AutoLockService(const Clock& clock = Clock::system(), QObject* parent = nullptr);

    // none = never by idleness
    void setLockAfterMinutes(std::optional<int> minutes);
    void setLockOnMinimise(bool on) { m_lockOnMinimise = on; }
    // Whether a lock must wait; asked at every decision and when `holdsChanged()` is called.
    void setHeld(std::function<bool()> held) { m_held = std::move(held); }
    // Whether a prompt of the paired agent module is on screen; asked the same way.
    void setPromptShown(std::function<bool()> shown) { m_promptShown = std::move(shown); }

    // The vault opened (true) or closed (false). Opening counts as input.
    void setArmed(bool armed);
    bool armed() const { return m_armed; }
    // Input in the window.
    void activity();
    void screenLocked();
    void sleeping();
    void minimised();
    // Something `held` looks at changed.
    void holdsChanged();
    // Idle check (the timer's tick).
    void check();

    // A lock came due while held.
    bool pending() const { return m_pending.has_value(); }
    QDateTime lastActivity() const { return m_lastActivity; }

signals:
    void lockRequested(quillbox::AutoLockReason reason);

private:
    void due(AutoLockReason reason);
    void lockNow(AutoLockReason reason);
    // Whether the lock for `reason`, due since `m_pendingSince` (or now), must still wait.
    bool waits(AutoLockReason reason) const;
    bool held() const { return m_held && m_held(); }

    const Clock& m_clock;
    std::optional<int> m_lockAfterMinutes;
    bool m_lockOnMinimise = false;
    bool m_armed = false;
    std::function<bool()> m_held;
    std::function<bool()> m_promptShown;
    QDateTime m_lastActivity;
    std::optional<AutoLockReason> m_pending;
    QDateTime m_pendingSince;
    QTimer m_tick;
};

} // namespace quillbox
