// Door codes: the step texts, the detail (pane and page) and the editor with its view model,
// over a real vault on the private MariaDB, offscreen.
#include "ui_test_support.h"

#include "models/errors.h"
#include "providers/auth_provider.h"
#include "providers/vault_provider.h"
#include "support/fake_server_config_store.h"
#include "support/run_task.h"
#include "support/test_database.h"
#include "support/unlocked_service.h"
#include "ui/app/app_context.h"
#include "ui/app/app_shell.h"
#include "ui/app/program_screens.h"
#include "ui/core/navigation/navigator.h"
#include "ui/core/vault_selection.h"
#include "ui/core/widgets/app_button.h"
#include "ui/core/widgets/app_icon_button.h"
#include "ui/core/widgets/containers.h"
#include "ui/core/widgets/editor_frame.h"
#include "ui/core/widgets/labeled_field.h"
#include "ui/core/widgets/text_label.h"
#include "ui/features/door/view_models/door_code_detail_view_model.h"
#include "ui/features/door/view_models/door_code_edit_view_model.h"
#include "ui/features/door/views/door_code_detail_view.h"
#include "ui/features/door/views/door_code_edit_view.h"
#include "ui/features/door/views/door_widgets.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quillbox {
namespace {

using namespace quillbox::test;

// Builds a DoorCode without touching the vault. The order of `codes` matters: the first one is the
// main code, which the texts call "the code", and the others are named by their label. `area`
// lands in the field `door`.
DoorCode door(QList<NamedCode> codes, QStringList steps, QString area = {}, QString note = {}) {
    DoorCode d;
    d.codes = std::move(codes);
    d.steps = std::move(steps);
    d.door = std::move(area);
    d.note = std::move(note);
    return d;
}

// A token that fills a whole step becomes "Enter …", while a token inside a longer text is
// replaced in place by the code's name. The first code, Gate, reads "the code"; Lift and the
// unknown Nowhere read by their label. The eleven steps give ten texts, because the blank one is
// dropped. Spaces inside a token are trimmed, an empty name means the main code, and `{code:a{b}`
// stays as written since a name cannot hold a brace.
TEST(DoorStepTextsTest, TokensAreNamedAndTheMainCodeIsTheCode) {
    const DoorCode d =
        door({{"Gate", "1234"}, {"Lift", "99#"}},
             {"{code:Gate}", "{code:Lift} then press #", "Walk to the lift", "  ",
              "Press {code:Lift} then *", "{code:Nowhere}", "Type {code:Nowhere} twice",
              "{code: Gate }", "{code:}", "{code}", "{code:a{b}"});
    EXPECT_EQ(DoorCodeDetailViewModel::stepTexts(d),
              (QStringList{"Enter the code", "Lift then press #", "Walk to the lift",
                           "Press Lift then *", "Enter Nowhere", "Type Nowhere twice",
                           "Enter the code", "Enter the code", "Enter the code", "{code:a{b}"}));
    // No codes at all: every token is "the code".
    EXPECT_EQ(DoorCodeDetailViewModel::stepTexts(door({}, {"{code:X} now", "{code}"})),
              (QStringList{"X now", "Enter the code"}));
}

// The older form has a single `code` value in place of a list. Parsing turns it into one code
// labelled "Code", and the bare `{code}` token then refers to that one: alone it reads "Enter the
// code", inside a text "the code".
TEST(DoorStepTextsTest, ALegacyBareTokenShowsTheDefaultCode) {
    const std::optional<DoorCode> legacy = DoorCode::tryParse(
        Json::parse(R"({"door":"Back","code":"4711","steps":["{code}","Push {code} hard"]})"));
    ASSERT_TRUE(legacy);
    ASSERT_EQ(legacy->codes.size(), 1);
    EXPECT_EQ(legacy->codes[0].label, "Code");
    EXPECT_EQ(DoorCodeDetailViewModel::stepTexts(*legacy),
              (QStringList{"Enter the code", "Push the code hard"}));
}

// An unlocked vault with its state loaded.
class DoorTest : public ::testing::Test {
protected:
    void SetUp() override {
        QUILLBOX_REQUIRE_SERVER();
        unlocked = std::make_unique<UnlockedService>();
        // The provider is built over the service, so the service has to exist first and has to go
        // last.
        vault = std::make_unique<VaultProvider>(unlocked->service(), clock);
        runTask(vault->loadAccounts()).get();
    }
    // The window goes first, because its screens work on the vault through the context. The vault
    // goes before `unlocked`, whose service it was built over.
    void TearDown() override {
        window.reset();
        vault.reset();
    }

