/*
 * Drives single controls with simulated clicks and key presses and reads back what a user would
 * notice: clipboard text, announcements, spoken labels, visibility and focus. The fixture makes a
 * themed window for each test; add() puts a control into its layout, shows the window and lets it
 * settle before the test acts on it. From then on the window owns the control, so tests keep plain
 * pointers. An AnnouncementLog has to exist before the action whose announcements it should catch.
 */
#include "ui_test_support.h"

#include "support/run_task.h"
#include "ui/core/widgets/app_button.h"
#include "ui/core/widgets/app_chip.h"
#include "ui/core/widgets/app_icon_button.h"
#include "ui/core/widgets/app_switch.h"
#include "ui/core/widgets/code_bar.h"
#include "ui/core/widgets/containers.h"
#include "ui/core/widgets/copy_feedback.h"
#include "ui/core/widgets/labeled_field.h"
#include "ui/core/widgets/search_field.h"
#include "ui/core/widgets/segmented_choice.h"

#include <QAccessible>
#include <QClipboard>
#include <QLineEdit>
#include <QVBoxLayout>

namespace quillbox {
namespace {

using namespace quillbox::test;

class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = themedWindow(Brightness::light, QSize(420, 600));
        // A layout constructed with a widget installs itself there, so the pointer needn't be
        // kept. add() relies on it through window->layout().
        new QVBoxLayout(window.get());
        // The clipboard is shared by the whole application. Text left by an earlier test could
        // otherwise make a copy look successful.
        QGuiApplication::clipboard()->clear();
    }
    // Takes over the widget: addWidget() gives it the window as parent, so callers must not keep
    // it beyond the window. The concrete type is returned so that tests can go on using the
    // control's own methods.
    template <typename W> W* add(W* widget) {
        window->layout()->addWidget(widget);
        window->show();
        settle();
        return widget;
    }
    static QString clipboard() { return QGuiApplication::clipboard()->text(); }
    std::unique_ptr<QWidget> window;
};

TEST_F(ControlsTest, CopyFeedbackLastsItsTimeAfterTheLatestCopy) {
    auto* control = add(new QWidget());
    AnnouncementLog log(control);
    // Lives on the stack although it has a parent. It is destroyed at the end of the test, before
    // the fixture's window, and so leaves its parent in time.
    CopyFeedback feedback(control, 300);
    ASSERT_TRUE(feedback.copy(QStringLiteral("one"), QStringLiteral("Copied")));
    EXPECT_TRUE(feedback.copied());
    QTest::qWait(200);
    ASSERT_TRUE(feedback.copy(QStringLiteral("two"), QStringLiteral("Copied")));
    // The first copy's 300 ms would have ended by now. The second copy, at 200 ms, starts the time
    // anew, so the feedback lasts until about 500 ms.
    QTest::qWait(200); // 400 ms after the first copy, 200 after the second
    EXPECT_TRUE(feedback.copied());
    EXPECT_TRUE(waitUntil([&] { return !feedback.copied(); }, 1000));
    EXPECT_EQ(clipboard(), QStringLiteral("two"));
    // The second copy is announced as well, although the feedback was still showing from the
    // first.
    EXPECT_EQ(log.texts(), QStringList({QStringLiteral("Copied"), QStringLiteral("Copied")}));
}

TEST_F(ControlsTest, CopyFeedbackTimerGoesWithItsControl) {
    auto* control = add(new QWidget());
    // On the heap, unlike in the test before, because here the control deletes it.
    auto* feedback = new CopyFeedback(control, 100);
    QSignalSpy changed(feedback, &CopyFeedback::changed);
    feedback->copy(QStringLiteral("x"), QStringLiteral("Copied"));
    delete control; // takes the feedback and its timer along
    QTest::qWait(200);
    // The one signal comes from copy(). A timer that outlived the control would have added a
    // second at 100 ms, well within the wait.
    EXPECT_EQ(changed.size(), 1);
}

TEST_F(ControlsTest, CopyIconButtonNeedsAValueAndReportsTheCopy) {
    auto* button =
        add(new CopyIconButton(QStringLiteral("Copy password"), QStringLiteral("Password copied")));
    int copied = 0;
    button->setOnCopied([&] { ++copied; });
    // Without a value the click has to do nothing at all: no callback and, as isActive() tells, no
    // working button.
    click(button);
    EXPECT_FALSE(button->isActive());
    EXPECT_EQ(copied, 0);

    AnnouncementLog log(button);
    button->setValue(QStringLiteral("s3cret"));
    click(button);
    EXPECT_EQ(copied, 1);
    EXPECT_TRUE(button->copied());
    EXPECT_EQ(clipboard(), QStringLiteral("s3cret"));
    EXPECT_TRUE(log.contains(QStringLiteral("Password copied")));
}

