// The entry editor: its view model over a real vault on the private MariaDB, and the screen
// driven with keys and clicks offscreen.
#include "ui_test_support.h"

#include "models/errors.h"
#include "providers/vault_provider.h"
#include "support/run_task.h"
#include "support/test_database.h"
#include "support/unlocked_service.h"
#include "ui/app/app_context.h"
#include "ui/app/program_screens.h"
#include "ui/core/navigation/navigator.h"
#include "ui/core/widgets/app_button.h"
#include "ui/core/widgets/confirm_dialog.h"
#include "ui/core/widgets/containers.h"
#include "ui/core/widgets/editor_frame.h"
#include "ui/core/widgets/labeled_field.h"
#include "ui/core/widgets/text_label.h"
#include "ui/features/account/view_models/account_edit_view_model.h"
#include "ui/features/account/views/account_edit_view.h"

#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace quillbox {
namespace {

using namespace quillbox::test;
using Input = EditInput;
using Guide = AccountEditViewModel::GuideState;

// Fixture for the model tests. Each test gets its own UnlockedService and a VaultProvider built on
// it. Entries are written through the provider, the service or a model, and then read back
// straight from the service with stored() and allStored(), so an assertion sees what was stored
// and not what a model or the provider still holds. The vault is built from both the service and
// the clock, so it is declared after them and destroyed before them.
class AccountEditModelTest : public ::testing::Test {
protected:
    // The server check comes first because everything below it needs the database. When it skips
    // the test, unlocked and vault stay null, so a derived SetUp() has to look at IsSkipped()
    // before it uses them.
    void SetUp() override {
        QUILLBOX_REQUIRE_SERVER();
        unlocked = std::make_unique<UnlockedService>();
        vault = std::make_unique<VaultProvider>(unlocked->service(), clock);
        // The first load is waited for, so a model built by a test finds a vault that has finished
        // loading.
        runTask(vault->loadAccounts()).get();
    }

    // A new entry's editor.
    std::unique_ptr<AccountEditViewModel> create(const QString& templateKey = "login",
                                                 std::optional<QString> folder = std::nullopt) {
        // Passing no id is what makes this a new entry. The template key goes through unchecked,
        // so a test can also hand in one that does not exist.
        return std::make_unique<AccountEditViewModel>(std::nullopt, templateKey, *vault, folder);
    }
    // An existing entry's editor, once its guide lookup has ended.
    std::unique_ptr<AccountEditViewModel> edit(const QString& id) {
        // The guide lookup runs on after the constructor returns. Waiting here keeps its result
        // from arriving in the middle of a test's assertions. The check is an EXPECT because an
        // ASSERT can only be used in a function returning void.
        auto model = std::make_unique<AccountEditViewModel>(id, "login", *vault);
        EXPECT_TRUE(waitUntil([&] { return model->guide() != Guide::unknown; }));
        return model;
    }
    // Adds an entry through the provider and returns it as stored, with the id that edit() and
    // stored() take. The clock only moves by hand, so it is put forward one second first to give
    // each added entry its own time.
    Account add(NewAccount fields) {
        clock.advanceMs(1000);
        return runTask(vault->addAccount(std::move(fields))).get();
    }
    // Stores the entry as another device would, and lets the vault read it back.
    void storeElsewhere(const Account& entry) {
        // The write goes round the provider, whose own copy would otherwise stay as it was before.
        // A model opened after the reload starts from the new fields.
        runTask(unlocked->service().saveAccount(entry, false)).get();
        runTask(vault->reloadAccount(entry.id())).get();
    }
    // Puts the clock forward one second before saving, so a write would show as a later update
    // time; the test for saving without changes depends on this. The result is false when the save
    // is refused and also when it is ignored.
    bool save(AccountEditViewModel& model) {
        clock.advanceMs(1000);
        return runTask(model.save()).get();
    }
    // Reads from the service, past the provider's copy. The result is empty when no such entry is
    // stored, so a test that dereferences it relies on the entry being there.
    std::optional<Account> stored(const QString& id) {
        return runTask(unlocked->service().getAccount(id)).get();
    }
    QList<Account> allStored() { return runTask(unlocked->service().getAllAccounts()).get(); }

    // Starts at noon UTC on 1 June 2025 and moves only through advanceMs(), which keeps times the
    // same from run to run.
    FixedClock clock{QDateTime(QDate(2025, 6, 1), QTime(12, 0), Qt::UTC)};
    std::unique_ptr<UnlockedService> unlocked;
    std::unique_ptr<VaultProvider> vault;
};

TEST_F(AccountEditModelTest, PastedLinkFillsKeyNameAndIssuerAndTheNewEntryKeepsItsDigits) {
    auto model = create();
    // The link is untidy on purpose: blanks in front, a line break behind, and a lower-case secret
    // with an encoded space. "jbswy3dp%20ehpk3pxp" has to lose the space and become upper case,
    // giving "JBFHX9CSUMMI2IFV", and the label "Example:alice" has to split at the colon into
    // issuer and name.
    model->pasteKey(
        QStringLiteral("  otpauth://totp/Example:alice?secret=jbswy3dp%20ehpk3pxp&digits=8\n"));
    EXPECT_EQ(model->text(Input::setupKey), "JBFHX9CSUMMI2IFV");
    EXPECT_FALSE(model->keyHidden());
    EXPECT_EQ(model->text(Input::name), "alice");
    EXPECT_EQ(model->issuer(), "Example");
    EXPECT_FALSE(model->keyError());

    ASSERT_TRUE(save(*model));
    const QList<Account> all = allStored();
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all[0].totpSecret(), "JBFHX9CSUMMI2IFV");
    // The digits have no input on the form, so the stored entry is where the test can see that the
    // link's 8 was carried through the save.
    EXPECT_EQ(all[0].totpDigits(), 8);
    EXPECT_EQ(all[0].issuer(), "Example");
    EXPECT_EQ(all[0].name(), "alice");
}