    // Adds an entry through the provider and returns its new id. The clock moves on by a second
    // first, so entries added one after the other do not share a time.
    QString addDoor(const QString& name, DoorCode code, std::optional<QString> folder = {}) {
        clock.advanceMs(1000);
        NewAccount fields;
        fields.name = name;
        fields.category = std::move(folder);
        fields.doorCode = std::move(code);
        return runTask(vault->addAccount(fields)).get().id();
    }
    // The entry most tests start from. Its five steps cover the different shapes in a fixed order
    // that the tests index: the main code alone, the main code inside a text, the second code
    // alone, a label no code has, and plain text.
    QString office() {
        return addDoor("Office", door({{"Gate", "1234"}, {"Lift", "77#"}},
                                      {"{code:Gate}", "Press {code:Gate} then #", "{code:Lift}",
                                       "{code:Nowhere} if asked", "Take the stairs"},
                                      "Front gate", "Guard desk after 22:00"));
    }
    // An editor for a stored entry. settle() lets the model finish loading before a test reads its
    // rows. The model works on the fixture's vault, so it must not outlive the test.
    std::unique_ptr<DoorCodeEditViewModel> editor(const QString& id) {
        auto model = std::make_unique<DoorCodeEditViewModel>(*vault, id);
        settle();
        return model;
    }
    // Runs the save to its end and returns its result. The clock moves on first, so the save is
    // later than the add that came before it.
    bool save(DoorCodeEditViewModel& model) {
        clock.advanceMs(1000);
        return runTask(model.save()).get();
    }
    // Reads the entry through the service instead of the provider, so a test sees what was written
    // and not what the provider holds in memory. If the entry is gone or has no door code, a
    // failure is recorded and an empty DoorCode returned, so nothing empty is dereferenced.
    DoorCode stored(const QString& id) {
        const std::optional<Account> a = runTask(unlocked->service().getAccount(id)).get();
        EXPECT_TRUE(a && a->doorCode());
        return a && a->doorCode() ? *a->doorCode() : DoorCode();
    }

    // A window with the vault's context, the program's links and a navigator over `home`.
    void open(QWidget* home, QSize size, Brightness b = Brightness::light) {
        window = themedWindow(b, size);
        context = new AppContext(window.get(), nullptr, nullptr);
        // The vault, the selection and the links are all set before the window is shown, so they
        // are in place when the first screen appears.
        context->setVault(vault.get());
        selection = new VaultSelection(window.get());
        context->setSelection(selection);
        context->setLinks(programScreenLinks());
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        navigator = new Navigator(home);
        // Adding the navigator to the layout makes it a child of the window, which deletes it
        // together with its screens.
        layout->addWidget(navigator);
        window->show();
        settle(4);
    }
    // The screen on top as a T, or null when there is no route or the screen is of another class.
    // Asserting on the result therefore also checks which screen was opened.
    template <typename T> T* top() const {
        Route* route = navigator->topRoute();
        return route ? qobject_cast<T*>(route->widget()) : nullptr;
    }

    // Declared before the vault that is built with it: members are destroyed in reverse order, so
    // the clock outlives the vault.
    FixedClock clock{QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC)};
    std::unique_ptr<UnlockedService> unlocked;
    std::unique_ptr<VaultProvider> vault;
    std::unique_ptr<QWidget> window;
    // These three are plain pointers that delete nothing. They stay null until a test builds its
    // window and must not be used once the window is reset.
    AppContext* context = nullptr;
    VaultSelection* selection = nullptr;
    Navigator* navigator = nullptr;
};

