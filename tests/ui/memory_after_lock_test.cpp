// What a lock leaves in the process's memory: no copy of a password or a two-factor key that
// was shown, nor of the vault key, nor of a master password typed into an agent prompt. The window
// and the prompt are driven the way the owner drives them; the scan reads the process's own
// writable memory.
#include "owner_window.h"

#include "services/agent_test_support.h"
#include "support/process_memory.h"
#include "ui/core/widgets/app_icon_button.h"
#include "ui/core/widgets/labeled_field.h"
#include "ui/features/account/views/detail_section.h"
#include "ui/features/agent_prompt/view_models/agent_prompt_view_model.h"

#include <QAbstractItemView>

namespace quillbox {
namespace {

using namespace quillbox::test;

// Runs the deletions and the events that a lock leaves queued.
void drainEvents() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        settle();
    }
}

TEST(MemoryAfterLockTest, AShownPasswordTwoFactorKeyAndTheVaultKeyAreGoneOnceTheVaultLocks) {
    QUILLBOX_REQUIRE_SERVER();
    const MaskedText password = MaskedText::random(24);
    const MaskedText seed = MaskedText::random(32, "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567");
    {
        OwnerWindow t;
        ASSERT_TRUE(t.open());
        NewAccount fields;
        fields.name = QStringLiteral("Bank");
        fields.username = QStringLiteral("owner@example.org");
        fields.password = password.plain();
        fields.totpSecret = seed.plain();
        runTask(t.app->vault()->addAccount(std::move(fields))).get();
        settle();

        auto* rows = t.shown<QAbstractItemView>(QStringLiteral("vaultRows"));
        ASSERT_TRUE(rows);
        ASSERT_GE(rows->model()->rowCount(), 1);
        click(rows->viewport(), rows->visualRect(rows->model()->index(0, 0)).center());
        settle();
        auto* row = t.shown<FieldRow>(QStringLiteral("passwordRow"));
        ASSERT_TRUE(row);
        click(row->findChild<QWidget*>(QStringLiteral("showHideButton")));
        settle();
        ASSERT_FALSE(row->valueHidden());
        // The section's key, kept for as long as the detail lives, is no copy of the password.
        auto* credentials = t.shown<KeyedSlot>(QStringLiteral("credentialsSlot"));
        ASSERT_TRUE(credentials);
        EXPECT_FALSE(credentials->key().contains(password.plain()));
        // The scan sees what the open vault holds.
        EXPECT_FALSE(findInMemory(password).utf16.isEmpty());
        const MaskedText key = MaskedText::maskedCopy(t.auth->database().vaultKey().bytes());
        EXPECT_FALSE(findInMemory(key).utf8.isEmpty());

        click(t.shown(QStringLiteral("lockButton")));
        ASSERT_TRUE(t.waitFor(QStringLiteral("lock")));
        ASSERT_TRUE(waitUntil([&] { return t.app->vault() == nullptr; }));
        drainEvents();

        const MemoryHits passwordHits = findInMemory(password);
        EXPECT_TRUE(passwordHits.empty()) << passwordHits.describe().toStdString();
        const MemoryHits seedHits = findInMemory(seed);
        EXPECT_TRUE(seedHits.empty()) << seedHits.describe().toStdString();
        const MemoryHits keyHits = findInMemory(key);
        EXPECT_TRUE(keyHits.utf8.isEmpty()) << keyHits.describe().toStdString();
    }
}

TEST(MemoryAfterLockTest, AMasterPasswordTypedIntoAnAgentPromptIsGoneWithThePrompt) {
    const MaskedText master = MaskedText::random(20);
    {
        FakeChannelLog log;
        log.failWrites = true; // the lines go nowhere: only the prompt's own copies count
        auto model = std::make_unique<AgentPromptViewModel>(std::make_shared<AgentPromptRequest>(
            fakePrompt(AgentPromptKind::unlock, log, {"Claude", "GitHub", ""})));
        {
            const QString typed = master.plain();
            for (qsizetype n = 1; n <= typed.size(); ++n)
                model->passwordChanged(typed.first(n));
            model->submitPassword(typed);
            EXPECT_FALSE(findInMemory(master).utf16.isEmpty());
        }
        model->dispose();
        model.reset();
        drainEvents();
    }
    const MemoryHits hits = findInMemory(master);
    EXPECT_TRUE(hits.empty()) << hits.describe().toStdString();
}

} // namespace
} // namespace quillbox