TEST_F(AccountEditModelTest, PastedLinkKeepsANameAndIssuerAlreadyThere) {
    Account entry = add({.name = "Mine", .totpSecret = "AAAA", .issuer = "Kept"});
    auto model = edit(entry.id());
    // The link replaces the key "AAAA", but its name and issuer only fill gaps: "Other" and "bob"
    // are dropped because the entry already has "Kept" and "Mine".
    model->pasteKey(QStringLiteral("otpauth://totp/Other:bob?secret=MZXW6YTB&period=60"));
    EXPECT_EQ(model->text(Input::name), "Mine");
    EXPECT_EQ(model->issuer(), "Kept");
    EXPECT_TRUE(model->hasChanges()) << "a scan is a change";
    ASSERT_TRUE(save(*model));
    // The merge never writes digits or period; the editor's second update does.
    const Account saved = *stored(entry.id());
    EXPECT_EQ(saved.totpSecret(), "MZXW6YTB");
    EXPECT_EQ(saved.totpPeriod(), 60);
    // A successful save makes the stored state the new starting point, so neither the scan nor the
    // new key counts as a change any more.
    EXPECT_FALSE(model->scanned());
    EXPECT_FALSE(model->hasChanges());
}

TEST_F(AccountEditModelTest, UnusableLinksAreRefusedAndChangeNothing) {
    // Each link breaks one rule: a malformed link, a secret that is not Base32, an algorithm that
    // is not accepted, a digit count out of range, a period that is not positive, the
    // counter-based type, or an empty secret. The digit counts 5 and 11 are refused, while an
    // earlier test has 8 accepted.
    const char* links[] = {
        "OTPAUTH:garbage",
        "otpauth://totp/x?secret=18!!", // not Base32
        "otpauth://totp/x?secret=MZXW6YTB&algorithm=SHA256",
        "otpauth://totp/x?secret=MZXW6YTB&algorithm=MD5",
        "otpauth://totp/x?secret=MZXW6YTB&digits=5",
        "otpauth://totp/x?secret=MZXW6YTB&digits=11",
        "otpauth://totp/x?secret=MZXW6YTB&period=0",
        "otpauth://totp/x?secret=MZXW6YTB&period=-30",
        "otpauth://hotp/x?secret=MZXW6YTB",
        "otpauth://totp/x?secret=",
    };
    for (const char* link : links) {
        SCOPED_TRACE(link);
        // A new model for each link keeps one link's error from standing in for the next one's.
        auto model = create();
        // The key typed beforehand shows that a refused link leaves the field alone; with an empty
        // field, a link that cleared it would go unnoticed.
        model->setText(Input::setupKey, "ABCD");
        model->pasteKey(QString::fromLatin1(link));
        EXPECT_EQ(model->keyError(), "Not a 2FA QR code");
        EXPECT_EQ(model->text(Input::setupKey), "ABCD");
        EXPECT_TRUE(model->text(Input::name).isEmpty());
        EXPECT_FALSE(model->scanned());
        EXPECT_FALSE(model->issuer());
        model->setText(Input::setupKey, "ABCDE");
        EXPECT_FALSE(model->keyError()) << "typing clears it";
    }
}

TEST_F(AccountEditModelTest, ExpiryTextIsNormalisedOrRefused) {
    // An empty result with fails set to false means the text is accepted as no date. With fails
    // set to true the parser has to throw, and the result is left empty.
    struct Case {
        const char* text;
        std::optional<QString> result;
        bool fails;
    };
    // Single digits are padded, so "2025-3-7" becomes "2025-03-07", and blanks around a date are
    // dropped. A date also has to exist: 29 February passes for the leap year 2024, while 30
    // February 2025 is refused. A form without dashes or with a trailing letter is refused too.
    const Case cases[] = {
        {"2025-3-7", "2025-03-07", false},   {" 2030-12-31 ", "2030-12-31", false},
        {"", std::nullopt, false},           {"   ", std::nullopt, false},
        {"7/3/2025", std::nullopt, true},    {"2025-02-30", std::nullopt, true},
        {"2025-13-01", std::nullopt, true},  {"20250307", std::nullopt, true},
        {"2025-03-07x", std::nullopt, true}, {"2024-02-29", "2024-02-29", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            EXPECT_EQ(AccountEditViewModel::parseExpires(QString::fromLatin1(c.text)), c.result);
            // Needed next to the comparison above: if the parser returned no date for a bad text
            // instead of throwing, it would equal the case's empty result and pass.
            EXPECT_FALSE(c.fails);
        } catch (const FormatError& e) {
            // Catches the opposite mistake, an exception for a text that should have been
            // accepted.
            EXPECT_TRUE(c.fails);
            EXPECT_EQ(e.message(), "Use YYYY-MM-DD");
        }
    }
}

TEST_F(AccountEditModelTest, ExpiryBlocksTheSaveUntilItParsesThenIsStoredNormalised) {
    auto model = create("apiKey");
    model->setText(Input::name, "OpenAI");
    model->setText(Input::expires, "7/3/2025");
    // The name is already valid here, so the expiry alone is what holds the save back. The refusal
    // has to come before any write, which the empty vault below confirms.
    EXPECT_FALSE(save(*model));
    EXPECT_EQ(model->expiryError(), "Use YYYY-MM-DD");
    EXPECT_TRUE(allStored().isEmpty());
    // Setting the field again clears the error at once, without waiting for the next save.
    model->setText(Input::expires, "2025-3-7");
    EXPECT_FALSE(model->expiryError());
    ASSERT_TRUE(save(*model));
    const QList<Account> all = allStored();
    ASSERT_EQ(all.size(), 1);
    ASSERT_TRUE(all[0].meta());
    EXPECT_EQ(all[0].meta()->expires, "2025-03-07");
    EXPECT_EQ(all[0].kind(), ItemKind::apiKey);
}

