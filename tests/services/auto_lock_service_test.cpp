/*
 * Drives the lock timer service with a hand-moved clock and a signal spy, so waits of minutes or a
 * whole day pass without real time. In the fixture the service asks two callbacks whether work or
 * a prompt holds the lock back; a held lock stays pending until the service is told that the holds
 * changed, or until a later check finds the prompt's period used up. Each lock disarms the
 * service, so a test arms it again before it expects another. The last two tests put real D-Bus
 * connections under the desktop watcher and need the event loop to deliver its signals.
 */
#include "services/app_settings.h"
#include "services/auto_lock_service.h"
#include "services/desktop_lock_watch.h"
#include "support/private_session_bus.h"
#include "utils/work_holds.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace quillbox;

namespace {

const QDateTime kStart = QDateTime::fromString("2026-03-01T09:00:00Z", Qt::ISODate);

struct AutoLockFixture : ::testing::Test {
    FixedClock clock{kStart};
    WorkHolds holds;
    bool promptShowing = false;
    AutoLockService service{clock};
    QSignalSpy locks{&service, &AutoLockService::lockRequested};

    // The service reads both states through these callbacks when it decides. Flipping
    // `promptShowing` therefore tells it nothing until a check, a trigger or `holdsChanged` makes
    // it look again. `WorkHolds` is connected to that slot, which is how a delayed lock comes as
    // soon as the last hold ends, with no clock step.
    AutoLockFixture() {
        service.setHeld([this]() { return holds.busy(); });
        service.setPromptShown([this]() { return promptShowing; });
        QObject::connect(&holds, &WorkHolds::changed, &service, &AutoLockService::holdsChanged);
    }
    // Moves the clock in one jump and then checks once, so the service sees just the end of the
    // interval and not the moments inside it.
    void idleFor(qint64 seconds) {
        clock.advanceMs(seconds * 1000);
        service.check();
    }
    // Reads the newest signal, so the spy must not be empty: assert its size before calling this.
    AutoLockReason lastReason() const { return locks.last().at(0).value<AutoLockReason>(); }
};

} // namespace

TEST_F(AutoLockFixture, IdleLockFiresAfterTheChosenMinutesAndInputStartsTheWaitAgain) {
    for (const int minutes : AppSettings::lockAfterChoices) {
        SCOPED_TRACE(minutes);
        locks.clear();
        service.setLockAfterMinutes(minutes);
        service.setArmed(true);
        // For a choice of 5 minutes: 290 s pass, input comes, and 299 s more bring no lock
        // although 589 s have gone by since arming. One more second makes 300 s since the input,
        // and the lock fires.
        idleFor(minutes * 60 - 10);
        service.activity(); // input just before the end starts the wait again
        idleFor(minutes * 60 - 1);
        EXPECT_EQ(locks.size(), 0);
        idleFor(1);
        ASSERT_EQ(locks.size(), 1);
        EXPECT_EQ(lastReason(), AutoLockReason::idle);
        EXPECT_FALSE(service.armed()) << "one lock per opening";
        idleFor(600);
        EXPECT_EQ(locks.size(), 1);
    }
}

// The single count at the end covers both halves: a day of idling while armed with no time chosen,
// then an hour of idling and a locked screen while disarmed.
TEST_F(AutoLockFixture, NeverAndAClosedVaultDoNotLock) {
    service.setLockAfterMinutes(std::nullopt);
    service.setArmed(true);
    idleFor(24 * 3600);
    service.setLockAfterMinutes(1);
    service.setArmed(false);
    idleFor(3600);
    service.screenLocked();
    EXPECT_EQ(locks.size(), 0);
}