// ---- the editor's view model ------------------------------------------------------------

TEST_F(DoorTest, LoadingMakesCodeStepsOnlyForTokensOfStoredCodes) {
    const QString id = office();
    auto model = editor(id);
    ASSERT_FALSE(model->missing());
    EXPECT_EQ(model->place(), "Office");
    EXPECT_EQ(model->door(), "Front gate");
    ASSERT_EQ(model->codes().size(), 2);
    const QList<DoorStepRowRef> steps = model->steps();
    ASSERT_EQ(steps.size(), 5);
    // The step holds the same row object as the code list, not a copy of the label, so it keeps
    // pointing at its code when the label is edited.
    EXPECT_EQ(steps[0]->code, model->codes()[0]);
    EXPECT_FALSE(steps[1]->code) << "a token inside a text stays text";
    EXPECT_EQ(steps[1]->text, "Press {code:Gate} then #");
    EXPECT_EQ(steps[2]->code, model->codes()[1]);
    EXPECT_FALSE(steps[3]->code) << "no code is labelled Nowhere";
    EXPECT_EQ(steps[3]->text, "{code:Nowhere} if asked");
    EXPECT_FALSE(model->canSave()) << "nothing changed yet";
}

TEST_F(DoorTest, RenamingACodeRewritesTheStepsThatUseIt) {
    const QString id = office();
    auto model = editor(id);
    model->setCodeLabel(model->codes()[0], "  Main gate ");
    // This step is typed after the rename and still uses the old label, yet it is saved with the
    // new one. `{code:Lift2}` only begins like the code Lift and has to stay as it is.
    model->addStep()->text = "Again {code:Gate}, not {code:Lift2}";
    ASSERT_TRUE(model->validate());
    ASSERT_TRUE(save(*model));
    const DoorCode saved = stored(id);
    // The label is stored without its outer spaces, and the tokens in the steps carry that same
    // trimmed form. Otherwise they would no longer match their code.
    EXPECT_EQ(saved.codes[0].label, "Main gate");
    EXPECT_EQ(saved.steps, (QStringList{"{code:Main gate}", "Press {code:Main gate} then #",
                                        "{code:Lift}", "{code:Nowhere} if asked", "Take the stairs",
                                        "Again {code:Main gate}, not {code:Lift2}"}));
    EXPECT_EQ(saved.note, "Guard desk after 22:00");
    // A successful save becomes the new starting point, so there is nothing left to save.
    EXPECT_FALSE(model->canSave());
}

TEST_F(DoorTest, RemovingACodeTakesItsStepsAndTheLastCodeStays) {
    const QString id = office();
    auto model = editor(id);
    // The row is kept by reference, since index 1 no longer exists after the removal.
    const DoorCodeRowRef lift = model->codes()[1];
    // Removing Lift also removes the one step that enters it, which takes the five steps to four.
    // Steps with free text stay.
    EXPECT_TRUE(model->removeCode(lift));
    EXPECT_EQ(model->steps().size(), 4);
    // A refused removal returns false and leaves the list alone, so a door code keeps at least one
    // code.
    EXPECT_FALSE(model->removeCode(model->codes()[0])) << "the last code cannot go";
    EXPECT_EQ(model->codes().size(), 1);
    ASSERT_TRUE(save(*model));
    EXPECT_EQ(stored(id).codes.size(), 1);
    EXPECT_FALSE(stored(id).steps.contains("{code:Lift}"));
}

