// The templates list and the template editor with its view model, over a real vault on the
// private MariaDB, offscreen.
#include "ui_test_support.h"

#include "providers/vault_provider.h"
#include "support/run_task.h"
#include "support/test_database.h"
#include "support/unlocked_service.h"
#include "ui/app/app_context.h"
#include "ui/app/program_screens.h"
#include "ui/core/navigation/message_host.h"
#include "ui/core/navigation/navigator.h"
#include "ui/core/widgets/app_button.h"
#include "ui/core/widgets/app_icon_button.h"
#include "ui/core/widgets/confirm_dialog.h"
#include "ui/core/widgets/containers.h"
#include "ui/core/widgets/editor_frame.h"
#include "ui/core/widgets/labeled_field.h"
#include "ui/core/widgets/text_label.h"
#include "ui/features/templates/view_models/template_edit_view_model.h"
#include "ui/features/templates/views/template_edit_view.h"
#include "ui/features/templates/views/templates_view.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace quillbox {
namespace {

using namespace quillbox::test;

// Edits item templates through the view model and through the real screens, then checks the stored
// rows and the vault's own view of them. SetUp builds a fresh service and vault for each test.
// Screen tests then call open() for a window with a Navigator, and editor() to put an editor on
// top of it. A save that needs consent waits on a dialog, which answer() reads and closes. Screens
// react through the event loop, so settle() or waitUntil() stands between an action and its check.
class TemplatesTest : public ::testing::Test {
protected:
    void SetUp() override {
        QUILLBOX_REQUIRE_SERVER();
        unlocked = std::make_unique<UnlockedService>();
        vault = std::make_unique<VaultProvider>(unlocked->service());
        runTask(vault->loadAccounts()).get();
    }
    void TearDown() override {
        // The views hold a reference to the vault and the vault one to the service, so they go in
        // that order. The service is destroyed last, with the fixture.
        window.reset();
        vault.reset();
    }

    // Without meta the entry counts as a login, which the list test relies on for its "1 entry".
    QString add(const QString& name, std::optional<ItemMeta> meta = std::nullopt) {
        NewAccount fields;
        fields.name = name;
        fields.meta = std::move(meta);
        return runTask(vault->addAccount(fields)).get().id();
    }
    // Reads what is stored, keyed by template, past the vault's own copy. A built-in template has
    // no row until it is changed, so an empty map means that nothing was written.
    QMap<QString, QString> rows() { return runTask(unlocked->service().getTemplates()).get(); }
    // Gives the template's key, or no value if the save was refused. A key does not prove a write:
    // an unchanged template returns its key as well.
    std::optional<QString> save(TemplateEditViewModel& model) {
        return runTask(model.save()).get();
    }
    // A user template with these modules, stored.
    QString userTemplate(const QString& name, ModuleSet modules = {ItemModule::password}) {
        TemplateEditViewModel model(std::nullopt, *vault);
        model.setName(name);
        // Sets every module on or off explicitly, so the modules that a new template starts with
        // do not leak into the result.
        for (ItemModule m : ItemModule::values())
            model.setModule(m, modules.contains(m));
        const std::optional<QString> key = save(model);
        EXPECT_TRUE(key);
        return key.value_or(QString());
    }

