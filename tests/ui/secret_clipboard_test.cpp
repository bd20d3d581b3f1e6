/*
 * Checks how long a copied secret stays on the clipboard. Most tests run SecretClipboard on a fake
 * port and a fixed clock: a copy starts the delay, the clock is moved by hand, and a tick lets the
 * clipboard act on the new time. The countdown chip is then watched on the same clipboard, and the
 * last test turns to the real system port, where the mark on a secret copy can be read back.
 */
#include "ui/core/navigation/message_host.h"
#include "ui/core/secret_clipboard.h"
#include "ui/core/widgets/clipboard_countdown.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace quillbox {
namespace {

const QDateTime kStart = QDateTime::fromString("2026-03-01T09:00:00Z", Qt::ISODate);

// Stands in for the system clipboard. `held` is public so that a test can change it behind
// SecretClipboard's back, as another program would.
struct FakeClipboard : ClipboardPort {
    QString held;
    bool lastSecret = false;
    // Tells a real clear from a clipboard that merely happens to be empty.
    int clears = 0;
    bool put(const QString& text, bool secret) override {
        held = text;
        lastSecret = secret;
        return true;
    }
    QString text() const override { return held; }
    void clear() override {
        held.clear();
        ++clears;
    }
};

struct SecretClipboardFixture : ::testing::Test {
    // The clock and the port must stay above `clipboard`, because members are built in this order
    // and its constructor uses both.
    FixedClock clock{kStart};
    // The clipboard takes ownership through the unique_ptr; this pointer is kept for looking
    // inside and must not be deleted.
    FakeClipboard* port = new FakeClipboard();
    SecretClipboard clipboard{std::unique_ptr<ClipboardPort>(port), clock};

    // Moving the clock does nothing by itself; the tick makes the clipboard compare the time with
    // its deadline.
    void after(int seconds) {
        clock.advanceMs(qint64(seconds) * 1000);
        clipboard.tick();
    }
};

} // namespace

TEST_F(SecretClipboardFixture, ASecretIsForgottenAfterTheDelayOnlyWhileTheClipboardHoldsIt) {
    for (const int delay : {10, 30, 90}) {
        SCOPED_TRACE(delay);
        clipboard.setClearAfterSeconds(delay);
        ASSERT_TRUE(clipboard.copy(QStringLiteral("hunter2"), true));
        EXPECT_TRUE(port->lastSecret);
        // One second short of the delay: for 10 that is 9 seconds, so the secret is still there
        // and secondsLeft() gives 1.
        after(delay - 1);
        EXPECT_EQ(port->held, QStringLiteral("hunter2"));
        EXPECT_EQ(clipboard.secondsLeft(), 1);
        after(1);
        EXPECT_EQ(port->held, QString());
        // No countdown is running any more, which is something other than 0 seconds left.
        EXPECT_EQ(clipboard.secondsLeft(), std::nullopt);
    }

    // The owner copied something else meanwhile: it stays, now and on lock.
    clipboard.setClearAfterSeconds(30);
    clipboard.copy(QStringLiteral("hunter2"), true);
    port->held = QStringLiteral("a shopping list");
    // The loop above has already cleared several times, so the count is compared with its value
    // now and not with 0.
    const int clears = port->clears;
    after(30);
    clipboard.forget();
    EXPECT_EQ(port->held, QStringLiteral("a shopping list"));
    EXPECT_EQ(port->clears, clears);
}

TEST_F(SecretClipboardFixture, PlainCopiesNeverAndLockDecideWhatIsForgotten) {
    // A plain copy is left alone, and replaces a waiting secret one.
    clipboard.copy(QStringLiteral("hunter2"), true);
    clipboard.copy(QStringLiteral("alice@example.org"), false);
    EXPECT_FALSE(port->lastSecret);
    // Two minutes is past the waiting secret's delay, so a deadline left over from it would have
    // emptied the clipboard.
    after(120);
    EXPECT_EQ(port->held, QStringLiteral("alice@example.org"));

    // "Never" keeps a secret until the lock.
    clipboard.setClearAfterSeconds(std::nullopt);
    clipboard.copy(QStringLiteral("123456"), true);
    // A whole hour of waiting changes nothing when no delay is set.
    after(3600);
    EXPECT_EQ(port->held, QStringLiteral("123456"));

    // The lock forgets a waiting one at once.
    clipboard.setClearAfterSeconds(90);
    clipboard.copy(QStringLiteral("4711"), true);
    // Only 5 of the 90 seconds have passed, so the clearing comes from forget() and not from the
    // deadline.
    after(5);
    clipboard.forget();
    EXPECT_EQ(port->held, QString());
}