TEST_F(AccountEditModelTest, SwitchingALoginWithBackupCodesToWifiKeepsWhatHoldsContent) {
    Account entry = add({.name = "Router", .username = "home-net", .password = "pw"});
    entry = entry.copyWith({.recoveryCodes = RecoveryCodes{}.withAdded({"abc-123", "def-456"})});
    storeElsewhere(entry);
    auto model = edit(entry.id());
    EXPECT_EQ(model->guide(), Guide::no);
    // The Wi-Fi template brings the user name and password modules. Backup codes are not part of
    // it, but this entry has two, so their module stays on the form instead of vanishing together
    // with the codes.
    model->setTemplate("wifi");
    EXPECT_EQ(model->templateKey(), "wifi");
    EXPECT_EQ(model->modules(), (QList<ItemModule>{ItemModule::username, ItemModule::password,
                                                   ItemModule::backupCodes}));
    EXPECT_EQ(model->text(Input::username), "home-net");
    EXPECT_EQ(model->labelOf(ItemModule::username), "Network name");
    EXPECT_FALSE(model->canRemove(ItemModule::backupCodes)) << "codes are edited elsewhere";
    EXPECT_EQ(model->title(), "Edit Wi-Fi");

    ASSERT_TRUE(save(*model));
    const Account saved = *stored(entry.id());
    EXPECT_EQ(saved.kind(), ItemKind::wifi);
    ASSERT_TRUE(saved.meta());
    // The metadata records only how the entry differs from its template. Backup codes are extra to
    // Wi-Fi and so are listed as added; nothing that belongs to the template was taken away, so
    // removed stays empty.
    EXPECT_EQ(saved.meta()->added, ModuleSet({ItemModule::backupCodes}));
    EXPECT_TRUE(saved.meta()->removed.isEmpty());
    EXPECT_TRUE(saved.hasRecoveryCodes());
    EXPECT_EQ(saved.password(), "pw");
}

TEST_F(AccountEditModelTest, TheDoorTemplateAndUnknownKeysAreNoTemplateChange) {
    // An unknown key falls back to the login template instead of leaving the model without one.
    auto model = create("no-such-template");
    EXPECT_EQ(model->templateKey(), "login");
    // Neither call changes anything: the door template is not among those the editor offers, as
    // the loop below checks, and the other key names no template at all.
    model->setTemplate("doorCode");
    model->setTemplate("nothing");
    EXPECT_EQ(model->templateKey(), "login");
    for (const ItemTemplate& t : model->templates())
        EXPECT_NE(t.kind, ItemKind::doorCode);
}

TEST_F(AccountEditModelTest, AccessChoicesSetTheAppOnlyModuleAndTheAskFlag) {
    auto model = create("login");
    EXPECT_FALSE(model->accessShown());
    EXPECT_TRUE(model->addable().contains(ItemModule::appOnly));
    model->addModule(ItemModule::appOnly);
    EXPECT_TRUE(model->accessShown());
    EXPECT_EQ(model->access(), AgentAccess::ask) << "the new row starts at asking";
    EXPECT_FALSE(model->addable().contains(ItemModule::appOnly));

    model->setAccess(AgentAccess::never);
    EXPECT_TRUE(model->shows(ItemModule::appOnly));
    // The app-only module is kept out of modules() even while shows() reports it, so code walking
    // the module list does not come across it and has to ask accessShown() for its row.
    EXPECT_FALSE(model->modules().contains(ItemModule::appOnly));
    EXPECT_EQ(model->access(), AgentAccess::never);
    // Calls the metadata builder directly, so the effect of an access choice can be checked
    // without a save. "Never" sets appOnly and leaves ask off, so the two flags are not set
    // together.
    const std::optional<ItemMeta> appOnly = model->_metaFor(std::nullopt, std::nullopt);
    ASSERT_TRUE(appOnly);
    EXPECT_TRUE(appOnly->appOnly);
    EXPECT_FALSE(appOnly->ask);

    model->setAccess(AgentAccess::free);
    EXPECT_FALSE(model->shows(ItemModule::appOnly));
    EXPECT_EQ(model->access(), AgentAccess::free);
    EXPECT_TRUE(model->accessShown()) << "the row stays while it is on the form";
    EXPECT_FALSE(model->_metaFor(std::nullopt, std::nullopt)) << "free use is the default";

    // A note starts app-only; "Use freely" removes the module and records that choice.
    auto note = create("note");
    EXPECT_EQ(note->access(), AgentAccess::never);
    note->setAccess(AgentAccess::free);
    const std::optional<ItemMeta> meta = note->_metaFor(std::nullopt, std::nullopt);
    ASSERT_TRUE(meta);
    EXPECT_FALSE(meta->appOnly);
    // The note template includes the app-only module, so free use is a departure from it and has
    // to be recorded as a removal. For a login the same choice is the default and leaves no
    // metadata, as checked above.
    EXPECT_EQ(meta->removed, ModuleSet({ItemModule::appOnly}));
    EXPECT_EQ(meta->kind, ItemKind::note);
}

TEST_F(AccountEditModelTest, FieldsCanAlwaysBeRemovedSectionsOnlyWhenEmpty) {
    Account entry = add({.name = "Site", .password = "secret", .website = "example.com"});
    entry = entry.copyWith({.securityQuestions = QList<SecurityQuestion>{{"Pet?", "Rex"}}});
    storeElsewhere(entry);
    auto model = edit(entry.id());
    EXPECT_TRUE(model->canRemove(ItemModule::password));
    EXPECT_TRUE(model->hasContent(ItemModule::password));
    EXPECT_FALSE(model->canRemove(ItemModule::questions));
    // This entry has no backup codes, so their section is empty and may go, whereas the questions
    // section holds one question and may not.
    EXPECT_TRUE(model->canRemove(ItemModule::backupCodes));
    model->removeModule(ItemModule::website);
    model->removeModule(ItemModule::questions); // refused: it holds content
    EXPECT_FALSE(model->shows(ItemModule::website));
    EXPECT_TRUE(model->text(Input::website).isEmpty());
    EXPECT_TRUE(model->shows(ItemModule::questions));
    EXPECT_TRUE(model->addable().contains(ItemModule::website));
    ASSERT_TRUE(save(*model));
    const Account saved = *stored(entry.id());
    EXPECT_FALSE(saved.website());
    ASSERT_TRUE(saved.meta());
    // The website belongs to the login template, so clearing its text is not enough. The removal
    // is recorded as well, which tells a field taken off the form from one merely left empty.
    EXPECT_TRUE(saved.meta()->removed.contains(ItemModule::website));
    EXPECT_TRUE(saved.hasSecurityQuestions());
}