TEST_F(DoorTest, AddedCodesGetTheFirstFreeNumber) {
    // Without an id the model starts a new entry: one code with a default label, and a default
    // folder.
    DoorCodeEditViewModel model(*vault);
    ASSERT_EQ(model.codes().size(), 1);
    EXPECT_EQ(model.codes()[0]->label, "Door code");
    EXPECT_EQ(model.folder(), "Door codes");
    model.setCodeLabel(model.codes()[0], "Code 3");
    // Sets up two codes, "Code 3" and "Door code". The next number tried is the count plus one, so
    // 3, which is taken and gives 4. With three codes the search starts at 4, finds it taken and
    // gives 5.
    model.addCode()->label = "Door code";
    EXPECT_EQ(model.addCode()->label, "Code 4") << "3 is the first candidate and is taken";
    EXPECT_EQ(model.addCode()->label, "Code 5");
}

TEST_F(DoorTest, ValidatorsRefuseEachBadField) {
    DoorCodeEditViewModel model(*vault);
    const DoorCodeRowRef first = model.codes()[0];
    const DoorCodeRowRef second = model.addCode();
    struct Case {
        const char* place;
        const char* firstLabel;
        const char* secondLabel;
        const char* secondCode;
        // An empty optional means that the field must show no error, so each case also checks that
        // the good fields are not blamed for the bad one.
        std::optional<QString> placeError, firstError, secondError, codeError;
    };
    // Names are compared after trimming, so " Gate " clashes with "Gate" and both rows are marked.
    // Blank text counts as missing for the place, the name and the code alike.
    const Case cases[] = {
        {"   ", "Gate", "Lift", "1", "Place is required", {}, {}, {}},
        {"Home", "Gate", "  ", "1", {}, {}, "Name is required", {}},
        {"Home", "Gate", "Li{ft", "1", {}, {}, "No { or } in the name", {}},
        {"Home", "Gate", "x}", "1", {}, {}, "No { or } in the name", {}},
        {"Home", "Gate", " Gate ", "1", {}, "Name already used", "Name already used", {}},
        {"Home", "Gate", "Lift", "  ", {}, {}, {}, "Code is required"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.secondLabel);
        // Every case sets all the fields again, because the model is shared and would otherwise
        // keep the bad value of the case before.
        model.setPlace(c.place);
        model.setCodeLabel(first, c.firstLabel);
        model.setCodeValue(first, "1234");
        model.setCodeLabel(second, c.secondLabel);
        model.setCodeValue(second, c.secondCode);
        EXPECT_FALSE(model.validate());
        EXPECT_EQ(model.placeError(), c.placeError);
        EXPECT_EQ(model.labelError(first), c.firstError);
        EXPECT_EQ(model.labelError(second), c.secondError);
        EXPECT_EQ(model.codeError(second), c.codeError);
    }
    // Once the last bad field is corrected the same model validates, so no error sticks from an
    // earlier attempt.
    model.setCodeLabel(second, "Lift");
    model.setCodeValue(second, "2");
    EXPECT_TRUE(model.validate());
}

TEST_F(DoorTest, ANewDoorCodeIsSavedOnceAndIsAppOnly) {
    // An ordinary entry in another folder, so the choices hold both a folder in use and the
    // default one, which is offered although no entry uses it yet.
    runTask(vault->addAccount({.category = QStringLiteral("Work"), .name = "Mail"})).get();
    DoorCodeEditViewModel model(*vault);
    EXPECT_EQ(model.folderChoices(), (QStringList{"Door codes", "Work"}));
    model.setPlace("  Garage ");
    model.setCodeValue(model.codes()[0], "2580");
    // Passing a code row makes a step that enters that code. It is stored as a token with the
    // code's label, `{code:Door code}`.
    model.addStep(model.codes()[0]);
    ASSERT_TRUE(model.validate());
    ASSERT_TRUE(save(model));
    EXPECT_TRUE(model.savedNew());
    EXPECT_FALSE(model.canSave()) << "a second save would add it twice";
    EXPECT_EQ(model.savedMessage(), "Door code added");
    AccountRef added;
    // The new entry is looked up by its name, which also shows that the spaces around "Garage"
    // were trimmed.
    for (const AccountRef& a : vault->allAccounts())
        if (a->name() == "Garage")
            added = a;
    ASSERT_TRUE(added);
    EXPECT_TRUE(added->appOnly());
    EXPECT_EQ(added->kind(), ItemKind::doorCode);
    EXPECT_EQ(added->category(), "Door codes");
    EXPECT_EQ(stored(added->id()).steps, QStringList{"{code:Door code}"});
}