TEST_F(ControlsTest, FieldRowHidesSecretsAndNamesItsButtonsAfterTheLabel) {
    int copies = 0;
    auto* row = add(new FieldRow(QStringLiteral("Password"), QStringLiteral("hunter2"), true,
                                 [&] { ++copies; }));
    // The mask has 16 bullets while "hunter2" has 7 characters, so the hidden text doesn't give
    // away the length of the secret.
    EXPECT_EQ(row->shownText(), QString(16, QChar(0x2022)));
    auto* value = row->findChild<QWidget*>(QStringLiteral("fieldValue"));
    // The accessible name must not contain the value either, or a screen reader would speak what
    // the screen hides.
    EXPECT_EQ(value->accessibleName(), QStringLiteral("Password hidden"));
    EXPECT_EQ(row->eyeButton()->spokenLabel(), QStringLiteral("Show password"));
    EXPECT_EQ(row->copyButton()->spokenLabel(), QStringLiteral("Copy password"));

    click(row->eyeButton());
    EXPECT_EQ(row->shownText(), QStringLiteral("hunter2"));
    EXPECT_EQ(row->eyeButton()->spokenLabel(), QStringLiteral("Hide password"));

    AnnouncementLog log(row);
    click(row->copyButton());
    EXPECT_EQ(clipboard(), QStringLiteral("hunter2"));
    EXPECT_EQ(copies, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("Password copied")));

    row->setValue(QString());
    EXPECT_FALSE(row->copyButton()->isActive()) << "nothing to copy";

    // Without the secret argument the value is shown from the start, and the eye button isn't
    // created at all, so eyeButton() may be null.
    auto* plain = add(new FieldRow(QStringLiteral("Username"), QStringLiteral("ada")));
    EXPECT_EQ(plain->shownText(), QStringLiteral("ada"));
    EXPECT_EQ(plain->eyeButton(), nullptr);
}

TEST_F(ControlsTest, RowCopyButtonAnnouncesCodesAndValuesDifferently) {
    auto* button = add(new RowCopyButton(QStringLiteral("Copy")));
    EXPECT_FALSE(button->isActive());
    AnnouncementLog log(button);
    button->setValue(QStringLiteral("pw"));
    click(button);
    EXPECT_EQ(clipboard(), QStringLiteral("pw"));
    // A live code takes the place of the plain value for copying and also changes the
    // announcement, from "Copied" to "Code copied".
    button->setLiveCode(QStringLiteral("123456"), 12, 30);
    click(button);
    EXPECT_EQ(clipboard(), QStringLiteral("123456"));
    EXPECT_EQ(log.texts(), QStringList({QStringLiteral("Copied"), QStringLiteral("Code copied")}));
}

TEST_F(ControlsTest, CodeBarCopiesItsCodeAndReadsItDigitByDigit) {
    auto* bar = add(new CodeBar(QStringLiteral("Copy GitHub code")));
    bar->setTick(QStringLiteral("492039"), 12, 30);
    // The spaces make a screen reader say single digits instead of one large number. They belong
    // to the spoken label only; the copied code has none.
    EXPECT_EQ(bar->spokenLabel(), QStringLiteral("Copy GitHub code, 4 9 2 0 3 9"));
    int copied = 0;
    bar->setOnCopied([&] { ++copied; });
    AnnouncementLog log(bar);
    click(bar);
    EXPECT_EQ(clipboard(), QStringLiteral("492039"));
    EXPECT_TRUE(bar->copied());
    EXPECT_EQ(copied, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("Code copied")));
}

TEST_F(ControlsTest, ButtonsWithoutActionOrWhileLoadingIgnoreTaps) {
    int taps = 0;
    auto* button = add(new PrimaryButton(QStringLiteral("Unlock")));
    click(button);
    EXPECT_FALSE(button->isActive());
    button->setAction([&] { ++taps; });
    // The action stays set while loading, so it is the loading state alone that swallows the
    // click.
    button->setLoading(true);
    click(button);
    // Qt owns and caches this interface. It answers from the living button, so the same pointer
    // can be used again after the spoken text changes.
    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(button);
    EXPECT_TRUE(a11y->state().busy);
    EXPECT_TRUE(a11y->state().disabled);
    EXPECT_EQ(taps, 0);
    button->setLoading(false);
    click(button);
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(button->spokenLabel(), QStringLiteral("Unlock"));
    button->setSpokenText(QStringLiteral("Unlock the vault"));
    EXPECT_EQ(a11y->text(QAccessible::Name), QStringLiteral("Unlock the vault"));
}

