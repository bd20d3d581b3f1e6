// A whole session as an owner has it, in the window over a real vault, with the window's change
// poll running all along: add an entry, move it from every place that offers a move (the row's
// menu, the detail's menu, the editor), edit it, search, delete it, lock. In the sanitizer
// build a use-after-free anywhere on the way ends the test program.
#include "owner_window.h"

#include "ui/core/navigation/message_host.h"
#include "ui/core/navigation/navigator.h"
#include "ui/core/widgets/labeled_field.h"
#include "ui/core/widgets/pressable.h"

#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>

namespace quillbox {
namespace {

using namespace quillbox::test;

const QString kName = QStringLiteral("Harbour Bank");

// The stored folder of the entry, once it is `folder` (waits for the write).
bool storedIn(OwnerWindow& t, const QString& id, const QString& folder) {
    return waitUntil([&] {
        const std::optional<Account> stored = runTask(t.app->vault()->fetchAccount(id)).get();
        return stored && stored->category().value_or(QString()) == folder;
    });
}

// A right click on the entry's row opens its menu; then the item `value` is clicked.
void rowMenu(OwnerWindow& t, const QString& id, const QString& value) {
    auto* rows = t.shown<QAbstractItemView>(QStringLiteral("vaultRows"));
    ASSERT_TRUE(rows);
    int row = -1;
    for (int r = 0; r < rows->model()->rowCount(); ++r)
        if (rows->model()->index(r, 0).data(Qt::DisplayRole).toString().contains(kName))
            row = r;
    ASSERT_GE(row, 0) << "no row for " << id.toStdString();
    const QRect rect = rows->visualRect(rows->model()->index(row, 0));
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, rect.center(),
                                 rows->viewport()->mapToGlobal(rect.center()));
    QApplication::sendEvent(rows->viewport(), &rightClick);
    auto* item = t.shown<Pressable>(QStringLiteral("menuItem_") + value);
    ASSERT_TRUE(item) << "no menu item " << value.toStdString();
    click(item);
    settle();
}

// How many rows the list now shown has (-1 when none is shown).
int shownRows(OwnerWindow& t) {
    for (QAbstractItemView* rows :
         t.app->findChildren<QAbstractItemView*>(QStringLiteral("vaultRows")))
        if (rows->isVisible())
            return rows->model()->rowCount();
    return -1;
}

// Types `text` into the shown field of that name, in place of what it held.
void typeInto(OwnerWindow& t, const QString& field, const QString& text) {
    auto* f = t.shown<LabeledField>(field);
    ASSERT_TRUE(f) << field.toStdString();
    QLineEdit* line = f->lineEdit();
    ASSERT_TRUE(line);
    line->setFocus();
    line->selectAll();
    QTest::keyClick(line, Qt::Key_Backspace);
    QTest::keyClicks(line, text);
}

TEST(OwnerSessionTest, AddMoveFromEveryMenuEditSearchDeleteAndLock) {
    QUILLBOX_REQUIRE_SERVER();
    OwnerWindow t(QSize(1280, 720), 50);
    ASSERT_TRUE(t.open());
    NewAccount work;
    work.name = QStringLiteral("Build server");
    work.category = QStringLiteral("Work");
    runTask(t.app->vault()->addAccount(work)).get();
    t.add(QStringLiteral("Mail"));
    settle(4);
    QSignalSpy polls(t.app.get(), &QuillboxApp::lookedForChanges);
    const auto pollsGoOn = [&] {
        const qsizetype seen = polls.size();
        return waitUntil([&] { return polls.size() >= seen + 3; });
    };

    // Add: New item, Login, the editor's fields, Save.
    click(t.shown(QStringLiteral("newItemButton")));
    auto* login = t.shown<Pressable>(QStringLiteral("menuItem_template:login"));
    ASSERT_TRUE(login);
    click(login);
    typeInto(t, QStringLiteral("nameField"), kName);
    typeInto(t, QStringLiteral("usernameField"), QStringLiteral("owner@example.org"));
    typeInto(t, QStringLiteral("passwordField"), QStringLiteral("tide-lantern-42"));
    click(t.shown(QStringLiteral("saveButton")));
    QString id;
    ASSERT_TRUE(waitUntil([&] {
        for (const AccountRef& entry : t.app->vault()->allAccounts())
            if (entry->name() == kName)
                id = entry->id();
        return !id.isEmpty() && !t.app->findChild<QWidget*>(QStringLiteral("editorFrame"));
    }));
    ASSERT_TRUE(pollsGoOn());

    // The row's menu: copying shows its message briefly, in a narrow bar.
    rowMenu(t, id, QStringLiteral("copyUsername"));
    auto* messages = t.app->findChild<MessageHost*>();
    ASSERT_TRUE(messages);
    ASSERT_TRUE(
        waitUntil([&] { return messages->currentText().endsWith(QLatin1String("copied")); }));
    EXPECT_EQ(messages->currentDurationMs(), MessageHost::briefShowMs);
    EXPECT_EQ(messages->currentMaxWidth(), MessageHost::briefWidth);

    // Move from the row's menu, to a folder of the vault.
    rowMenu(t, id, QStringLiteral("move"));
    auto* workRow = t.shown(QStringLiteral("folderRow_Work"));
    ASSERT_TRUE(workRow);
    click(workRow);
    ASSERT_TRUE(storedIn(t, id, QStringLiteral("Work")));
    ASSERT_TRUE(pollsGoOn());

    // Move from the detail's menu, to a new folder.
    clickRow(t, kName);
    auto* more = t.shown(QStringLiteral("moreButton"));
    ASSERT_TRUE(more);
    click(more);
    QMenu* menu = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        menu = t.app->findChild<QMenu*>(QStringLiteral("moreMenu"));
        return menu && menu->isVisible();
    }));
    QAction* move = menu->findChild<QAction*>(QStringLiteral("moveAction"));
    ASSERT_TRUE(move);
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(move).center());
    typeInto(t, QStringLiteral("newFolderField"), QStringLiteral("Travel"));
    click(t.shown(QStringLiteral("moveButton")));
    ASSERT_TRUE(storedIn(t, id, QStringLiteral("Travel")));
    ASSERT_TRUE(pollsGoOn());

    // Move from the editor, and edit the user name on the way.
    click(t.shown(QStringLiteral("editButton")));
    typeInto(t, QStringLiteral("folderField"), QStringLiteral("Home"));
    typeInto(t, QStringLiteral("usernameField"), QStringLiteral("harbour@example.org"));
    click(t.shown(QStringLiteral("saveButton")));
    ASSERT_TRUE(storedIn(t, id, QStringLiteral("Home")));
    const std::optional<Account> edited = runTask(t.app->vault()->fetchAccount(id)).get();
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->username(), QStringLiteral("harbour@example.org"));
    ASSERT_TRUE(pollsGoOn());

    // Search: the query finds the entry alone; clearing it shows every entry again.
    auto* search = t.shown<QLineEdit>(QStringLiteral("vaultSearchLineEdit"));
    ASSERT_TRUE(search);
    search->setFocus();
    QTest::keyClicks(search, QStringLiteral("harb"));
    EXPECT_TRUE(waitUntil([&] { return shownRows(t) == 1; }, 20000));
    search->selectAll();
    QTest::keyClick(search, Qt::Key_Backspace);
    EXPECT_TRUE(waitUntil([&] { return shownRows(t) == 3; }, 20000)) << shownRows(t);
    ASSERT_TRUE(pollsGoOn());

    // Delete from the row's menu, confirmed.
    rowMenu(t, id, QStringLiteral("delete"));
    auto* confirm = t.shown(QStringLiteral("confirmButton"));
    ASSERT_TRUE(confirm);
    click(confirm);
    EXPECT_TRUE(waitUntil([&] { return !t.app->vault()->getAccount(id); }));
    EXPECT_TRUE(waitUntil([&] { return shownRows(t) == 2; }, 20000)) << shownRows(t);
    ASSERT_TRUE(pollsGoOn());

    // Lock: the vault goes, nothing of it stays open.
    click(t.shown(QStringLiteral("lockButton")));
    ASSERT_TRUE(t.waitFor(QStringLiteral("lock")));
    EXPECT_TRUE(waitUntil([&] { return !t.app->vault(); }));
    EXPECT_EQ(t.app->navigator()->routes().size(), 1);
}

} // namespace
} // namespace quillbox