TEST_F(DoorTest, StepsMoveToTheirFinalIndexAndBadMovesAreIgnored) {
    DoorCodeEditViewModel model(*vault);
    for (const char* text : {"a", "b", "c", "d"})
        model.addStep()->text = text;
    const auto order = [&model]() {
        QString s;
        for (const DoorStepRowRef& step : model.steps())
            s += step->text;
        return s;
    };
    // The target is the index the step has after the move. Taking "a" out of "abcd" leaves "bcd",
    // and putting it back at 2 gives "bcad".
    model.reorderStep(0, 2);
    EXPECT_EQ(order(), "bcad");
    // A target outside the list is clamped to the nearest end: -5 puts "d" first, and 99 below
    // puts "b" last.
    model.reorderStep(3, -5);
    EXPECT_EQ(order(), "dbca");
    model.reorderStep(1, 99);
    EXPECT_EQ(order(), "dcab");
    // A source index outside the list has no step to move, so the call does nothing. With four
    // steps, 4 is already one too many.
    model.reorderStep(4, 0);
    model.reorderStep(-1, 0);
    EXPECT_EQ(order(), "dcab");
}

TEST_F(DoorTest, SavingADoorCodeDeletedElsewhereFailsAndWritesNothing) {
    const QString id = office();
    auto model = editor(id);
    model->setNote("changed");
    // The delete goes to the service and not through the provider the editor works with, so the
    // save itself has to find out that the entry is gone.
    runTask(unlocked->service().deleteAccount(id)).get();
    EXPECT_FALSE(save(*model));
    EXPECT_EQ(model->saveError(), "Could not save: this door code no longer exists in the vault "
                                  "(deleted elsewhere).");
    // The failed save must not bring the deleted entry back.
    EXPECT_FALSE(runTask(unlocked->service().getAccount(id)).get());
    EXPECT_TRUE(model->canSave()) << "the form stays as it was";
}

// ---- the screens ------------------------------------------------------------------------