TEST_F(AccountEditModelTest, TheEmailFollowsTheUserName) {
    Account entry = add({.name = "Mail", .username = "Bob@example.com", .password = "one"});
    // The lambda copies the entry's fields, sets the email in the copy, and the entry is built
    // again from the result. The address differs from the user name only in the case of its first
    // letter, which still counts as the same.
    entry = Account([&] {
        AccountFields f = entry.fields();
        f.email = "bob@example.com";
        return f;
    }());
    storeElsewhere(entry);

    auto model = edit(entry.id());
    EXPECT_TRUE(model->emailFollows());
    EXPECT_FALSE(model->emailShown());
    model->setText(Input::password, "two");
    ASSERT_TRUE(save(*model));
    EXPECT_EQ(stored(entry.id())->email(), "bob@example.com") << "unchanged user name";
    EXPECT_EQ(stored(entry.id())->password(), "two");

    // Once the user name is edited, the address is rewritten to match it. The same model is saved
    // three times in this test, which an editor for an existing entry allows and one for a new
    // entry does not.
    model->setText(Input::username, "robert@example.com");
    ASSERT_TRUE(save(*model));
    EXPECT_EQ(stored(entry.id())->email(), "robert@example.com");
    EXPECT_EQ(stored(entry.id())->username(), "robert@example.com");

    // Removing the field removes the address too.
    model->removeModule(ItemModule::username);
    ASSERT_TRUE(save(*model));
    EXPECT_FALSE(stored(entry.id())->email());
    EXPECT_FALSE(stored(entry.id())->username());
}

TEST_F(AccountEditModelTest, ASeparateEmailIsShownAndGoesWithItsFieldWhenRemoved) {
    Account entry = add({.name = "Work", .username = "bob"});
    entry = Account([&] {
        AccountFields f = entry.fields();
        f.email = "bob@work.example";
        return f;
    }());
    storeElsewhere(entry);
    auto model = edit(entry.id());
    // The user name "bob" does not match the stored address, so the address is not following it
    // and gets an input of its own. Otherwise the owner could not see that it is there.
    EXPECT_TRUE(model->emailShown());
    EXPECT_EQ(model->text(Input::email), "bob@work.example");
    // The address goes with the user name's module: removing that module hides the email input and
    // clears the stored address too.
    model->removeModule(ItemModule::username);
    EXPECT_FALSE(model->emailShown());
    ASSERT_TRUE(save(*model));
    EXPECT_FALSE(stored(entry.id())->email()) << "a removed field keeps no value";
}

TEST_F(AccountEditModelTest, SavingWithoutChangesWritesNothing) {
    Account entry = add({.name = "Quiet", .password = "pw"});
    const QDateTime before = stored(entry.id())->updatedAt();
    auto model = edit(entry.id());
    EXPECT_FALSE(model->hasChanges());
    // Changes are found by comparing with the starting values, not by noting that something was
    // typed, so text entered and taken out again leaves the model unchanged.
    model->setText(Input::notes, "x");
    model->setText(Input::notes, "");
    EXPECT_FALSE(model->hasChanges());
    ASSERT_TRUE(save(*model));
    // The clock moved on one second inside save(), so an equal time means that nothing was
    // written. The save still returns true, since there was nothing to refuse.
    EXPECT_EQ(stored(entry.id())->updatedAt(), before);
}

TEST_F(AccountEditModelTest, ANewEntryIsSavedOnceAndNeedsAName) {
    auto model = create("login", "Work");
    EXPECT_EQ(model->text(Input::folder), "Work");
    EXPECT_FALSE(save(*model));
    EXPECT_EQ(model->nameError(), "Name is required");
    model->setText(Input::name, "GitHub");
    EXPECT_FALSE(model->nameError());
    model->setText(Input::password, "  spaced  ");
    ASSERT_TRUE(save(*model));
    EXPECT_TRUE(model->added());
    // A new entry's model accepts one successful save. If it accepted another, a repeated key
    // press could add a second entry; the single stored entry below rules that out.
    EXPECT_FALSE(save(*model)) << "a second save is ignored";
    const QList<Account> all = allStored();
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all[0].category(), "Work");
    EXPECT_EQ(all[0].password(), "  spaced  ") << "passwords are never trimmed";
    EXPECT_FALSE(all[0].meta()) << "a plain login has no metadata";
}

TEST_F(AccountEditModelTest, AnEntryDeletedElsewhereIsNotWrittenAgain) {
    Account entry = add({.name = "Gone", .password = "pw"});
    auto model = edit(entry.id());
    // The deletion goes through the service alone, so the provider still has the entry and the
    // model cannot know it is gone until it saves.
    runTask(unlocked->service().deleteAccount(entry.id())).get();
    // The edit is needed: saving without changes succeeds without writing, and the missing entry
    // would never be noticed.
    model->setText(Input::name, "Gone again");
    EXPECT_FALSE(save(*model));
    EXPECT_EQ(model->saveError(), "This account no longer exists in the vault (deleted "
                                  "elsewhere). Nothing was saved.");
    // The saving state has to end after a failure too, and the failed save must not have brought
    // the entry back.
    EXPECT_FALSE(model->saving());
    EXPECT_FALSE(stored(entry.id()));
}

TEST_F(AccountEditModelTest, TextsTooLongForTheirColumnsAreRefusedBeforeAnyWrite) {
    auto model = create();
    // Name and folder are one character over the limit of 255 and the website is well over it,
    // while the password sits exactly on it and must pass. One save reports all the faults
    // together, so the owner need not find them one at a time.
    model->setText(Input::name, QString(256, 'n'));
    model->setText(Input::website, QString(300, 'w'));
    model->setText(Input::folder, QString(256, 'f'));
    model->setText(Input::notes, QString(60000, 'x'));
    model->setText(Input::password, QString(255, 'p'));
    EXPECT_FALSE(save(*model));
    EXPECT_EQ(model->nameError(), "Too long: use at most 255 characters");
    EXPECT_EQ(model->fieldError(Input::website), "Too long: use at most 255 characters");
    EXPECT_EQ(model->fieldError(Input::folder), "Too long: use at most 255 characters");
    EXPECT_TRUE(model->fieldError(Input::notes)->startsWith("Too long to save"));
    EXPECT_FALSE(model->fieldError(Input::password));
    EXPECT_TRUE(allStored().isEmpty());

    // Characters, not UTF-16 units: 255 emoji fit the name column.
    QString emoji;
    // Each of these characters takes two UTF-16 units, so the finished string has 255 characters
    // but a QString size of 510. A limit checked against size() would refuse it.
    for (int i = 0; i < 255; ++i)
        emoji += QString::fromUcs4(U"\U0001F511");
    model->setText(Input::name, emoji);
    model->setText(Input::website, "example.com");
    model->setText(Input::folder, "Work");
    // 40000 characters of notes are accepted where 60000 were refused, so notes have a limit of
    // their own, far above the 255 of the short fields.
    model->setText(Input::notes, QString(40000, 'x'));
    EXPECT_FALSE(model->fieldError(Input::notes)) << "editing clears the refusal";
    ASSERT_TRUE(save(*model));
    ASSERT_EQ(allStored().size(), 1);
    EXPECT_EQ(allStored()[0].name(), emoji);
}