    // May be called again in the same test: the new window replaces the old one. The navigator and
    // home pointers belong to the latest window and must not be used once it is reset.
    void open(QSize size = QSize(1280, 720), Brightness b = Brightness::light) {
        window = themedWindow(b, size);
        context = new AppContext(window.get(), nullptr, nullptr);
        context->setVault(vault.get());
        context->setLinks(programScreenLinks());
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        home = new QWidget();
        navigator = new Navigator(home);
        layout->addWidget(navigator);
        window->show();
        settle(4);
    }
    // Null means either that no route is open or that the top one shows another widget type. Tests
    // use the second case to see that an editor has closed.
    template <typename T> T* top() const {
        Route* route = navigator->topRoute();
        return route ? qobject_cast<T*>(route->widget()) : nullptr;
    }
    // No key opens the editor for a new template.
    TemplateEditView* editor(std::optional<QString> key) {
        auto* view = new TemplateEditView(*vault, std::move(key));
        openEditorRoute(home, view);
        settle(4);
        return view;
    }
    // Answers the confirmation now showing: its title, after pressing yes or no.
    QString answer(bool yes) {
        // The dialog appears some time after save() or deleteOrReset() is called. If it never
        // comes, the empty title makes the caller's comparison fail instead of dereferencing null.
        if (!waitUntil([&] { return top<ConfirmDialog>() != nullptr; }))
            return QString();
        auto* dialog = top<ConfirmDialog>();
        QString title;
        for (TextLabel* label : dialog->findChildren<TextLabel*>())
            if (label->isHeading())
                title = label->text();
        // All labels that are not headings are joined without a separator. The text is collected
        // before the route closes, since the dialog may not outlive it.
        lastMessage.clear();
        for (TextLabel* label : dialog->findChildren<TextLabel*>())
            if (!label->isHeading())
                lastMessage += label->text();
        // Closes the route with the answer as its result. No button is clicked, so the dialog's
        // own buttons are not exercised here.
        navigator->closeIfTop(navigator->topRoute(), yes);
        settle();
        return title;
    }

