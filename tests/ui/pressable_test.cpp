/*
 * Checks how Pressable turns mouse, keyboard and accessibility input into its tap, long-press and
 * context menu actions. A counting subclass is placed in a themed window, input is sent to it, and
 * its counters and reported states show what came through. The later tests also use AppIconButton
 * and MinTapArea, for the pressed scale, the semantics of child controls and the area in which a
 * tap counts.
 */
#include "ui_test_support.h"

#include "ui/core/widgets/app_icon_button.h"
#include "ui/core/widgets/min_tap_area.h"
#include "ui/core/widgets/pressable.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLabel>
#include <QVBoxLayout>

namespace quillbox {
namespace {

using namespace quillbox::test;

// A pressable of a fixed content size that counts what reached it.
class Probe : public Pressable {
public:
    // The fixed size policy keeps the window's layout from stretching the probe, so its size
    // follows from its content and minimum tap size.
    explicit Probe(QSize content = QSize(24, 24)) : m_content(content) {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    int taps = 0;
    int longPresses = 0;
    int menus = 0;
    // In global coordinates, as the menu action receives it; tests compare it with mapToGlobal()
    // of a local point.
    QPoint menuAt;
    // With all three set, a hold runs the long-press action and not the menu. Tests of the menu
    // fallback must leave the long-press action out or clear it.
    void armAll() {
        setOnTap([this]() { ++taps; });
        setOnLongPress([this]() { ++longPresses; });
        setOnContextMenu([this](QPoint at) {
            ++menus;
            menuAt = at;
        });
    }

protected:
    QSize contentSizeHint() const override { return m_content; }

private:
    QSize m_content;
};

class PressableTest : public ::testing::Test {
protected:
    // add() uses window->layout() without a check, so the layout is created here.
    void SetUp() override {
        window = themedWindow(Brightness::light, QSize(200, 200));
        new QVBoxLayout(window.get());
    }
    // The layout makes the widget a child of the window, which then deletes it. Settling after
    // each addition gives the widget its geometry before a test reads rect() or maps a point.
    template <typename W> W* add(W* widget) {
        window->layout()->addWidget(widget);
        window->show();
        settle();
        return widget;
    }
    // qWait keeps the event loop running, so the hold can be noticed while the button is down. The
    // extra 150 ms puts the release clearly past the threshold.
    void longPress(QWidget* w, QPoint at) {
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, at);
        QTest::qWait(Pressable::longPressMs + 150);
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, at);
    }
    std::unique_ptr<QWidget> window;
};

TEST_F(PressableTest, WithoutTapActionIgnoresEveryInputAndReadsAsDisabled) {
    auto* probe = add(new Probe());
    // Both other actions are set on purpose: without a tap action, even these must not run.
    probe->setOnLongPress([probe]() { ++probe->longPresses; });
    probe->setOnContextMenu([probe](QPoint) { ++probe->menus; });

    click(probe);
    QTest::keyClick(probe, Qt::Key_Return);
    QTest::keyClick(probe, Qt::Key_Space);
    QTest::mouseClick(probe, Qt::RightButton, Qt::NoModifier, probe->rect().center());
    longPress(probe, probe->rect().center());

    // The counters only go up, so a sum of zero means that each of them is zero.
    EXPECT_EQ(probe->taps + probe->longPresses + probe->menus, 0);
    EXPECT_EQ(probe->focusPolicy(), Qt::NoFocus);
    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(probe);
    ASSERT_TRUE(a11y);
    EXPECT_TRUE(a11y->state().disabled);
    EXPECT_TRUE(a11y->actionInterface()->actionNames().isEmpty());
}

TEST_F(PressableTest, ClickEnterAndSpaceEachRunTheTapOnce) {
    const struct {
        const char* name;
        std::function<void(QWidget*)> input;
    } inputs[] = {
        {"click", [](QWidget* w) { click(w); }},
        {"Enter", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Return); }},
        {"keypad Enter", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Enter); }},
        {"Space", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Space); }},
    };
    for (const auto& input : inputs) {
        // A new probe for each input starts its counters at zero, so one input's tap cannot hide
        // another's failure.
        auto* probe = add(new Probe());
        probe->armAll();
        probe->setFocus();
        input.input(probe);
        EXPECT_EQ(probe->taps, 1) << input.name;
        EXPECT_EQ(probe->longPresses + probe->menus, 0) << input.name;
    }
}