TEST_F(AccountEditModelTest, AUserTemplateIsNamedInTheMetadataAndAMissingOneIsKept) {
    // Starts from a copy of the built-in login template, so the kind stays login; the key and name
    // are what make it a template of its own.
    ItemTemplate bank = ItemTemplate::builtInOf(ItemKind::login);
    bank.key = "t_0000beef";
    bank.name = "Bank";
    bank.builtIn = false;
    bank.plural.reset();
    bank.modules = {ItemModule::username, ItemModule::password, ItemModule::notes};
    // The template has to be in the vault before a model is created with its key, because an
    // unknown key falls back to login.
    runTask(vault->saveTemplate(bank)).get();

    auto model = create("t_0000beef");
    model->setText(Input::name, "My bank");
    EXPECT_EQ(model->title(), "Add Bank");
    EXPECT_EQ(model->kindName(), "Bank");
    ASSERT_TRUE(save(*model));
    const Account saved = allStored()[0];
    ASSERT_TRUE(saved.meta());
    EXPECT_EQ(saved.meta()->templateKey, "t_0000beef");

    // An entry naming a template that no longer exists keeps naming it; only the flags and
    // the date change.
    const Account orphan = add({.name = "Orphan", .meta = ItemMeta{.templateKey = "t_gone0000"}});
    auto again = edit(orphan.id());
    // The entry's template cannot be found, and the model says so instead of quietly treating the
    // entry as a plain login. Saving must then keep the key it cannot resolve.
    EXPECT_TRUE(again->templateMissing());
    again->setText(Input::expires, "2031-1-2");
    again->setAccess(AgentAccess::ask);
    ASSERT_TRUE(save(*again));
    const ItemMeta meta = *stored(orphan.id())->meta();
    EXPECT_EQ(meta.templateKey, "t_gone0000");
    EXPECT_EQ(meta.expires, "2031-01-02");
    EXPECT_TRUE(meta.ask);
}

TEST_F(AccountEditModelTest, AGuideFoundLaterJoinsTheModulesWithoutCountingAsAChange) {
    Account entry = add({.name = "Guided"});
    runTask(vault->saveLoginGuide(entry.id(), "Click sign in")).get();
    // Built directly and not with edit(), which would wait until the lookup had ended and so hide
    // the state this test is about.
    auto model = std::make_unique<AccountEditViewModel>(entry.id(), "login", *vault);
    // The look-up may already have ended when a fast server answered before the model awaited
    // it; while it runs, the guide counts as content.
    if (model->guide() == Guide::unknown) {
        EXPECT_TRUE(model->hasContent(ItemModule::guide)) << "still looking it up";
    }
    ASSERT_TRUE(waitUntil([&] { return model->guide() == Guide::yes; }));
    EXPECT_TRUE(model->shows(ItemModule::guide));
    EXPECT_FALSE(model->canRemove(ItemModule::guide));
    // The guide arrived after the form was opened, but the owner did not put it there. If it
    // counted as a change, closing an untouched editor would ask whether to discard something.
    EXPECT_FALSE(model->hasChanges());
}

TEST_F(AccountEditModelTest, AMissingEntryOpensAsMissing) {
    // The entry is looked up in the constructor, so missing() can be asked at once, without
    // waiting for the guide lookup.
    AccountEditViewModel model(QStringLiteral("no-such-id"), "login", *vault);
    EXPECT_TRUE(model.missing());
    EXPECT_FALSE(runTask(model.save()).get());
}

// ---- the screen ------------------------------------------------------------------------

// A window with the open vault, a navigator and the program's links, as the shell has them.
class AccountEditViewTest : public AccountEditModelTest {
protected:
    void SetUp() override {
        AccountEditModelTest::SetUp();
        // A skip returns only from the base SetUp(), not from this one. Without the check a window
        // would be opened on a vault that was never created.
        if (IsSkipped())
            return;
        openWindow(Brightness::light, QSize(1280, 720));
    }
    // Opens a window of the given theme and size, replacing the one before. Tests call it again
    // for another layout; any editor, home or navigator pointer they kept from the earlier window
    // is dead after that.
    void openWindow(Brightness brightness, QSize size) {
        // The navigator belongs to the old window, which the next line destroys, so the pointer is
        // cleared first.
        navigator = nullptr;
        window = themedWindow(brightness, size);
        auto* context = new AppContext(window.get(), nullptr, nullptr);
        // The vault and the links have to be set before a screen is opened, since openNew() and
        // openExisting() reach the editor through the links found from home.
        context->setVault(vault.get());
        context->setLinks(programScreenLinks());
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        home = new QWidget();
        navigator = new Navigator(home);
        layout->addWidget(navigator);
        window->show();
        settle();
    }
    // Gives the editor only while it is the top route. With a confirmation above it the cast fails
    // and the result is null, so comparing it with an earlier pointer also shows that the dialog
    // has gone.
    AccountEditView* editor() const {
        Route* top = navigator->topRoute();
        return top ? qobject_cast<AccountEditView*>(top->widget()) : nullptr;
    }
    AccountEditView* openNew(const QString& templateKey = "login") {
        AppContext::of(home)->links().newEntry(home, {templateKey, std::nullopt});
        settle();
        return editor();
    }
    // Opens the editor through the program's own link and waits for the guide lookup, because an
    // unknown guide counts as content. The second settle lets the form take up the result. Returns
    // null if no editor came up.
    AccountEditView* openExisting(const QString& id) {
        AppContext::of(home)->links().editEntry(home, id);
        settle();
        AccountEditView* view = editor();
        if (view) {
            EXPECT_TRUE(waitUntil([&] { return view->viewModel()->guide() != Guide::unknown; }));
        }
        settle();
        return view;
    }
    // Null when the field is not on the form, for instance after its module was removed.
    QLineEdit* line(AccountEditView* view, EditInput input) {
        LabeledField* f = view->field(input);
        return f ? f->lineEdit() : nullptr;
    }
    // Whether the top route is the entry editor, for a new entry of the template named `name`.
    bool editorForTemplate(const QString& name) const {
        AccountEditView* view = editor();
        return view && view->viewModel()->currentTemplate().name == name;
    }
    ConfirmDialog* confirmShown() const {
        Route* top = navigator->topRoute();
        return top ? qobject_cast<ConfirmDialog*>(top->widget()) : nullptr;
    }
    // Saves the window with the open menu drawn where it stands.
    void saveWithMenu(QMenu* menu, const QString& name) {
        ASSERT_TRUE(menu);
        ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
        settle();
        QPixmap shot = window->grab();
        QPainter painter(&shot);
        // An open menu is a window of its own, so grabbing the main window leaves it out and it is
        // painted on top. Its position is in screen coordinates, so the window's origin is
        // subtracted: a menu at (300, 400) over a window at (100, 50) is drawn at (200, 350).
        painter.drawPixmap(menu->pos() - window->mapToGlobal(QPoint(0, 0)), menu->grab());
        // Painting has to end before the pixmap is saved, while the painter itself lives until the
        // function returns.
        painter.end();
        const QString dir =
            QStringLiteral(QUILLBOX_TEST_OUTPUT_DIR) + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        EXPECT_TRUE(shot.save(dir + "/" + name + ".png"));
    }