TEST_F(SecretClipboardFixture, TheCountdownChipCountsAndHides) {
    QWidget window;
    window.resize(800, 600);
    auto* chip = new ClipboardCountdown(&clipboard, &window);
    window.show();
    EXPECT_FALSE(chip->isVisible());
    clipboard.copy(QStringLiteral("hunter2"), true);
    EXPECT_TRUE(chip->isVisible());
    // No delay was chosen in this test, so 30 seconds is the default.
    EXPECT_EQ(chip->text(), QStringLiteral("Clipboard clears in 30 s"));
    after(3);
    EXPECT_EQ(chip->text(), QStringLiteral("Clipboard clears in 27 s"));
    // 3 + 27 reaches the full 30 seconds, and the chip goes away with the secret.
    after(27);
    EXPECT_FALSE(chip->isVisible());
}

// The chip stands clear of the phone window's bottom navigation and of the message of the
// copy, and goes back down once the message is gone.
TEST_F(SecretClipboardFixture, TheCountdownChipStaysClearOfTheNavigationAndMessages) {
    QWidget window;
    window.resize(400, 800);
    auto* nav = new QWidget(&window);
    nav->setObjectName(QStringLiteral("bottomNavigation"));
    // The bar fills the lowest 40 of the window's 800 pixels. The chip has to find it by its
    // object name, as nothing else connects the two.
    nav->setGeometry(0, 760, 400, 40);
    auto* host = new MessageHost(&window);
    auto* chip = new ClipboardCountdown(&clipboard, &window);
    window.show();
    clipboard.copy(QStringLiteral("hunter2"), true);
    host->showMessage(QStringLiteral("Password copied"));
    QTest::qWait(50);
    auto* bar = host->findChild<QWidget*>(QStringLiteral("messageBar"));
    ASSERT_TRUE(bar && bar->isVisible());
    // The message bar's position is relative to its parent, so it is mapped to the window before
    // it is compared with the chip.
    const QRect barRect(bar->mapTo(&window, QPoint(0, 0)), bar->size());
    EXPECT_FALSE(chip->geometry().intersects(barRect))
        << "chip " << chip->geometry().y() << " bar " << barRect.y();
    EXPECT_FALSE(chip->geometry().intersects(nav->geometry()));
    // Remembered while the message is up, to show later that the chip really moved down; y grows
    // downwards, so lower means greater.
    const int raised = chip->geometry().top();
    host->hideMessage();
    QTest::qWait(50);
    // The tick gives the chip an occasion to place itself again with the message gone.
    after(1);
    EXPECT_LT(chip->geometry().bottom(), nav->geometry().top());
    EXPECT_GT(chip->geometry().top(), raised) << "back down by the navigation";
}

// The desktop's clipboard: secret copies carry the hint that keeps them out of histories.
TEST(SystemClipboardPortTest, SecretCopiesCarryThePasswordManagerHint) {
    SystemClipboardPort port;
    ASSERT_TRUE(port.put(QStringLiteral("hunter2"), true));
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->data(SystemClipboardPort::passwordManagerHint), QByteArray("secret"));
    // A plain copy must replace the data as a whole; a hint left from the secret copy would mark
    // harmless text as secret.
    ASSERT_TRUE(port.put(QStringLiteral("alice"), false));
    EXPECT_FALSE(QGuiApplication::clipboard()->mimeData()->hasFormat(
        SystemClipboardPort::passwordManagerHint));
    port.clear();
    EXPECT_EQ(port.text(), QString());
}

} // namespace quillbox