TEST_F(PressableTest, PressReleasedOutsideTheControlIsNoTap) {
    auto* probe = add(new Probe());
    probe->armAll();
    QTest::mousePress(probe, Qt::LeftButton, Qt::NoModifier, probe->rect().center());
    // Local coordinates start at 0, 0 in the widget's corner, so -20, -20 lies outside it. Moving
    // there before the release lets the probe see the pointer leave.
    QTest::mouseMove(probe, QPoint(-20, -20));
    QTest::mouseRelease(probe, Qt::LeftButton, Qt::NoModifier, QPoint(-20, -20));
    EXPECT_EQ(probe->taps, 0);
    EXPECT_FALSE(probe->pressState().pressed);
}

TEST_F(PressableTest, LongPressRunsTheLongPressActionAndNoTap) {
    auto* probe = add(new Probe());
    probe->armAll();
    longPress(probe, probe->rect().center());
    EXPECT_EQ(probe->longPresses, 1);
    // The release that ends the hold lies inside the probe, yet must not count as a tap too.
    EXPECT_EQ(probe->taps, 0);
    EXPECT_EQ(probe->menus, 0);
}

TEST_F(PressableTest, LongPressWithoutItsActionOpensTheContextMenuAtThePointer) {
    auto* probe = add(new Probe());
    // armAll() is not used here because it would set the long-press action, which takes the hold
    // before the menu can.
    probe->setOnTap([probe]() { ++probe->taps; });
    probe->setOnContextMenu([probe](QPoint at) {
        ++probe->menus;
        probe->menuAt = at;
    });
    const QPoint at(10, 12);
    longPress(probe, at);
    EXPECT_EQ(probe->menus, 1);
    // The probe was pressed at the local point 10, 12, and the menu must open there in global
    // coordinates, not at the centre.
    EXPECT_EQ(probe->menuAt, probe->mapToGlobal(at));
    EXPECT_EQ(probe->taps, 0);
}

TEST_F(PressableTest, SecondaryClickOpensTheContextMenuAtThePointer) {
    auto* probe = add(new Probe());
    probe->armAll();
    const QPoint at(30, 20);
    QTest::mouseClick(probe, Qt::RightButton, Qt::NoModifier, at);
    EXPECT_EQ(probe->menus, 1);
    EXPECT_EQ(probe->menuAt, probe->mapToGlobal(at));
    EXPECT_EQ(probe->taps, 0);
}

TEST_F(PressableTest, ScreenReaderNodeCarriesLabelStatesAndActions) {
    auto* probe = add(new Probe());
    probe->armAll();
    probe->setSpokenLabel(QStringLiteral("Favourite"));
    probe->setSelected(true);
    probe->setToggled(true);
    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(probe);
    ASSERT_TRUE(a11y);
    EXPECT_EQ(a11y->text(QAccessible::Name), QStringLiteral("Favourite"));
    EXPECT_FALSE(a11y->state().disabled);
    EXPECT_TRUE(a11y->state().selected);
    EXPECT_TRUE(a11y->state().checked);

    // The press action stands for a tap. The show-menu action follows the same order as a hold:
    // the long-press action if there is one, otherwise the context menu.
    a11y->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(probe->taps, 1);
    a11y->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
    EXPECT_EQ(probe->longPresses, 1);

    // An empty function removes the action, so the next show-menu request falls through to the
    // context menu.
    probe->setOnLongPress({});
    a11y->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
    EXPECT_EQ(probe->menus, 1);
    // An accessibility request carries no pointer position, so the menu opens at the probe's
    // centre.
    EXPECT_EQ(probe->menuAt, probe->mapToGlobal(probe->rect().center()));
}