TEST_F(ControlsTest, SearchClearRunsTheEmptySearchAndKeepsFocus) {
    auto* search = add(new SearchField(QStringLiteral("Search"), QStringLiteral("Ctrl K")));
    QStringList searches;
    search->setOnChanged([&](const QString& text) { searches << text; });
    // isVisibleTo() asks whether the button would show if the window did, so the answer depends on
    // the control's own state and not on the window being on screen.
    EXPECT_FALSE(search->clearButton()->isVisibleTo(window.get()));
    EXPECT_TRUE(search->shortcutHint()->isVisibleTo(window.get()));
    QTest::keyClicks(search->lineEdit(), QStringLiteral("gi"));
    EXPECT_TRUE(search->clearButton()->isVisibleTo(window.get()));
    EXPECT_FALSE(search->shortcutHint()->isVisibleTo(window.get()));
    click(search->clearButton());
    // keyClicks() sends one key at a time, which gives "g" and then "gi". Clearing must report the
    // empty text exactly once, so that the list goes back to unfiltered results.
    EXPECT_EQ(searches, QStringList({QStringLiteral("g"), QStringLiteral("gi"), QString()}));
    EXPECT_TRUE(search->lineEdit()->hasFocus());
    EXPECT_EQ(search->lineEdit()->accessibleName(), QStringLiteral("Search"));
    EXPECT_EQ(search->clearButton()->spokenLabel(), QStringLiteral("Clear search"));
}

TEST_F(ControlsTest, LabeledFieldSuggestionsAndAutocorrectFollowItsKind) {
    // Obscured and code fields switch off both helpers, even where autocorrect is asked for. In
    // the others suggestions stay on and autocorrect follows its option.
    const struct {
        bool obscure, code, autocorrect;
        bool expectAutocorrect, expectSuggestions;
    } cases[] = {
        {false, false, false, false, true},
        {false, false, true, true, true},
        {true, false, true, false, false},
        {false, true, true, false, false},
    };
    for (const auto& c : cases) {
        LabeledField::Options options;
        options.obscure = c.obscure;
        options.codeStyle = c.code;
        options.autocorrect = c.autocorrect;
        options.note = QStringLiteral("(optional)");
        auto* field = add(new LabeledField(QStringLiteral("Key"), options));
        EXPECT_EQ(field->autocorrectEnabled(), c.expectAutocorrect);
        EXPECT_EQ(field->suggestionsEnabled(), c.expectSuggestions);
        // The note is part of the accessible name, so that "(optional)" is heard and not only
        // seen.
        EXPECT_EQ(field->input()->accessibleName(), QStringLiteral("Key (optional)"));
        if (c.obscure) {
            EXPECT_EQ(field->lineEdit()->echoMode(), QLineEdit::Password);
        }
    }
}