TEST_F(DoorTest, PaneShowsTheDoorAndCopiesTheCode) {
    const QString id = office();
    const QString single = addDoor("Shed", door({{"Padlock", "0000"}}, {}));
    ServerSettings settings(std::make_unique<MemoryServerConfigStore>());
    SessionHooks hooks;
    AuthProvider auth(settings, hooks);
    // AppShell takes the selection in its constructor, and open() makes the selection itself, so
    // this test repeats the steps of open() in the order the shell needs.
    window = themedWindow(Brightness::light, QSize(1280, 720));
    context = new AppContext(window.get(), nullptr, nullptr);
    context->setVault(vault.get());
    selection = new VaultSelection(window.get());
    context->setSelection(selection);
    context->setLinks(programScreenLinks());
    auto* shell = new AppShell(auth, vault.get(), selection, programShellSlots());
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    navigator = new Navigator(shell);
    layout->addWidget(navigator);
    window->show();
    settle(4);
    selection->select(id);
    settle(6);
    auto* view = shell->findChild<DoorCodeDetailView*>();
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->isEmbedded());
    EXPECT_EQ(view->findChild<TextLabel*>("doorArea")->text(), "Front gate");
    QStringList spoken;
    // The pattern takes only the rows named `step_` plus a number and leaves out other widgets
    // inside the list. The accessible name joins the position and the step text.
    for (QWidget* step :
         view->findChild<StepList*>()->findChildren<QWidget*>(QRegularExpression("^step_\\d+$")))
        spoken << step->accessibleName();
    EXPECT_EQ(spoken,
              (QStringList{"Step 1 of 5: Enter the code", "Step 2 of 5: Press the code then #",
                           "Step 3 of 5: Enter Lift", "Step 4 of 5: Nowhere if asked",
                           "Step 5 of 5: Take the stairs"}));
    // Only codes other than the main one get a pill, so two codes give one. The main code has the
    // large display, which speaks its characters one by one.
    const QList<DoorCodePill*> pills = view->findChildren<DoorCodePill*>();
    ASSERT_EQ(pills.size(), 1);
    EXPECT_EQ(pills[0]->spokenLabel(), "Copy Lift code");
    EXPECT_EQ(view->findChild<Pressable*>("heroCode")->spokenLabel(), "Gate 1 2 3 4");
    savePng(window.get(), "door-detail-light-1280x720");
    // Changes the colours of the window already on screen, so the second picture shows the same
    // widgets repainted in the dark theme.
    ThemeScope::of(window.get())->setColors(AppColors::dark());
    settle(4);
    savePng(window.get(), "door-detail-dark-1280x720");

    // The log is created before the click, so that it is there when the copy is announced.
    AnnouncementLog log(window.get());
    click(view->findChild<AppButton*>("copyCodeButton"));
    EXPECT_EQ(QApplication::clipboard()->text(), "1234");
    EXPECT_TRUE(log.contains("Code copied"));
    // The copy time reaches the vault some time after the click. Waiting for it, then settling,
    // gives the view its chance to react to the changed entry before the button is looked up
    // again.
    ASSERT_TRUE(waitUntil([&] { return vault->getAccount(id)->lastCopied().has_value(); }));
    settle();
    auto* copy = view->findChild<AppButton*>("copyCodeButton");
    ASSERT_TRUE(copy) << "the copy did not rebuild the view";
    EXPECT_EQ(copy->label(), "Copied");
    // `pills` was collected before the first copy and can still be used only because the view kept
    // its widgets. The clipboard gets the bare code, without the label.
    pills[0]->copy();
    EXPECT_EQ(QApplication::clipboard()->text(), "77#");

    selection->select(single);
    settle(6);
    // The view is looked up again after the selection changes, since the earlier pointer belongs
    // to the other entry's display.
    view = shell->findChild<DoorCodeDetailView*>();
    ASSERT_TRUE(view);
    EXPECT_FALSE(view->findChild<QWidget*>("otherCodesTitle")) << "one code, no other codes";
    EXPECT_FALSE(view->findChild<StepList*>());
}

TEST_F(DoorTest, PageMenuFavouritesAndDeletes) {
    const QString id = office();
    auto* home = new QWidget();
    open(home, QSize(400, 800));
    context->links().openEntry(home, id);
    settle(4);
    auto* page = top<DoorCodeDetailView>();
    ASSERT_TRUE(page);
    EXPECT_FALSE(page->isEmbedded());
    page->showMoreMenu();
    settle();
    auto* menu = page->findChild<QMenu*>("moreMenu");
    ASSERT_TRUE(menu);
    QStringList texts;
    // Separators carry no text and would add empty strings to the list.
    for (QAction* action : menu->actions())
        if (!action->isSeparator())
            texts << action->text();
    EXPECT_EQ(texts, (QStringList{"Edit", "Add to favourites", "Delete"}));
    menu->findChild<QAction*>("favouriteAction")->trigger();
    // The favourite is written asynchronously, so the test waits for the vault to show it instead
    // of reading it straight after the trigger.
    ASSERT_TRUE(waitUntil([&] { return vault->getAccount(id)->isFavorite(); }));
    menu->close();
    settle();

    page->confirmDelete();
    settle();
    // The three routes are home, the page and the question on top of it.
    ASSERT_EQ(navigator->routes().size(), 3);
    // Closing the top route with true answers the question with yes, as pressing its button would.
    navigator->closeIfTop(navigator->topRoute(), true);
    ASSERT_TRUE(waitUntil([&] { return !vault->getAccount(id); }));
    settle(4);
    EXPECT_EQ(navigator->routes().size(), 1) << "the page closed itself";
}