TEST_F(AutoLockFixture, RunningSaveOrPromptDelaysEveryLockUntilItEnds) {
    struct Case {
        const char* name;
        // Takes the fixture as an argument because the lambdas in the table capture nothing.
        std::function<void(AutoLockFixture&)> trigger;
        AutoLockReason reason;
    };
    const Case cases[] = {
        {"idle", [](AutoLockFixture& f) { f.idleFor(15 * 60); }, AutoLockReason::idle},
        {"screen", [](AutoLockFixture& f) { f.service.screenLocked(); },
         AutoLockReason::screenLocked},
        {"sleep", [](AutoLockFixture& f) { f.service.sleeping(); }, AutoLockReason::sleeping},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        locks.clear();
        // Fifteen minutes is far more than the extra 60 s below, so in the screen and sleep cases
        // the idle wait can't be what asks for the lock.
        service.setLockAfterMinutes(15);
        service.setArmed(true);
        {
            // Taken before the trigger, since a trigger with nothing held would lock at once.
            WorkHolds::Hold save = holds.hold();
            c.trigger(*this);
            idleFor(60);
            EXPECT_EQ(locks.size(), 0);
            EXPECT_TRUE(service.pending());
            {
                // A second piece of work starts and ends while the first still runs.
                WorkHolds::Hold import = holds.hold();
            }
            // The end of the second hold also reaches the service, which must still find the first
            // one busy. One flag cleared by whichever hold ends first would let the lock through
            // here.
            EXPECT_EQ(locks.size(), 0);
        }
        // Leaving the block released `save`, and that alone brings the lock. It carries the reason
        // of the trigger that was delayed, not one for the release.
        ASSERT_EQ(locks.size(), 1);
        EXPECT_EQ(lastReason(), c.reason);
    }
}

// A prompt on screen holds back the lock for want of input by one more period at most, and
// never the desktop's lock or sleep.
TEST_F(AutoLockFixture, PromptOnScreenHoldsTheIdleLockOnePeriodAtMost) {
    service.setLockAfterMinutes(5);
    service.setArmed(true);
    promptShowing = true;
    idleFor(5 * 60);
    EXPECT_EQ(locks.size(), 0);
    EXPECT_TRUE(service.pending());
    // The prompt's period is as long as the idle wait. The lock fell due at 300 s, is still held
    // at 595 s and goes through at 600 s with the prompt still showing.
    idleFor(5 * 60 - 5);
    EXPECT_EQ(locks.size(), 0);
    idleFor(5);
    ASSERT_EQ(locks.size(), 1) << "the prompt's hold ran out";
    EXPECT_EQ(lastReason(), AutoLockReason::idle);

    // Answered within the period: the lock happens when the prompt goes.
    locks.clear();
    // `promptShowing` is still true from above, so this idle lock is held back as well.
    service.setArmed(true);
    idleFor(5 * 60);
    promptShowing = false;
    service.holdsChanged();
    EXPECT_EQ(locks.size(), 1);

    for (auto trigger : {&AutoLockService::screenLocked, &AutoLockService::sleeping}) {
        locks.clear();
        service.setArmed(true);
        promptShowing = true;
        (service.*trigger)();
        // No clock step and no `holdsChanged` lie between the trigger and this count, so the lock
        // must come from within the call itself.
        EXPECT_EQ(locks.size(), 1) << "a prompt does not hold the desktop's lock";
    }
    // Nor does it hold back a screen lock that comes while it holds back the idle one.
    locks.clear();
    service.setArmed(true);
    // The prompt is still up from the loop, so the idle lock is pending when the screen locks. The
    // later event takes over: one signal, with its own reason.
    idleFor(5 * 60);
    service.screenLocked();
    ASSERT_EQ(locks.size(), 1);
    EXPECT_EQ(lastReason(), AutoLockReason::screenLocked);
}

// The first minimise must leave the service armed, as the second one locks without arming it
// again.
TEST_F(AutoLockFixture, MinimisingLocksOnlyWhenChosen) {
    service.setArmed(true);
    service.minimised();
    EXPECT_EQ(locks.size(), 0);
    service.setLockOnMinimise(true);
    service.minimised();
    ASSERT_EQ(locks.size(), 1);
    EXPECT_EQ(lastReason(), AutoLockReason::minimised);
}

