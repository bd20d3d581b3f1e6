/*
 * Checks how templates and login guides are stored for an unlocked vault. Each test goes through
 * the service for the normal path and through raw SQL on the same database to prepare rows or see
 * what was really written. Guides are encrypted with the vault key and keep one earlier text
 * beside the current one. Reads are lenient: a missing templates table gives no templates, and a
 * guide that cannot be opened gives none.
 */
#include "services/mysql_service.h"
#include "support/run_task.h"
#include "support/unlocked_service.h"

#include <gtest/gtest.h>

using namespace quillbox;
using namespace quillbox::test;

namespace {

struct TemplateAndGuideStorage : ::testing::Test {
    void SetUp() override {
        // The skip returns from SetUp before the vault is created, and GoogleTest then leaves out
        // the test body, so vault is never used while null.
        if (!TestServer::get().available)
            GTEST_SKIP() << "no test MariaDB (run through ctest)";
        vault = std::make_unique<UnlockedService>();
        ASSERT_TRUE(vault->service().isUnlocked());
    }
    MySQLService& service() { return vault->service(); }
    const TestDatabase& db() { return vault->database(); }

    QMap<QString, QString> templates() { return runTask(service().getTemplates()).get(); }
    std::optional<QString> guide(const QString& id) {
        return runTask(service().getLoginGuide(id)).get();
    }
    // ASSERT_TRUE returns from this helper only; after a failed save the calling test runs on.
    void saveGuide(const QString& id, const QString& text) {
        auto end = runTask(service().saveLoginGuide(id, text));
        ASSERT_TRUE(end.ok()) << messageOf(end.error).toStdString();
    }
    // The stored guide row, with its encrypted texts opened.
    struct GuideRow {
        // std::nullopt here means a NULL column, which is not the same as an empty text.
        std::optional<QString> guide;
        std::optional<QString> previous;
        QString updatedBy;
    };
    // Reads the columns past the service and decrypts them with the vault key, so a test can see
    // previous and updated_by, which getLoginGuide does not return.
    GuideRow guideRow(const QString& id) {
        const db::Result r = db().exec(
            "SELECT guide, previous, updated_by FROM login_guides WHERE account_id = ?", {id});
        const auto open = [&](const QVariant& v) -> std::optional<QString> {
            if (v.isNull())
                return std::nullopt;
            return EncryptionService().decryptValue(v.toString(), service().vaultKey());
        };
        return {open(r.value(0, 0)), open(r.value(0, 1)), r.value(0, 2).toString()};
    }

    std::unique_ptr<UnlockedService> vault;
};

} // namespace

TEST_F(TemplateAndGuideStorage, TemplatesAreSavedReplacedAndDeleted) {
    EXPECT_TRUE(templates().isEmpty());
    runTask(service().saveTemplate("a", R"({"v":1})")).get();
    runTask(service().saveTemplate("b", R"({"v":2})")).get();
    // Dates the row back to 2020, so that the check below can tell whether replacing a template
    // also renews its time.
    db().exec("UPDATE templates SET updated_at = '2020-01-01 00:00:00' WHERE id = 'a'");
    runTask(service().saveTemplate("a", R"({"v":3})")).get();
    EXPECT_EQ(templates(), (QMap<QString, QString>{{"a", R"({"v":3})"}, {"b", R"({"v":2})"}}));
    const QDateTime updated =
        db().exec("SELECT updated_at FROM templates WHERE id = 'a'").value(0, 0).toDateTime();
    // The minute of slack allows for a slow run or small clock differences; a time left unchanged
    // would be years too old.
    EXPECT_GT(updated, QDateTime::currentDateTimeUtc().addSecs(-60));

    runTask(service().deleteTemplate("b")).get();
    EXPECT_EQ(templates().keys(), QStringList{"a"});
    // Rows of another vault user are not this vault's templates.
    db().exec("INSERT INTO templates (id, user_id, data, updated_at) VALUES ('z', ?, '{}', NOW())",
              {*service().userId() + 1});
    EXPECT_EQ(templates().keys(), QStringList{"a"});
}

