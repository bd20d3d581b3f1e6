#pragma once

#include "utils/clock.h"

#include <QHash>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

namespace quillbox {

// One frame of a live code.
struct TotpTick {
    QString code;
    int remaining = 0; // seconds left in the period
    int period = 30;
    bool operator==(const TotpTick&) const = default;
};

// The one-second clock of every live code on screen. It holds at most one timer, which runs
// only while it has listeners, so every visible code changes in the same frame and nothing
// ticks while no code is shown. Each tick is set for just after the next whole interval of
// `time` (a whole second of the clock), so a code changes as its period begins.
class TotpClock : public QObject {
    Q_OBJECT
public:
    using Listener = std::function<void()>;
    // How far past the whole interval a tick is set: a timer that fires a little early
    // still lands in the new second.
    static constexpr int lateMs = 5;

    explicit TotpClock(int intervalMs = 1000, const Clock& time = Clock::system(),
                       QObject* parent = nullptr);

    // The shared clock of the process, created on first use.
    static TotpClock& system();
    // The clock for a context; the app installs no other, so this is `system()`.
    static TotpClock& of(const QWidget* context);

    // Registers a listener (its handle removes it); starts the timer when none runs.
    int addListener(Listener listener);
    // Unregisters; with no listener left the timer stops.
    void removeListener(int handle);
    void dispose();

    bool isRunning() const { return m_timer.isActive(); }
    int listenerCount() const { return int(m_listeners.size()); }
    // The wait the timer was last set to.
    int nextTickMs() const { return m_timer.interval(); }
    // Tells every listener; then sets the next tick.
    void tick();

signals:
    void ticked();

private:
    void arm();

    const Clock& m_time;
    int m_intervalMs;
    QTimer m_timer;
    QHash<int, Listener> m_listeners;
    int m_next = 1;
};

// Shows a live code while it is visible: on first show and on every tick of the clock it asks
// `source` for the current tick; none hides the content, else `apply` updates it.
class LiveTotp : public QWidget {
    Q_OBJECT
public:
    using Source = std::function<std::optional<TotpTick>()>;
    using Apply = std::function<void(const TotpTick&)>;

    LiveTotp(Source source, QWidget* content, Apply apply, TotpClock* clock = nullptr,
             QWidget* parent = nullptr);
    ~LiveTotp() override;

    QWidget* content() const { return m_content; }
    std::optional<TotpTick> current() const { return m_current; }
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void unsubscribe();
    Source m_source;
    QWidget* m_content;
    Apply m_apply;
    TotpClock* m_clock;
    int m_handle = 0;
    std::optional<TotpTick> m_current;
};

} // namespace quillbox