    // Being a member of the derived class, the window is destroyed before the base's vault, which
    // its screens use. The plain pointers below it refer to widgets the window owns.
    std::unique_ptr<QWidget> window;
    QWidget* home = nullptr;
    Navigator* navigator = nullptr;
};

TEST_F(AccountEditViewTest, NewEntryTypedAndSavedWithCtrlSAppearsInTheVault) {
    AccountEditView* view = openNew();
    ASSERT_TRUE(view);
    EXPECT_EQ(navigator->topRoute()->kind(), Route::Kind::dialog) << "a dialog when expanded";
    // The log has to be listening before the save, since the announcement is made while the editor
    // is closing.
    AnnouncementLog log(view);
    QLineEdit* name = line(view, EditInput::name);
    ASSERT_TRUE(waitUntil([&] { return name->hasFocus(); })) << "autofocused when adding";
    // isVisibleTo() asks whether the widget would show within the view, so the placeholder and the
    // preview can be told apart whatever the state of the window around them.
    EXPECT_TRUE(view->findChild<QWidget*>("iconPlaceholder")->isVisibleTo(view));
    EXPECT_FALSE(view->findChild<QWidget*>("iconPreview")->isVisibleTo(view));
    QTest::keyClicks(name, "GitHub");
    EXPECT_TRUE(view->findChild<QWidget*>("iconPreview")->isVisibleTo(view)) << "named now";
    // Tab follows the form: the website's input, then its remove button, then the next field.
    QTest::keyClick(name, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), line(view, EditInput::website));
    QTest::keyClicks(QApplication::focusWidget(), "github.com");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* remove = view->field(EditInput::website)->findChild<QWidget*>("removeFieldButton");
    EXPECT_EQ(QApplication::focusWidget(), remove);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(view->field(EditInput::username)->isAncestorOf(QApplication::focusWidget()))
        << "the user name's field follows";
    EXPECT_EQ(view->viewModel()->text(EditInput::website), "github.com");
    QTest::keyClicks(line(view, EditInput::username), "octocat");
    // The shortcut is sent to the input that has just been typed in, so it has to work from inside
    // a field.
    QTest::keyClick(line(view, EditInput::username), Qt::Key_S, Qt::ControlModifier);
    // Saving runs on after the key press, so the test waits for the entry to reach the vault and,
    // further down, for the editor's route to close and leave only the home route.
    ASSERT_TRUE(waitUntil([&] { return vault->allAccounts().size() == 1; }));
    const AccountRef entry = vault->allAccounts().first();
    EXPECT_EQ(entry->name(), "GitHub");
    EXPECT_EQ(entry->website(), "github.com");
    EXPECT_EQ(entry->username(), "octocat");
    EXPECT_TRUE(waitUntil([&] { return navigator->routes().size() == 1; })) << "closed";
    EXPECT_TRUE(log.contains("Account added"));
    EXPECT_EQ(stored(entry->id())->name(), "GitHub");
}

TEST_F(AccountEditViewTest, EscapeClosesAtOnceWithoutChangesAndAsksWithThem) {
    Account entry = add({.name = "Calm", .password = "pw"});
    AccountEditView* view = openExisting(entry.id());
    ASSERT_TRUE(view);
    line(view, EditInput::name)->setFocus();
    // Nothing was edited, so no question may appear: the route closes straight away.
    QTest::keyClick(line(view, EditInput::name), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return navigator->routes().size() == 1; }));

    view = openExisting(entry.id());
    QTest::keyClicks(line(view, EditInput::name), " changed");
    QTest::keyClick(line(view, EditInput::name), Qt::Key_Escape);
    settle();
    ConfirmDialog* dialog = confirmShown();
    ASSERT_TRUE(dialog) << "asks before discarding";
    click(dialog->findChild<QWidget*>("cancelButton"));
    settle();
    // The same view is on top again, so cancelling returned to the open editor with its edits and
    // did not open a new one.
    EXPECT_EQ(editor(), view) << "kept open";
    // The dialog's close button asks the same.
    click(view->findChild<QWidget*>("closeButton"));
    settle();
    ASSERT_TRUE(confirmShown()) << "the close button asks too";
    click(confirmShown()->findChild<QWidget*>("cancelButton"));
    settle();
    EXPECT_EQ(editor(), view);
    // And so does a tap outside the dialog, on the scrim.
    QTest::mouseClick(view->parentWidget(), Qt::LeftButton, {}, QPoint(2, 2));
    settle();
    ASSERT_TRUE(confirmShown()) << "a tap outside asks too";
    // Confirming is what discards the edits. The stored name is checked last to show that none of
    // the attempts to leave saved them.
    click(confirmShown()->findChild<QWidget*>("confirmButton"));
    EXPECT_TRUE(waitUntil([&] { return navigator->routes().size() == 1; }));
    EXPECT_EQ(stored(entry.id())->name(), "Calm") << "nothing written";
}