TEST_F(ControlsTest, LabeledFieldReportsChangesSubmitsAndShowsErrors) {
    QString changed, submitted;
    bool removed = false;
    LabeledField::Options options;
    options.onChanged = [&](const QString& t) { changed = t; };
    options.onSubmitted = [&](const QString& t) { submitted = t; };
    options.onRemove = [&] { removed = true; };
    options.maxLength = 4;
    auto* field = add(new LabeledField(QStringLiteral("Port"), options));
    // Six keys for a field of four characters: the last two are refused, and both the change and
    // the submit report "3306".
    QTest::keyClicks(field->lineEdit(), QStringLiteral("330699"));
    EXPECT_EQ(changed, QStringLiteral("3306"));
    QTest::keyClick(field->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(submitted, QStringLiteral("3306"));
    field->setErrorText(QStringLiteral("Port must be a number"));
    EXPECT_TRUE(
        field->findChild<QWidget*>(QStringLiteral("fieldError"))->isVisibleTo(window.get()));
    auto* remove = field->findChild<Pressable*>(QStringLiteral("removeFieldButton"));
    ASSERT_TRUE(remove);
    EXPECT_EQ(remove->spokenLabel(), QStringLiteral("Remove Port"));
    click(remove);
    EXPECT_TRUE(removed);
}

TEST_F(ControlsTest, ErrorNoteAnnouncesWhenShownAndWhenItsTextChanges) {
    auto* note = new ErrorNote(QStringLiteral("Could not connect"));
    // Created before the note is added, and on the window, because showing the note already makes
    // the first announcement.
    AnnouncementLog log(window.get());
    add(note);
    note->setMessage(QStringLiteral("Could not connect")); // unchanged: silent
    note->setMessage(QStringLiteral("Enter a host"));
    // One entry for appearing and one for the new text. A third would mean that setting the same
    // message again had been spoken.
    EXPECT_EQ(log.texts(),
              QStringList({QStringLiteral("Could not connect"), QStringLiteral("Enter a host")}));
}

TEST_F(ControlsTest, SettingsRowLabelChevronAndFocusFollowItsAction) {
    SettingsRow::Options plainOptions;
    plainOptions.subtitle = QStringLiteral("Version 1");
    auto* plain = add(new SettingsRow(QStringLiteral("About"), plainOptions));
    // A row without an action must not be a stop for the Tab key, as there is nothing to trigger.
    EXPECT_EQ(plain->focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(plain->showsChevron());

    int taps = 0;
    SettingsRow::Options actionOptions;
    actionOptions.subtitle = QStringLiteral("Change it");
    actionOptions.action = [&] { ++taps; };
    auto* action = add(new SettingsRow(QStringLiteral("Master password"), actionOptions));
    // Label and subtitle are joined into one spoken text, so the row is read as a single control.
    EXPECT_EQ(action->spokenLabel(), QStringLiteral("Master password, Change it"));
    EXPECT_TRUE(action->showsChevron());
    click(action);
    EXPECT_EQ(taps, 1);

    auto* toggle = new AppSwitch(QStringLiteral("Reduce motion"));
    SettingsRow::Options trailingOptions;
    trailingOptions.trailing = toggle;
    trailingOptions.action = [&] { ++taps; };
    auto* withTrailing = add(new SettingsRow(QStringLiteral("Reduce motion"), trailingOptions));
    EXPECT_EQ(withTrailing->spokenLabel(), QStringLiteral("Reduce motion"));
    // The row has an action, yet the trailing control takes the chevron's place.
    EXPECT_FALSE(withTrailing->showsChevron());
    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(withTrailing);
    // Stops the test here if the switch is not exposed, since child(0) would then have nothing to
    // return.
    ASSERT_EQ(a11y->childCount(), 1);
    EXPECT_EQ(a11y->child(0)->object(), toggle) << "the switch keeps its own semantics";
}

TEST_F(ControlsTest, ChipsSelectTheirValueAndSpeakTheirCount) {
    auto* chips = add(new FilterChips());
    QString chosen;
    chips->setOnSelected([&](const QString& v) { chosen = v; });
    // The third entry has no count and brings its own spoken text, which replaces the label
    // instead of adding to it. The last argument names the value selected at first.
    chips->setItems({{QStringLiteral("all"), QStringLiteral("All"), 12, QString(), QString()},
                     {QStringLiteral("totp"), QStringLiteral("2FA"), 3, QString(), QString()},
                     {QStringLiteral("fav"), QStringLiteral("Favourites"), std::nullopt, QString(),
                      QStringLiteral("Only favourites")}},
                    QStringLiteral("all"));
    const auto list = chips->chips();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0]->spokenLabel(), QStringLiteral("All, 12"));
    EXPECT_EQ(list[2]->spokenLabel(), QStringLiteral("Only favourites"));
    EXPECT_TRUE(list[0]->isSelected());
    // The callback gets the chip's value "totp", not its label "2FA". It only stores the value, so
    // the selection checked below is moved by the chips themselves.
    click(list[1]);
    EXPECT_EQ(chosen, QStringLiteral("totp"));
    EXPECT_FALSE(list[0]->isSelected());
    EXPECT_TRUE(list[1]->isSelected());
}

TEST_F(ControlsTest, SegmentedChoiceCallsWithTheTappedValue) {
    auto* choice =
        add(new SegmentedChoice(QStringLiteral("Theme"),
                                {{QStringLiteral("system"), QStringLiteral("System"), QString()},
                                 {QStringLiteral("dark"), QStringLiteral("Dark"), QString()}},
                                QStringLiteral("system")));
    // Starts as an invalid QVariant, so the comparison below fails if the callback never runs.
    QVariant changed;
    choice->setOnChanged([&](const QVariant& v) { changed = v; });
    EXPECT_EQ(choice->accessibleName(), QStringLiteral("Theme"));
    // Each segment has to stay tall enough to be tapped comfortably, whatever its label needs.
    for (Pressable* segment : choice->segments())
        EXPECT_GE(segment->height(), 48);
    click(choice->segments()[1]);
    EXPECT_EQ(changed, QVariant(QStringLiteral("dark")));
    EXPECT_TRUE(choice->segments()[1]->isSelected());
    EXPECT_FALSE(choice->segments()[0]->isSelected());
}

} // namespace
} // namespace quillbox