TEST_F(PressableTest, ExcludedChildSemanticsHideAllButTheKeptControl) {
    auto* probe = add(new Probe());
    probe->armAll();
    auto* layout = new QHBoxLayout(probe);
    auto* text = new QLabel(QStringLiteral("Title"), probe);
    auto* trailing = new AppIconButton(
        QStringLiteral("star"), QStringLiteral("Star"), []() {}, probe);
    layout->addWidget(text);
    layout->addWidget(trailing);
    // The list names the children that stay visible to assistive tools. The label is not in it, so
    // one child of the two remains.
    probe->setExcludeChildSemantics(true, {trailing});
    QCoreApplication::processEvents(); // the layout shows the children it was given
    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(probe);
    // Stops the test on a wrong count, since child(0) is dereferenced next.
    ASSERT_EQ(a11y->childCount(), 1);
    EXPECT_EQ(a11y->child(0)->object(), trailing);
}

TEST_F(PressableTest, FocusRingFollowsKeyboardFocusOnly) {
    auto* first = add(new Probe());
    auto* second = add(new Probe());
    first->armAll();
    second->armAll();
    click(second); // pointer mode
    first->setFocus(Qt::MouseFocusReason);
    EXPECT_FALSE(first->pressState().focused);
    // Takes focus away from `first`, because setting focus on a widget that already has it sends
    // no focus event and the Tab reason would go unnoticed.
    second->setFocus(Qt::MouseFocusReason);
    // Focus that arrives by Tab shows the ring, although the last real input was a click.
    first->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(first->pressState().focused);
    second->setFocus(Qt::MouseFocusReason);
    // The ring must appear without a focus change, since `second` already has focus. Shift alone
    // triggers none of the probe's actions.
    QTest::keyClick(second, Qt::Key_Shift); // any key: keyboard mode
    EXPECT_TRUE(second->pressState().focused);
}

TEST_F(PressableTest, ContentScalesWhilePressed) {
    auto* button = add(new AppIconButton(QStringLiteral("star"), QStringLiteral("Star"), []() {}));
    QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    // Read straight after the press with no wait between, so the new scale must apply at once.
    EXPECT_DOUBLE_EQ(button->currentScale(), 0.94);
    QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    EXPECT_DOUBLE_EQ(button->currentScale(), 1.0);
}

// A 24 x 24 icon in a 48 x 48 area: a tap 10 away from the icon's edge still reaches it,
// whether the area is the pressable's own minimum size or a MinTapArea around a widget.
TEST_F(PressableTest, TapTenPixelsOutsideASmallIconReachesIt) {
    auto* own = add(new Probe(QSize(24, 24)));
    // The ring is off so that the expected 48 x 48 is the tap area alone; the settle() below lets
    // the layout take up the change.
    own->setShowFocusRing(false);
    own->armAll();
    settle();
    ASSERT_EQ(own->size(), QSize(48, 48));
    const QRectF icon = own->contentRect();
    EXPECT_EQ(icon.size(), QSizeF(24, 24));
    // With the icon centred, its left edge is at (48 - 24) / 2 = 12, so the click lands at x = 2,
    // outside the icon but inside the widget.
    click(own, QPoint(int(icon.left()) - 10, int(icon.center().y())));
    EXPECT_EQ(own->taps, 1);

    auto* inner = new Probe(QSize(24, 24));
    inner->setShowFocusRing(false);
    // Lowers the probe's own minimum to its icon size, so that the surrounding MinTapArea has to
    // supply the rest of the 48 x 48.
    inner->setMinTapSize(QSize(24, 24));
    inner->armAll();
    auto* area = add(new MinTapArea(inner));
    settle();
    ASSERT_EQ(area->size(), QSize(48, 48));
    ASSERT_EQ(inner->geometry(), QRect(12, 12, 24, 24));
    // The inner probe starts at x = 12, so a click at x = 2 hits only the area, which must pass it
    // on as a tap.
    click(area, QPoint(2, 24));
    EXPECT_EQ(inner->taps, 1);
}

} // namespace
} // namespace quillbox