TEST_F(DoorTest, TheNewItemLinkOpensTheDoorEditorAndSavingAddsTheEntry) {
    auto* home = new QWidget();
    open(home, QSize(900, 700));
    // Asks for a new entry of the door code kind, with no folder given.
    context->links().newEntry(home, {QStringLiteral("doorCode"), std::nullopt});
    settle(4);
    auto* view = top<DoorCodeEditView>();
    ASSERT_TRUE(view);
    auto* place = view->findChild<LabeledField*>("placeField");
    QTest::keyClicks(place->lineEdit(), "Main Building");
    QTest::keyClicks(view->findChild<LabeledField*>("codeValue_0")->lineEdit(), "1357");
    click(view->findChild<AppButton*>("addStepButton"));
    QTest::keyClicks(view->findChild<LabeledField*>("stepText_0")->lineEdit(), "Ring twice");
    // With a single code there is nothing to choose, so the button adds the step without opening a
    // menu. It becomes the second step, which is why its box is named `stepCode_1`.
    click(view->findChild<AppButton*>("insertCodeButton"));
    settle();
    ASSERT_EQ(view->viewModel()->steps().size(), 2) << "one code: inserted at once";
    EXPECT_TRUE(view->findChild<QComboBox*>("stepCode_1"));
    savePng(window.get(), "door-editor-light-900x700");

    view->save();
    // Saving runs on after save() returns. The editor closing itself, which leaves only home, is
    // the sign that it succeeded.
    ASSERT_TRUE(waitUntil([&] { return navigator->routes().size() == 1; }));
    ASSERT_EQ(vault->allAccounts().size(), 1);
    const AccountRef added = vault->allAccounts().first();
    EXPECT_EQ(added->name(), "Main Building");
    EXPECT_EQ(added->doorCode()->steps, (QStringList{"Ring twice", "{code:Door code}"}));
}

TEST_F(DoorTest, CodeAndFolderNamesWithAnAmpersandReadAsWrittenInTheMenus) {
    const QString id = addDoor("Depot", door({{"Gate & Yard", "1"}, {"Lift", "2"}}, {}, "", ""),
                               QStringLiteral("Sheds & Co"));
    auto* home = new QWidget();
    open(home, QSize(900, 700));
    context->links().editEntry(home, id);
    settle(4);
    auto* view = top<DoorCodeEditView>();
    ASSERT_TRUE(view);
    // A menu item's shown text reads "&&" as "&" and takes a lone "&" for a shortcut mark.
    const auto shown = [](QMenu* menu) {
        QStringList texts;
        for (QAction* action : menu->actions())
            texts << action->iconText();
        return texts;
    };
    // Two codes mean a choice, so here the button opens a menu.
    click(view->findChild<AppButton*>("insertCodeButton"));
    settle();
    ASSERT_TRUE(view->openMenu());
    EXPECT_EQ(shown(view->openMenu()), (QStringList{"Gate & Yard", "Lift"}));
    // The first menu is closed and settled before the next button is clicked, so openMenu() then
    // gives the folder menu.
    view->openMenu()->close();
    settle();
    click(view->findChild<QWidget*>("chooseFolderButton"));
    settle();
    ASSERT_TRUE(view->openMenu());
    EXPECT_EQ(shown(view->openMenu()), (QStringList{"No folder", "Door codes", "Sheds & Co"}));
    view->openMenu()->close();
}

