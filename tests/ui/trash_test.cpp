// The trash screen: reached from the list's chips and the sidebar, restoring an entry as it
// was and deleting one for good, on the private MariaDB, offscreen.
#include "open_vault_window.h"

#include "ui/app/app_shell.h"
#include "ui/app/program_screens.h"
#include "ui/app/shell_navigation.h"
#include "ui/core/widgets/app_button.h"
#include "ui/core/widgets/app_chip.h"
#include "ui/core/widgets/app_icon_button.h"
#include "ui/core/widgets/confirm_dialog.h"
#include "ui/core/widgets/containers.h"
#include "ui/features/trash/views/trash_view.h"
#include "ui/features/vault/views/vault_list_view.h"

namespace quillbox {
namespace {

using namespace quillbox::test;

// Searches the window on each call and gives null while the trash is not open, so callers hold no
// pointer to a view that may have gone.
TrashView* trashView(const OpenVaultWindow& w) {
    return w.window->findChild<TrashView*>();
}

// Rows are found by object name, "trash_" plus the entry's id. Null covers both a missing view and
// a missing row, so the same call can wait for a row to appear or to vanish.
SettingsRow* trashRow(const OpenVaultWindow& w, const QString& id) {
    TrashView* view = trashView(w);
    return view ? view->findChild<SettingsRow*>(QStringLiteral("trash_%1").arg(id)) : nullptr;
}

// The view exists before its entries are loaded, so both are checked; the null test must come
// first.
bool trashReady(const OpenVaultWindow& w) {
    TrashView* view = trashView(w);
    return view && view->viewModel()->state() == TrashViewModel::State::ready;
}

// Opens the trash with the list's "Trash" chip.
void openTrashFromChips(VaultListView* list) {
    ASSERT_TRUE(list->chips());
    AppChip* trash = nullptr;
    for (AppChip* chip : list->chips()->chips())
        if (chip->label() == QLatin1String("Trash"))
            trash = chip;
    ASSERT_TRUE(trash);
    click(trash);
}

TEST(TrashViewTest, RestoreBringsTheEntryBackAsItWasAndDeleteForGoodAsksFirst) {
    QUILLBOX_REQUIRE_SERVER();
    OpenVaultWindow w(QSize(400, 800));
    // The links are in place before the chip is clicked, since the click has to lead to another
    // screen.
    w.context->setLinks(programScreenLinks());
    // GitHub has a category and a setup key while Bank has neither, which gives two forms of
    // subtitle and more fields for the restore to bring back.
    const QString github =
        w.add(QStringLiteral("GitHub"), QStringLiteral("Work"), QStringLiteral("JBSWY3DPEHPK3PXP"))
            .id();
    const QString bank = w.add(QStringLiteral("Bank")).id();
    runTask(w.vault->saveLoginGuide(github, QStringLiteral("Use the hardware key"))).get();
    // A copy taken after the guide is saved and before the deletion; the restored entry must equal
    // it.
    const Account before = *runTask(w.vault->fetchAccount(github)).get();
    runTask(w.vault->deleteAccount(github)).get();
    runTask(w.vault->deleteAccount(bank)).get();

    auto* list = w.show(new VaultListView(*w.vault, nullptr, {}));
    openTrashFromChips(list);
    ASSERT_TRUE(waitUntil([&] { return trashReady(w); }));
    // The "Trash" chip opens a screen and is not a filter, so "all" stays selected.
    EXPECT_EQ(list->chips()->selected(), QStringLiteral("all")) << "the list keeps its filter";
    settle(4);
    ASSERT_TRUE(trashRow(w, github) && trashRow(w, bank));
    // Without a category the subtitle starts with a capital "Deleted". Just the start is compared,
    // not what follows it.
    EXPECT_TRUE(trashRow(w, github)->subtitle().startsWith(QStringLiteral("Work · deleted ")));
    EXPECT_TRUE(trashRow(w, bank)->subtitle().startsWith(QStringLiteral("Deleted ")));
    auto* restore = trashRow(w, github)->findChild<AppButton*>(QStringLiteral("restoreButton"));
    ASSERT_TRUE(restore);
    // The entry's name is part of the label so that a screen reader can tell the rows' buttons
    // apart.
    EXPECT_EQ(restore->accessibleName(), QStringLiteral("Restore GitHub"));

    click(restore);
    ASSERT_TRUE(waitUntil([&] { return w.vault->getAccount(github) != nullptr; }));
    EXPECT_EQ(*runTask(w.vault->fetchAccount(github)).get(), before);
    // The guide is saved and read by calls of its own, so comparing the accounts would not show
    // its loss.
    EXPECT_EQ(runTask(w.vault->getLoginGuide(github)).get(),
              std::optional<QString>(QStringLiteral("Use the hardware key")));
    // The row is waited for separately, as the vault may have the entry back before the screen has
    // caught up.
    ASSERT_TRUE(waitUntil([&] { return trashRow(w, github) == nullptr; }));
    EXPECT_TRUE(waitUntil([&] { return w.message() == QStringLiteral("GitHub restored"); }));
    EXPECT_TRUE(list->model()->find(github)) << "the list shows it again";

    // "Delete for good" asks; "Cancel" keeps the entry in the trash.
    for (const bool confirm : {false, true}) {
        SCOPED_TRACE(confirm ? "confirmed" : "cancelled");
        // In the second round this also proves that "Cancel" left the entry in the trash.
        ASSERT_TRUE(trashRow(w, bank));
        auto* remove =
            trashRow(w, bank)->findChild<AppIconButton*>(QStringLiteral("deleteForGoodButton"));
        ASSERT_TRUE(remove);
        EXPECT_EQ(remove->accessibleName(), QStringLiteral("Delete Bank for good"));
        click(remove);
        ConfirmDialog* dialog = nullptr;
        // The assignment inside the condition keeps the dialog that the successful poll found.
        ASSERT_TRUE(waitUntil([&] { return (dialog = w.window->findChild<ConfirmDialog*>()); }));
        click(dialog->findChild<AppButton*>(confirm ? QStringLiteral("confirmButton")
                                                    : QStringLiteral("cancelButton")));
        // The old dialog must be gone before the next round, or the search there could return it
        // again.
        ASSERT_TRUE(waitUntil([&] { return w.window->findChild<ConfirmDialog*>() == nullptr; }));
        settle(5);
    }
    ASSERT_TRUE(waitUntil([&] {
        return trashView(w) && trashView(w)->findChild<EmptyState*>(QStringLiteral("trashEmpty"));
    }));
    // The empty screen is not enough: the vault is read again to see that the trash holds nothing,
    // and the next check shows that Bank was not restored instead.
    EXPECT_TRUE(runTask(w.vault->readTrash()).get().isEmpty());
    EXPECT_FALSE(w.vault->getAccount(bank));
    EXPECT_EQ(w.message(), QStringLiteral("Bank deleted for good"));
}

// An entry deleted while the screen is open shows there; the sidebar's "Trash" opens it in
// wide windows; screenshots in three sizes and both themes.
TEST(TrashViewTest, SidebarOpensItAndScreenshots) {
    QUILLBOX_REQUIRE_SERVER();
    for (const Brightness brightness : {Brightness::light, Brightness::dark})
        for (const QSize size : {QSize(400, 800), QSize(900, 700), QSize(1280, 720)}) {
            SCOPED_TRACE(size.width());
            // Each round has its own window and adds its entries again, so no round depends on
            // what an earlier one deleted.
            OpenVaultWindow w(size, brightness);
            w.context->setLinks(programScreenLinks());
            // The window is the parent and owns the selection, which the context and the shell
            // share.
            auto* selection = new VaultSelection(w.window.get());
            w.context->setSelection(selection);
            const QString github = w.add(QStringLiteral("GitHub"), QStringLiteral("Work")).id();
            w.add(QStringLiteral("Mail"), QStringLiteral("Personal"));
            const QString bank = w.add(QStringLiteral("Bank")).id();
            // Just GitHub is deleted before the screen opens; Bank is kept for the deletion while
            // it is showing.
            runTask(w.vault->deleteAccount(github)).get();
            auto* shell =
                w.show(new AppShell(*w.auth, w.vault.get(), selection, programShellSlots()));
            settle(4);
            // Of the three widths, 1280 uses the sidebar; 400 and 900 go through the list's chips.
            if (size.width() >= 1280) {
                SidebarTile* tile = nullptr;
                for (SidebarTile* t : shell->findChildren<SidebarTile*>())
                    if (t->item().label == QLatin1String("Trash"))
                        tile = t;
                ASSERT_TRUE(tile);
                click(tile);
            } else {
                auto* list = shell->findChild<VaultListView*>();
                ASSERT_TRUE(list);
                openTrashFromChips(list);
            }
            ASSERT_TRUE(waitUntil([&] { return trashReady(w) && trashRow(w, github); }));
            // Deleted through the vault and not through the screen, so the row can appear only if
            // the open view follows the vault's changes.
            runTask(w.vault->deleteAccount(bank)).get();
            ASSERT_TRUE(waitUntil([&] { return trashRow(w, bank) != nullptr; }));
            settle(5);
            // Theme and size are both in the name, as in trash-dark-900x700, so the six pictures
            // do not overwrite each other.
            savePng(w.window.get(), QStringLiteral("trash-%1-%2x%3")
                                        .arg(brightnessName(brightness))
                                        .arg(size.width())
                                        .arg(size.height()));
        }
}

} // namespace
} // namespace quillbox