TEST_F(AccountEditViewTest, RemovingAFilledFieldAsksAnEmptyOneDoesNot) {
    Account entry = add({.name = "Site", .password = "secret"});
    entry = entry.copyWith({.recoveryCodes = RecoveryCodes{}.withAdded({"one-two"})});
    storeElsewhere(entry);
    AccountEditView* view = openExisting(entry.id());
    ASSERT_TRUE(view);
    AccountEditViewModel* model = view->viewModel();

    click(view->field(EditInput::password)->findChild<QWidget*>("removeFieldButton"));
    settle();
    ConfirmDialog* dialog = confirmShown();
    ASSERT_TRUE(dialog);
    const QList<QLabel*> labels = dialog->findChildren<QLabel*>();
    // The dialog's heading is searched for among all its labels, so the test does not depend on
    // where the heading sits.
    const bool titled = std::any_of(labels.begin(), labels.end(),
                                    [](QLabel* l) { return l->text() == "Remove Password?"; });
    EXPECT_TRUE(titled);
    click(dialog->findChild<QWidget*>("cancelButton"));
    settle();
    EXPECT_TRUE(model->shows(ItemModule::password));
    click(view->field(EditInput::password)->findChild<QWidget*>("removeFieldButton"));
    settle();
    ASSERT_TRUE(confirmShown());
    click(confirmShown()->findChild<QWidget*>("confirmButton"));
    // The module goes only after the answer has been handled, hence the wait. The field's widget
    // must go along with it.
    ASSERT_TRUE(waitUntil([&] { return !model->shows(ItemModule::password); }));
    EXPECT_FALSE(view->field(EditInput::password));

    click(view->field(EditInput::notes)->findChild<QWidget*>("removeFieldButton"));
    settle();
    EXPECT_FALSE(confirmShown()) << "an empty field goes at once";
    EXPECT_FALSE(model->shows(ItemModule::notes));
    // The section with a backup code is shown without a remove button, while the questions
    // section, which is empty, has one. This is the model's canRemove() rule as it appears on
    // screen.
    EXPECT_FALSE(view->findChild<QWidget*>("remove_backupCodes")) << "codes are kept";
    EXPECT_TRUE(view->findChild<QWidget*>("section_backupCodes"));
    EXPECT_TRUE(view->findChild<QWidget*>("remove_questions"));
}

TEST_F(AccountEditViewTest, PasteSetupKeyReadsTheClipboard) {
    AccountEditView* view = openNew();
    // The bad link comes first, so that the good one after it has an error to clear.
    QApplication::clipboard()->setText("OTPAUTH:nonsense");
    click(view->findChild<QWidget*>("pasteKeyButton"));
    EXPECT_EQ(view->field(EditInput::setupKey)->errorText(), "Not a 2FA QR code");
    QApplication::clipboard()->setText("otpauth://totp/Example:alice?secret=jbakq3syrdoz7pza");
    click(view->findChild<QWidget*>("pasteKeyButton"));
    EXPECT_TRUE(view->field(EditInput::setupKey)->errorText().isEmpty());
    EXPECT_EQ(line(view, EditInput::setupKey)->text(), "JBFHX9CSUMMI2IFV");
    // A key that was just pasted is shown in plain text, so the owner can check it; this matches
    // keyHidden() being false in the model.
    EXPECT_EQ(line(view, EditInput::setupKey)->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(line(view, EditInput::name)->text(), "alice");
}

TEST_F(AccountEditViewTest, AnEntryGoneFromTheVaultShowsOnlyItsEmptyState) {
    AccountEditView::show(home, QStringLiteral("gone"));
    settle();
    AccountEditView* view = editor();
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->findChild<EmptyState*>("missingState"));
    // With no entry there is nothing to save to, so the button is left out altogether and not
    // merely disabled.
    EXPECT_FALSE(view->findChild<QWidget*>("saveButton"));
}

TEST_F(AccountEditViewTest, TheTitleFollowsATemplateSwitch) {
    AccountEditView* view = openNew();
    ASSERT_TRUE(view);
    // The title the owner reads: the dialog's heading.
    const auto heading = [&]() {
        // More than one label may carry a similar text, so only a visible heading that starts with
        // "Add " counts. When none does, the result is an empty string, which fails the
        // comparisons with a real title.
        for (TextLabel* label : view->findChildren<TextLabel*>())
            if (label->isHeading() && label->isVisibleTo(view) &&
                label->text().startsWith(QLatin1String("Add ")))
                return label->text();
        return QString();
    };
    EXPECT_EQ(heading(), "Add account");
    click(view->findChild<QWidget*>("templatePicker"));
    QMenu* menu = view->openMenu();
    ASSERT_TRUE(menu);
    QAction* wifi = nullptr;
    // Items are matched by iconText(), which is the text without shortcut marks, so the match does
    // not depend on how the menu escapes names.
    for (QAction* action : menu->actions())
        if (action->iconText() == ItemTemplate::builtInOf(ItemKind::wifi).name)
            wifi = action;
    ASSERT_TRUE(wifi);
    wifi->trigger();
    settle();
    EXPECT_EQ(view->viewModel()->templateKey(), ItemTemplate::builtInOf(ItemKind::wifi).key);
    EXPECT_EQ(heading(), view->viewModel()->title());
    // The line above would also hold if the model's title had never changed; this one makes sure
    // that it did.
    EXPECT_NE(heading(), "Add account");
}

TEST_F(AccountEditViewTest, NamesWithAnAmpersandReadAsWrittenInTheMenus) {
    // The folder menu is filled from folders in use, so an entry in "R&D" has to exist before the
    // editor is opened.
    add({.category = "R&D", .name = "Lab"});
    ItemTemplate tools;
    tools.key = VaultProvider::newTemplateId();
    tools.name = "Tools & Parts";
    tools.modules = ModuleSet{ItemModule::notes};
    runTask(vault->saveTemplate(tools)).get();
    AccountEditView* view = openNew();
    ASSERT_TRUE(view);
    // A menu item's shown text is its text with "&&" read as "&" and a lone "&" taken as a
    // shortcut mark.
    const auto shown = [](QMenu* menu) {
        // If the menu set "R&D" unescaped, the ampersand would be taken as a shortcut mark and
        // iconText() would give "RD". Only "R&&D" comes out as "R&D".
        QStringList texts;
        for (QAction* action : menu->actions())
            texts << action->iconText();
        return texts;
    };
    click(view->findChild<QWidget*>("chooseFolderButton"));
    ASSERT_TRUE(view->openMenu());
    EXPECT_TRUE(shown(view->openMenu()).contains("R&D"))
        << shown(view->openMenu()).join('|').toStdString();
    view->openMenu()->close();
    settle();
    click(view->findChild<QWidget*>("templatePicker"));
    ASSERT_TRUE(view->openMenu());
    EXPECT_TRUE(shown(view->openMenu()).contains("Tools & Parts"));
    view->openMenu()->close();
}