TEST_F(DoorTest, StepsMoveByKeyboardAndTheFocusFollows) {
    const QString id = office();
    auto* home = new QWidget();
    open(home, QSize(1280, 720));
    context->links().editEntry(home, id);
    settle(4);
    auto* view = top<DoorCodeEditView>();
    ASSERT_TRUE(view) << "a door entry opens the door editor";
    auto* handle = view->findChild<AppIconButton*>("stepHandle_0");
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->spokenLabel(), "Reorder step 1");
    handle->setFocus(Qt::TabFocusReason);
    // Down on a handle moves its step one place later, so the step for the main code goes from
    // index 0 to index 1.
    QTest::keyClick(handle, Qt::Key_Down);
    settle();
    EXPECT_EQ(view->viewModel()->steps()[1]->code, view->viewModel()->codes()[0]);
    // The focus is asked for anew instead of reusing `handle`, because the names follow the
    // position: the moved step now answers to `stepHandle_1`.
    QWidget* focused = QApplication::focusWidget();
    ASSERT_TRUE(focused);
    EXPECT_EQ(focused->objectName(), "stepHandle_1") << "the focus moved with the step";
    QTest::keyClick(focused, Qt::Key_Up);
    settle();
    EXPECT_EQ(view->viewModel()->steps()[0]->code, view->viewModel()->codes()[0]);
    // The steps are back in their first order, yet the form still counts as changed.
    EXPECT_TRUE(view->viewModel()->isChanged());

    // Every control a person can reach by Tab has a name.
    for (auto* pressable : view->findChildren<Pressable*>()) {
        if (pressable->isVisibleTo(view) && (pressable->focusPolicy() & Qt::TabFocus)) {
            EXPECT_FALSE(pressable->spokenLabel().isEmpty())
                << pressable->objectName().toStdString();
        }
    }
    EXPECT_EQ(view->findChild<AppIconButton*>("codeEye_0")->spokenLabel(), "Show Gate");
    EXPECT_EQ(view->findChild<AppIconButton*>("removeCode_1")->spokenLabel(), "Remove Lift");
    EXPECT_EQ(view->findChild<QComboBox*>("stepCode_0")->accessibleName(), "Step 1: enter code");
}

TEST_F(DoorTest, AMissingDoorCodeHasNoSave) {
    auto* home = new QWidget();
    open(home, QSize(1280, 720));
    // The id belongs to no entry, so the view has to show a message in place of the form and offer
    // no save button.
    auto* view = new DoorCodeEditView(*vault, QStringLiteral("gone"), true);
    openEditorRoute(home, view);
    settle(4);
    EXPECT_TRUE(view->viewModel()->missing());
    EXPECT_FALSE(view->findChild<QWidget*>("saveButton"));
    bool said = false;
    for (EmptyState* state : view->findChildren<EmptyState*>())
        said |= state->title() == "This door code no longer exists.";
    EXPECT_TRUE(said);
}

TEST_F(DoorTest, ALargeDoorCodeLoadsShowsAndSaves) {
    QList<NamedCode> codes;
    for (int i = 1; i <= 50; ++i)
        codes << NamedCode{QStringLiteral("Code %1").arg(i), QString::number(1000 + i)};
    QStringList steps;
    // The steps run through the 50 codes four times, even indexes as a bare token and odd ones
    // inside a text. Code 1 comes up at 0, 50, 100 and 150, all even, so those are steps that only
    // enter the code.
    for (int i = 0; i < 200; ++i)
        steps << (i % 2 ? QStringLiteral("{code:Code %1} then #").arg(i % 50 + 1)
                        : QStringLiteral("{code:Code %1}").arg(i % 50 + 1));
    const QString id = addDoor("Tower", door(codes, steps));
    auto* home = new QWidget();
    open(home, QSize(1280, 720));
    context->links().openEntry(home, id);
    settle(4);
    auto* page = top<DoorCodeDetailView>();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->findChild<StepList*>()->steps().size(), 200);
    // All 50 codes but the main one get a pill.
    EXPECT_EQ(page->findChildren<DoorCodePill*>().size(), 49);
    auto model = editor(id);
    EXPECT_EQ(model->steps().size(), 200);
    model->setCodeLabel(model->codes()[0], "First");
    ASSERT_TRUE(model->validate());
    ASSERT_TRUE(save(*model));
    const DoorCode saved = stored(id);
    EXPECT_EQ(saved.steps.size(), 200);
    // The rename reaches each repeat of the code, not just the first: step 100 uses the same code
    // as step 0, since 100 % 50 + 1 is 1.
    EXPECT_EQ(saved.steps[0], "{code:First}");
    EXPECT_EQ(saved.steps[100], "{code:First}");
}

} // namespace
} // namespace quillbox
