/*
 * Checks how one-time codes are kept current on screen and how they read. A TotpClock runs its
 * timer while it has listeners; a LiveTotp listens while it is shown, asks its source for the
 * current tick and hands the result to a callback, which here fills a CodeText. Grouping, speech
 * and the countdown ring are checked on their own with fixed values. Tests that wait for real
 * ticks use a short interval, while the exact timing is worked out on a fixed clock with ticks
 * made by hand.
 */
#include "ui_test_support.h"

#include "support/run_task.h"
#include "ui/core/widgets/code_text.h"
#include "ui/core/widgets/countdown_ring.h"
#include "ui/core/widgets/live_totp.h"
#include "utils/clock.h"

#include <QVBoxLayout>

namespace quillbox {
namespace {

using namespace quillbox::test;

TEST(TotpClockTest, RunsOneTimerOnlyWhileSomebodyListens) {
    // A 20 ms interval, so that several ticks fit into a short wait.
    TotpClock clock(20);
    EXPECT_FALSE(clock.isRunning());
    int a = 0, b = 0;
    const int first = clock.addListener([&] { ++a; });
    const int second = clock.addListener([&] { ++b; });
    EXPECT_TRUE(clock.isRunning());
    EXPECT_TRUE(waitUntil([&] { return a >= 2; }, 1000));
    EXPECT_GE(b, 2) << "every listener hears every tick";
    // Removing one of two listeners must not stop the timer for the other; only the last one to
    // leave stops it.
    clock.removeListener(first);
    EXPECT_TRUE(clock.isRunning());
    clock.removeListener(second);
    EXPECT_FALSE(clock.isRunning());
    const int before = a + b;
    // Long enough for about three ticks, so a timer still running would change the counters.
    QTest::qWait(60);
    EXPECT_EQ(a + b, before);
    clock.addListener([] {});
    EXPECT_TRUE(clock.isRunning()) << "a new listener starts it again";
    // Disposing stops the timer even though a listener is still registered.
    clock.dispose();
    EXPECT_FALSE(clock.isRunning());
}

// Each tick is set for just after the next whole second of the clock, wherever in the second
// the clock started or a tick came, so a code changes as its period begins.
TEST(TotpClockTest, TicksAreSetForTheStartOfEachSecond) {
    FixedClock time(QDateTime(QDate(2026, 5, 6), QTime(7, 8, 1, 230), Qt::UTC));
    TotpClock clock(1000, time);
    int ticks = 0;
    clock.addListener([&] { ++ticks; });
    // The clock starts 230 ms into a second, so 770 ms remain, plus the small margin that puts the
    // tick just after the change.
    EXPECT_EQ(clock.nextTickMs(), 770 + TotpClock::lateMs);
    // The next tick is aimed at `lateMs` past a whole second, whichever comes next. A tick 40 ms
    // later than that waits 960 ms instead of 1000, so delays do not add up. At 998 the coming
    // second is only 2 ms away.
    const struct {
        int atMs; // where in the second the tick came
        int nextMs;
    } cases[] = {
        {TotpClock::lateMs, 1000},     // on time
        {TotpClock::lateMs + 40, 960}, // late: the next one catches up
        {998, 2 + TotpClock::lateMs},  // early, just before the second
        {0, TotpClock::lateMs},        // on the second itself
        {TotpClock::lateMs - 2, 2},    // a little early for the tick set just after it
    };
    for (const auto& c : cases) {
        time.set(QDateTime(QDate(2026, 5, 6), QTime(7, 8, 2), Qt::UTC).addMSecs(c.atMs));
        // Ticks are made by hand right after the time is set, so the result does not depend on how
        // fast the test runs.
        clock.tick();
        EXPECT_EQ(clock.nextTickMs(), c.nextMs) << "tick at " << c.atMs << " ms";
    }
    EXPECT_EQ(ticks, int(std::size(cases)));
    EXPECT_TRUE(clock.isRunning());
}

TEST(TotpClockTest, SystemClockIsShared) {
    EXPECT_EQ(&TotpClock::system(), &TotpClock::system());
    // Without a widget to look from, the shared clock is used.
    EXPECT_EQ(&TotpClock::of(nullptr), &TotpClock::system());
}

// Spaces already in a code are dropped before it is grouped, so "123 456" gives the same result as
// "123456". A length of five is shown ungrouped, and an empty code gives empty texts.
TEST(CodeTextTest, GroupsSixAndEightCharacterCodesAndSpeaksEachDigit) {
    const struct {
        const char* code;
        const char* shown;
        const char* spoken;
    } cases[] = {
        {"123456", "123 456", "1 2 3 4 5 6"},
        {"12345678", "1234 5678", "1 2 3 4 5 6 7 8"},
        {"12345", "12345", "1 2 3 4 5"},
        {"123 456", "123 456", "1 2 3 4 5 6"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CodeText::displayText(QString::fromLatin1(c.code)), QString::fromLatin1(c.shown))
            << c.code;
        EXPECT_EQ(CodeText::spokenText(QString::fromLatin1(c.code)), QString::fromLatin1(c.spoken))
            << c.code;
    }
    CodeText text(QStringLiteral("123456"));
    EXPECT_EQ(text.text(), QStringLiteral("123 456"));
    EXPECT_EQ(text.accessibleName(), QStringLiteral("1 2 3 4 5 6"));
}

TEST(CountdownRingTest, FractionAndWarningColour) {
    EXPECT_DOUBLE_EQ(CountdownRing::fraction(15, 30), 0.5);
    // The fraction is kept between 0 and 1: 40 of 30 seconds is a full ring and -1 an empty one. A
    // period of 0 gives 0 instead of a division by zero.
    EXPECT_DOUBLE_EQ(CountdownRing::fraction(40, 30), 1.0);
    EXPECT_DOUBLE_EQ(CountdownRing::fraction(-1, 30), 0.0);
    EXPECT_DOUBLE_EQ(CountdownRing::fraction(5, 0), 0.0);

    auto window = themedWindow(Brightness::light, QSize(100, 100));
    auto* ring = new CountdownRing(44, 3.5, true, QStringLiteral("s"), window.get());
    const AppColors colors = AppColors::light();
    // The warning colour starts at 5 seconds inclusive; 6 is still the normal colour.
    ring->setTime(6, 30);
    EXPECT_EQ(ring->ringColor(), colors.primary);
    EXPECT_EQ(ring->accessibleName(), QStringLiteral("6 seconds left"));
    ring->setTime(5, 30);
    EXPECT_EQ(ring->ringColor(), colors.warning);
    EXPECT_EQ(ring->accessibleName(), QStringLiteral("5 seconds left"));
}

TEST(LiveTotpTest, FollowsTheSourceOnlyWhileShown) {
    auto window = themedWindow(Brightness::light, QSize(200, 100));
    auto* layout = new QVBoxLayout(window.get());
    TotpClock clock(20);
    // The source reads this variable by reference, so changing it later changes what the next tick
    // delivers.
    std::optional<TotpTick> next = TotpTick{QStringLiteral("111111"), 10, 30};
    int asked = 0;
    auto* code = new CodeText();
    auto* live = new LiveTotp(
        [&]() {
            ++asked;
            return next;
        },
        code, [code](const TotpTick& tick) { code->setCode(tick.code); }, &clock);
    layout->addWidget(live);
    EXPECT_FALSE(clock.isRunning()) << "not shown yet";
    window->show();
    settle();
    EXPECT_TRUE(clock.isRunning());
    EXPECT_EQ(code->code(), QStringLiteral("111111"));

    next = TotpTick{QStringLiteral("222222"), 9, 30};
    EXPECT_TRUE(waitUntil([&] { return code->code() == QStringLiteral("222222"); }, 1000));
    next = std::nullopt; // the key no longer gives a code
    // Without a value the code is hidden, so an outdated one does not stay on screen.
    EXPECT_TRUE(waitUntil([&] { return !code->isVisibleTo(live); }, 1000));

    // Hiding takes the widget off the clock. As it was the only listener the timer stops, and the
    // source is no longer asked.
    live->hide();
    EXPECT_FALSE(clock.isRunning());
    const int before = asked;
    QTest::qWait(60);
    EXPECT_EQ(asked, before);
    delete live;
    EXPECT_FALSE(clock.isRunning());
}

} // namespace
} // namespace quillbox