    std::unique_ptr<UnlockedService> unlocked;
    std::unique_ptr<VaultProvider> vault;
    std::unique_ptr<QWidget> window;
    AppContext* context = nullptr;
    Navigator* navigator = nullptr;
    QWidget* home = nullptr;
    QString lastMessage;
};

// ---- the view model ---------------------------------------------------------------------

TEST_F(TemplatesTest, NamesMustBeGivenAndUniqueIgnoringCase) {
    // Blanks around the name are ignored and so is case: " LOGIN " clashes with the built-in
    // login. Only the whole name counts, so "Wi-Fi at work" is free although "Wi-Fi" is taken.
    const struct {
        const char* name;
        std::optional<QString> error;
    } cases[] = {
        {"   ", "Name is required"},
        {"wi-fi", "Another template has this name"},
        {" LOGIN ", "Another template has this name"},
        {"Wi-Fi at work", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemplateEditViewModel model(std::nullopt, *vault);
        model.setName(c.name);
        EXPECT_EQ(model.validate(), !c.error);
        EXPECT_EQ(model.nameError(), c.error);
        // A refused save returns no key and leaves the table without rows. The valid name is only
        // validated, never saved, so the table stays empty for the whole loop.
        if (c.error) {
            EXPECT_FALSE(save(model));
            EXPECT_TRUE(rows().isEmpty()) << "nothing is written";
        }
    }
    // Its own name is no clash.
    TemplateEditViewModel wifi(QStringLiteral("wifi"), *vault);
    wifi.setName("WI-FI");
    EXPECT_TRUE(wifi.validate());
}

TEST_F(TemplatesTest, ABuiltInLabelTypedAgainRemovesTheCustomLabel) {
    {
        TemplateEditViewModel model(QStringLiteral("wifi"), *vault);
        EXPECT_FALSE(model.isRenamed(ItemModule::username)) << "the built-in label is no rename";
        EXPECT_EQ(model.labelOf(ItemModule::username), "Network name");
        // The blanks around the label are trimmed before it is stored, as the row below shows.
        model.rename(ItemModule::username, "  SSID name ");
        model.rename(ItemModule::questions, "Riddles");
        EXPECT_FALSE(model.isRenamed(ItemModule::questions)) << "sections keep their labels";
        // Fatal on purpose: without a stored row, the parse below would get empty text and throw.
        ASSERT_TRUE(save(model));
        const Json stored = Json::parse(rows().value("wifi").toStdString());
        EXPECT_EQ(stored["labels"]["username"], "SSID name");
    }
    // A new model has to take the label from the vault after the save, not from the state of the
    // model that made the change.
    TemplateEditViewModel model(QStringLiteral("wifi"), *vault);
    EXPECT_TRUE(model.isRenamed(ItemModule::username));
    model.rename(ItemModule::username, "Network name");
    EXPECT_FALSE(model.isRenamed(ItemModule::username));
    EXPECT_TRUE(model.hasChanges());
    ASSERT_TRUE(save(model));
    const Json stored = Json::parse(rows().value("wifi").toStdString());
    // Username was the only custom label, as the one for questions was not accepted. With it gone,
    // the whole "labels" object is left out instead of being stored empty.
    EXPECT_FALSE(stored.contains("labels")) << stored.dump();
    // The vault's own copy has to follow the save without an explicit reload.
    EXPECT_EQ(vault->templates().byId("wifi").labelOf(ItemModule::username), "Network name");

    // An empty name drops a custom label too.
    TemplateEditViewModel user(std::nullopt, *vault);
    user.rename(ItemModule::password, "PIN");
    EXPECT_EQ(user.labelOf(ItemModule::password), "PIN");
    user.rename(ItemModule::password, "  ");
    EXPECT_EQ(user.labelOf(ItemModule::password), "Password");
}

TEST_F(TemplatesTest, AnUnchangedTemplateSavesWithoutWriting) {
    TemplateEditViewModel model(QStringLiteral("apiKey"), *vault);
    EXPECT_FALSE(model.hasChanges());
    // Saving without changes still succeeds and returns the key, but no row appears, so the
    // built-in template does not become a changed one.
    EXPECT_EQ(save(model), "apiKey");
    EXPECT_TRUE(rows().isEmpty());
    TemplateEditViewModel door(QStringLiteral("doorCode"), *vault);
    EXPECT_FALSE(door.editable());
    EXPECT_FALSE(door.canSave());
}

// ---- the screens ------------------------------------------------------------------------

TEST_F(TemplatesTest, SwitchingOffAppOnlyAsksFirstAndDecliningSavesNothing) {
    // The entries start as app-only notes. Switching the flag off on the note template would
    // therefore open all three to agents, which is why the save has to ask.
    ItemMeta note;
    note.kind = ItemKind::note;
    note.appOnly = true;
    for (const char* name : {"Seed", "Recovery", "PIN"})
        add(name, note);
    open();
    TemplateEditView* view = editor(QStringLiteral("note"));
    EXPECT_EQ(view->viewModel()->entryCount(), 3);
    // 31 characters cover the counting sentence and the first two letters of the next one, so the
    // rest of the wording can change freely.
    EXPECT_EQ(view->findChild<TextLabel*>("countSentence")->text().left(31),
              "3 entries use this template. En");
    click(view->findChild<QWidget*>("switch_appOnly"));
    settle();
    // The switch changes only the view model. Nothing is stored until save() has been confirmed.
    EXPECT_FALSE(view->viewModel()->appOnly());
    // Returns while the question is still open. The save goes on or stops once answer() closes the
    // dialog.
    view->save();
    EXPECT_EQ(answer(false), "Let AI agents use 3 entries?");
    EXPECT_EQ(lastMessage, "App only is switched off for this template. AI agents will be able "
                           "to use 3 entries that follow it.");
    settle();
    EXPECT_FALSE(rows().contains("note")) << "declining saves nothing";
    for (const AccountRef& a : vault->allAccounts())
        EXPECT_TRUE(a->appOnly());

    // The editor is still open and the switch still off after declining, so the second save asks
    // the same question again.
    view->save();
    EXPECT_EQ(answer(true), "Let AI agents use 3 entries?");
    // Only the home route is left once the save is complete and the editor has closed, so the
    // checks below see the final state.
    ASSERT_TRUE(waitUntil([&] { return navigator->routes().size() == 1; }));
    EXPECT_TRUE(rows().contains("note"));
    // Confirming changes the entries as well as the template row.
    for (const AccountRef& a : vault->allAccounts())
        EXPECT_FALSE(a->appOnly());
    EXPECT_EQ(navigator->messageHost()->currentText(),
              "Template saved. AI agents can use 3 entries again.");
}

TEST_F(TemplatesTest, AChangedBuiltInIsMarkedUntilItIsReset) {
    add("GitHub");
    {
        TemplateEditViewModel model(QStringLiteral("login"), *vault);
        // Renaming a built-in template stores a row under its key. That marks it as changed, while
        // the key stays "login".
        model.setName("Accounts");
        ASSERT_TRUE(save(model));
    }
    const QString own = userTemplate("Bank cards");
    open();
    auto* list = new TemplatesView(*vault);
    openEditorRoute(home, list);
    settle(4);
    auto* login = list->findChild<SettingsRow*>("templateRow_login");
    ASSERT_TRUE(login);
    EXPECT_TRUE(login->findChild<QWidget*>("changedBadge"));
    // The order is the name, the mark, the modules that are switched on and the entry count. The
    // new name is spoken, not "Login".
    EXPECT_EQ(login->spokenLabel(), "Accounts, changed, Website, Username, Password, "
                                    "2FA Secret Key, Agent Login Guide, Security questions, "
                                    "Backup codes, Notes, 1 entry");
    EXPECT_FALSE(
        list->findChild<SettingsRow*>("templateRow_wifi")->findChild<QWidget*>("changedBadge"));
    EXPECT_FALSE(list->findChild<SettingsRow*>("templateRow_doorCode")->hasTapAction());
    EXPECT_EQ(list->findChild<SettingsRow*>("templateRow_doorCode")->subtitle(),
              "Has its own form");
    // A user template's key is made on saving, so the row name has to be built from the returned
    // key.
    EXPECT_TRUE(list->findChild<SettingsRow*>("templateRow_" + own));
    savePng(window.get(), "templates-light-1280x720");

    TemplateEditView* view = editor(QStringLiteral("login"));
    ASSERT_TRUE(view->findChild<SettingsRow*>("resetRow"));
    // One method serves both kinds of template: a built-in one asks to be reset, a user one asks
    // to be deleted.
    view->deleteOrReset();
    EXPECT_EQ(answer(true), "Reset to default?");
    EXPECT_EQ(lastMessage, "The template goes back to how it came. Entries keep their content.");
    ASSERT_TRUE(waitUntil([&] { return top<TemplatesView>() != nullptr; }));
    settle(4);
    // Looked up again because the list may have rebuilt its rows after the reset, which would
    // leave the old pointer dangling.
    login = list->findChild<SettingsRow*>("templateRow_login");
    ASSERT_TRUE(login);
    EXPECT_FALSE(login->findChild<QWidget*>("changedBadge"));
    // A reset removes the stored row instead of writing the defaults into it.
    EXPECT_FALSE(rows().contains("login"));
}

TEST_F(TemplatesTest, DeletingATemplateOfOneEntryUsesTheOneEntryWording) {
    const QString key = userTemplate("Gym");
    ItemMeta meta;
    // Ties the entry to the template through its key. This makes it the one entry that the
    // dialog's wording counts.
    meta.templateKey = key;
    const QString id = add("Locker", meta);
    open();
    TemplateEditView* view = editor(key);
    EXPECT_EQ(view->findChild<SettingsRow*>("deleteRow")->subtitle(),
              "Its entries become logins again");
    view->deleteOrReset();
    EXPECT_EQ(answer(true), "Delete Gym?");
    EXPECT_EQ(lastMessage, "Its entry becomes a login again. Their content stays.");
    // The editor closes once the vault has let go of the template and its entry.
    ASSERT_TRUE(waitUntil([&] { return top<TemplateEditView>() == nullptr; }));
    EXPECT_FALSE(rows().contains(key));
    // The entry itself survives and falls back to the login template.
    EXPECT_EQ(vault->templateOf(*vault->getAccount(id)).key, "login");
}

TEST_F(TemplatesTest, ATemplateDeletedElsewhereLosesItsForm) {
    const QString key = userTemplate("Travel");
    open();
    TemplateEditView* view = editor(key);
    ASSERT_TRUE(view->findChild<QWidget*>("saveButton"));
    // Deletes through the service, behind the vault's back, as another client would. The reload
    // that follows is what lets the vault, and through it the open editor, find out.
    runTask(unlocked->service().deleteTemplate(key)).get();
    runTask(vault->reloadTemplates()).get();
    settle(4);
    EXPECT_FALSE(view->findChild<QWidget*>("saveButton"));
    bool said = false;
    // One match among all the empty states in the view is enough.
    for (EmptyState* state : view->findChildren<EmptyState*>())
        said |= state->title() == "This template no longer exists";
    EXPECT_TRUE(said);
    EXPECT_FALSE(rows().contains(key));

    // Opened for a key that is gone: the same, and the door template cannot be changed.
    TemplateEditView* gone = editor(key);
    EXPECT_FALSE(gone->findChild<QWidget*>("saveButton"));
    TemplateEditView* door = editor(QStringLiteral("doorCode"));
    EXPECT_FALSE(door->findChild<QWidget*>("saveButton"));
    EXPECT_TRUE(door->findChild<QWidget*>("doorState"));
}

TEST_F(TemplatesTest, EditorScreenshotsIconPickerAndRename) {
    // Each round gets its own window, as the brightness is fixed when the window is made.
    for (Brightness b : {Brightness::light, Brightness::dark}) {
        open(QSize(1280, 720), b);
        editor(QStringLiteral("wifi"));
        savePng(window.get(), "template-editor-" + brightnessName(b) + "-1280x720");
        window.reset();
    }
    open();
    TemplateEditView* view = editor(std::nullopt);
    click(view->findChild<QWidget*>("iconButton"));
    settle();
    ASSERT_TRUE(view->pickerOpen());
    QStringList tiles;
    // Every known icon key needs a tile. The first and last labels below also pin the order in
    // which the keys are listed.
    for (const QString& key : ItemTemplateIcon::keys()) {
        auto* tile = view->findChild<AppIconButton*>("iconTile_" + key);
        ASSERT_TRUE(tile) << key.toStdString();
        tiles << tile->spokenLabel();
    }
    EXPECT_EQ(tiles.first(), "person icon");
    EXPECT_EQ(tiles.last(), "star icon");
    // A new template starts with the "id" icon. Picking another one also closes the picker.
    EXPECT_TRUE(view->findChild<AppIconButton*>("iconTile_id")->isSelected());
    click(view->findChild<QWidget*>("iconTile_car"));
    settle();
    EXPECT_EQ(view->viewModel()->icon(), "car");
    EXPECT_FALSE(view->pickerOpen());

    // A new template starts with the password field on and the website field off. Questions is a
    // section whose label is fixed, so it has no rename button.
    EXPECT_TRUE(view->findChild<QWidget*>("rename_password"));
    EXPECT_FALSE(view->findChild<QWidget*>("rename_website")) << "only for switched-on fields";
    EXPECT_FALSE(view->findChild<QWidget*>("rename_questions"));
    view->renameModule(ItemModule::password);
    settle();
    // Searched from the window, as the rename dialog is not part of the editor view.
    auto* field = window->findChild<LabeledField*>("renameField");
    ASSERT_TRUE(field);
    QTest::keyClicks(field->lineEdit(), "  PIN ");
    QTest::keyClick(field->lineEdit(), Qt::Key_Return);
    settle();
    EXPECT_EQ(view->viewModel()->labelOf(ItemModule::password), "PIN");
    auto* row = view->findChild<SettingsRow*>("module_password");
    ASSERT_TRUE(row);
    // After a rename the subtitle begins with the built-in label, so the row still tells which
    // field "PIN" stands for.
    EXPECT_EQ(row->subtitle(), "Password · A hidden secret with a copy button");
}

} // namespace
} // namespace quillbox