TEST_F(AccountEditViewTest, AnAddedFieldIsScrolledIntoViewWithTheFocus) {
    // The window is reopened small, so the form is taller than its scroll area and a new field can
    // land out of sight.
    openWindow(Brightness::light, QSize(400, 640));
    AccountEditView* view = openNew();
    ASSERT_TRUE(view);
    auto* body = view->findChild<QScrollArea*>("editorBody");
    ASSERT_TRUE(body);
    body->verticalScrollBar()->setValue(0);
    auto* addButton = view->findChild<QWidget*>("addFieldButton");
    body->ensureWidgetVisible(addButton);
    settle();
    click(addButton);
    QMenu* menu = view->openMenu();
    ASSERT_TRUE(menu);
    // A field added from the menu is one the owner then sees, wherever it lands in the form.
    QAction* first = nullptr;
    // Looks for the first addable module, in the model's order, that puts an input on the form.
    // The others are passed over because the test needs an input to receive the focus.
    for (ItemModule module : view->viewModel()->addable()) {
        if (module != ItemModule::expires && module != ItemModule::website &&
            module != ItemModule::totp && module != ItemModule::notes)
            continue;
        for (QAction* action : menu->actions())
            if (!first && action->iconText() == view->viewModel()->labelOf(module))
                first = action;
    }
    ASSERT_TRUE(first) << "a field with an input to add";
    // Scrolled to the very end first, so that a field landing higher up is in view only if the
    // editor scrolls to it.
    body->verticalScrollBar()->setValue(body->verticalScrollBar()->maximum());
    // As a click does: the choice runs and the menu closes.
    first->trigger();
    menu->close();
    QWidget* focused = nullptr;
    EXPECT_TRUE(waitUntil(
        [&] {
            focused = QApplication::focusWidget();
            // An input sits two levels below its LabeledField. Checking for that tells the new
            // field's input from other widgets that may hold the focus, such as the button that
            // opened the menu.
            return focused && view->isAncestorOf(focused) &&
                   qobject_cast<LabeledField*>(focused->parentWidget()->parentWidget());
        },
        2000));
    ASSERT_TRUE(focused && view->isAncestorOf(focused)) << "the new field has the focus";
    settle();
    // The input's rectangle is converted to the viewport's coordinates. It has to lie inside
    // completely, so a field cut off at the edge fails as well.
    const QRect inViewport(focused->mapTo(body->viewport(), QPoint(0, 0)), focused->size());
    EXPECT_TRUE(body->viewport()->rect().contains(inViewport))
        << "scrolled out of view at " << inViewport.y() << " of " << body->viewport()->height();
    savePng(window.get(), "editor-added-field-light-400x640");
}

TEST_F(AccountEditViewTest, NewTemplateGoesOnToANewEntryOfIt) {
    AppContext::of(home)->links().newTemplate(home);
    settle();
    QWidget* templateEditor = navigator->topRoute() ? navigator->topRoute()->widget() : nullptr;
    ASSERT_TRUE(templateEditor);
    auto* name = templateEditor->findChild<LabeledField*>("nameField");
    ASSERT_TRUE(name);
    QTest::keyClicks(name->input(), "Locker");
    click(templateEditor->findChild<QWidget*>("saveButton"));
    // Saving the template leads on to another screen, so the test waits until the top route is an
    // entry editor for the new template; until then editorForTemplate() simply answers false.
    ASSERT_TRUE(waitUntil([&] { return editorForTemplate("Locker"); }));
    EXPECT_EQ(editor()->viewModel()->currentTemplate().name, "Locker");
    EXPECT_TRUE(editor()->viewModel()->isNew());
}

TEST_F(AccountEditViewTest, Screenshots) {
    // Three sizes in two themes give six pictures, with the theme and size in each file name so
    // that none overwrites another.
    for (const QSize size : {QSize(400, 720), QSize(900, 720), QSize(1280, 720)}) {
        for (Brightness b : {Brightness::light, Brightness::dark}) {
            openWindow(b, size);
            AccountEditView* view = openNew();
            ASSERT_TRUE(view);
            savePng(window.get(), QStringLiteral("editor-new-login-%1-%2x%3")
                                      .arg(brightnessName(b))
                                      .arg(size.width())
                                      .arg(size.height()));
            // Closes this window before the next is made; otherwise the old one would stay up
            // until openWindow() replaced it.
            window.reset();
        }
    }

    openWindow(Brightness::light, QSize(1280, 720));
    AccountEditView* view = openNew();
    view->findChild<QScrollArea*>("editorBody")
        ->ensureWidgetVisible(view->findChild<QWidget*>("addFieldButton"));
    settle();
    click(view->findChild<QWidget*>("addFieldButton"));
    saveWithMenu(view->openMenu(), "editor-add-field-menu-light-1280x720");
    view->openMenu()->close();
    // The module is added through the model, since only the look of the access row and its menu
    // matters here, not the way to it.
    view->viewModel()->addModule(ItemModule::appOnly);
    settle();
    // The owner scrolls to the row first.
    view->findChild<QScrollArea*>("editorBody")
        ->ensureWidgetVisible(view->findChild<QWidget*>("accessRow"));
    settle();
    click(view->findChild<QWidget*>("accessRow"));
    saveWithMenu(view->openMenu(), "editor-agents-menu-light-1280x720");
    view->openMenu()->close();
    window.reset();

    Account wifi = add({.name = "Home Wi-Fi",
                        .username = "home-net",
                        .password = "correct horse",
                        .meta = ItemMeta{.kind = ItemKind::wifi}});
    openWindow(Brightness::light, QSize(400, 800));
    view = openExisting(wifi.id());
    ASSERT_TRUE(view);
    // The same editor opens as a page at a width of 400 and as a dialog at 1280, so code that
    // handles its route has to cope with both kinds.
    EXPECT_EQ(navigator->topRoute()->kind(), Route::Kind::page) << "a page when compact";
    savePng(window.get(), "editor-edit-wifi-light-400x800");
}

} // namespace
} // namespace quillbox