// Only reading treats the missing table as empty. The save at the end must fail, so it neither
// creates the table nor hides the error.
TEST_F(TemplateAndGuideStorage, DatabaseWithoutATemplatesTableHasNoTemplates) {
    db().exec("DROP TABLE templates");
    auto end = runTask(service().getTemplates());
    ASSERT_TRUE(end.ok()) << messageOf(end.error).toStdString();
    EXPECT_TRUE(end.value->isEmpty());
    // Any other failure still reaches the caller.
    EXPECT_FALSE(runTask(service().saveTemplate("a", "{}")).ok());
}

TEST_F(TemplateAndGuideStorage, SavingAGuideKeepsTheOneBeforeAsPrevious) {
    saveGuide("acc", "  Open /login, accept cookies.  ");
    GuideRow row = guideRow("acc");
    // The spaces around the text are trimmed before it is encrypted.
    EXPECT_EQ(row.guide, "Open /login, accept cookies.");
    EXPECT_EQ(row.previous, std::nullopt);
    EXPECT_EQ(row.updatedBy, "user");

    // Another writer (the agent module) changed it meanwhile; the app's save moves that text.
    db().exec("UPDATE login_guides SET updated_by = 'agent' WHERE account_id = 'acc'");
    saveGuide("acc", "Second version");
    row = guideRow("acc");
    EXPECT_EQ(row.guide, "Second version");
    // The previous text comes from the row as it stood, whoever wrote it last, and updated_by
    // returns to "user" with the app's save.
    EXPECT_EQ(row.previous, "Open /login, accept cookies.");
    EXPECT_EQ(row.updatedBy, "user");
    EXPECT_EQ(guide("acc"), "Second version");
    // No WHERE is needed, as the table holds a single row; the prefix shows that the column is not
    // plain text.
    EXPECT_TRUE(
        db().exec("SELECT guide FROM login_guides").value(0, 0).toString().startsWith("QB_EV1:"));
}

TEST_F(TemplateAndGuideStorage, BlankGuideIsStoredEmptyAndReadsAsNone) {
    saveGuide("acc", "First");
    saveGuide("acc", " \n\t ");
    const db::Result r = db().exec("SELECT guide FROM login_guides WHERE account_id = 'acc'");
    // Clearing a guide keeps the row and stores a plain empty string, neither NULL nor an
    // encrypted empty text.
    ASSERT_FALSE(r.value(0, 0).isNull());
    EXPECT_EQ(r.value(0, 0).toString(), "");
    // Clearing moves the old text to previous like any other save, so it is still in the row.
    EXPECT_EQ(guideRow("acc").previous, "First");
    EXPECT_EQ(guide("acc"), std::nullopt);
}

TEST_F(TemplateAndGuideStorage, GuideThatCannotBeOpenedReadsAsNone) {
    // The key has the right length, so encrypting works and the case fails on the wrong key alone.
    const SecretKey other = SecretKey::fromBytes(QByteArray(SecretKey::kSize, 'o'));
    const struct {
        const char* id;
        QVariant stored;
    } cases[] = {
        {"null", QVariant()},
        {"plaintext", "Sign in at /login"},
        {"other-key", *EncryptionService().encryptValue("Sign in", other)},
        {"garbled", "QB_EV1:not base64!"},
    };
    // All rows are inserted before the first read, so each read must also pick its own row by
    // account id.
    for (const auto& c : cases) {
        db().exec("INSERT INTO login_guides (account_id, user_id, guide, updated_at, updated_by) "
                  "VALUES (?, ?, ?, NOW(), 'agent')",
                  {c.id, *service().userId(), c.stored});
    }
    for (const auto& c : cases) {
        auto end = runTask(service().getLoginGuide(c.id));
        // An unreadable guide must end as a successful read without a value, not as an error.
        ASSERT_TRUE(end.ok()) << c.id << ": " << messageOf(end.error).toStdString();
        EXPECT_EQ(*end.value, std::nullopt) << c.id;
    }
    // An account that has no row at all gives the same answer as an unreadable one.
    EXPECT_EQ(guide("no-row"), std::nullopt);
}