// The desktop's signals arrive over a private bus that stands for both the session and the
// system bus; the senders own the services' names as the real ones do.
TEST(DesktopLockWatchTest, ScreenSaverSleepAndSessionLockSignalsLockAtOnce) {
    test::PrivateSessionBus bus;
    if (!bus.start())
        GTEST_SKIP() << bus.problem().toStdString();
    // Three named connections give each party its own identity on the bus. The watcher can then
    // tell the screen saver from another sender that uses the same path and interface.
    QDBusConnection listener = QDBusConnection::connectToBus(bus.address(), "lockListener");
    QDBusConnection screenSaver = QDBusConnection::connectToBus(bus.address(), "fakeScreenSaver");
    QDBusConnection login1 = QDBusConnection::connectToBus(bus.address(), "fakeLogin1");
    ASSERT_TRUE(listener.isConnected());
    ASSERT_TRUE(screenSaver.registerService("org.freedesktop.ScreenSaver"));
    ASSERT_TRUE(login1.registerService("org.freedesktop.login1"));

    FixedClock clock(kStart);
    AutoLockService service(clock);
    DesktopLockWatch watch(listener, listener);
    EXPECT_TRUE(watch.listeningOnSession());
    EXPECT_TRUE(watch.listeningOnSystem());
    QObject::connect(&watch, &DesktopLockWatch::screenLocked, &service,
                     &AutoLockService::screenLocked);
    QObject::connect(&watch, &DesktopLockWatch::sleeping, &service, &AutoLockService::sleeping);
    QSignalSpy locks(&service, &AutoLockService::lockRequested);
    // The coming shut-down is told apart: the window locks on it at once, past the service.
    QSignalSpy shutdowns(&watch, &DesktopLockWatch::shuttingDown);

    struct Case {
        const char* name;
        QDBusConnection* sender;
        const char* path;
        const char* interface;
        const char* member;
        // Empty for a signal that carries no argument, as the session's `Lock` does.
        std::optional<bool> argument;
        bool locks;
    };
    const Case cases[] = {
        {"screen saver off", &screenSaver, "/org/freedesktop/ScreenSaver",
         "org.freedesktop.ScreenSaver", "ActiveChanged", false, false},
        {"screen saver on", &screenSaver, "/org/freedesktop/ScreenSaver",
         "org.freedesktop.ScreenSaver", "ActiveChanged", true, true},
        {"screen saver on, short path", &screenSaver, "/ScreenSaver", "org.freedesktop.ScreenSaver",
         "ActiveChanged", true, true},
        {"waking up", &login1, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
         "PrepareForSleep", false, false},
        {"going to sleep", &login1, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
         "PrepareForSleep", true, true},
        {"session lock", &login1, "/org/freedesktop/login1/session/c1",
         "org.freedesktop.login1.Session", "Lock", std::nullopt, true},
        {"someone else claims to be the screen saver", &login1, "/org/freedesktop/ScreenSaver",
         "org.freedesktop.ScreenSaver", "ActiveChanged", true, false},
        {"shut-down cancelled", &login1, "/org/freedesktop/login1",
         "org.freedesktop.login1.Manager", "PrepareForShutdown", false, false},
        {"shutting down", &login1, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
         "PrepareForShutdown", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        locks.clear();
        service.setArmed(true);
        QDBusMessage signal = QDBusMessage::createSignal(c.path, c.interface, c.member);
        if (c.argument)
            signal << *c.argument;
        ASSERT_TRUE(c.sender->send(signal));
        // Signals arrive through the event loop, so an expected lock is waited for and the wait
        // ends as soon as it comes. That nothing happens can only be judged after a fixed pause.
        if (c.locks) {
            EXPECT_TRUE(QTest::qWaitFor([&]() { return locks.size() == 1; }, 5000));
        } else {
            QTest::qWait(200);
            EXPECT_EQ(locks.size(), 0);
        }
        // A case without a lock leaves the service armed; disarming here lets every case start
        // from the same state.
        service.setArmed(false);
    }
    EXPECT_EQ(shutdowns.size(), 1) << "only PrepareForShutdown(true) says the computer ends";
    QDBusConnection::disconnectFromBus("lockListener");
    QDBusConnection::disconnectFromBus("fakeScreenSaver");
    QDBusConnection::disconnectFromBus("fakeLogin1");
}

// The watcher must accept a connection that never opened and report that it listens on neither
// bus, rather than fail while it is built.
TEST(DesktopLockWatchTest, NoBusMeansNothingIsHeard) {
    QDBusConnection none =
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), "absentBus");
    DesktopLockWatch watch(none, none);
    EXPECT_FALSE(watch.listeningOnSession());
    EXPECT_FALSE(watch.listeningOnSystem());
    QDBusConnection::disconnectFromBus("absentBus");
}
