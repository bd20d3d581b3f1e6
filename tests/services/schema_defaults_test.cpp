// The schema on a server with explicit_defaults_for_timestamp off and MySQL 5.7's strict mode,
// where the server, not the table definitions, would decide what a TIMESTAMP column does.
#include "services/mysql_service.h"
#include "support/fake_server_config_store.h"
#include "support/private_server.h"
#include "support/run_task.h"
#include "support/test_database.h"

#include <QUuid>
#include <gtest/gtest.h>

using namespace quillbox;
using namespace quillbox::test;

namespace {

// A fixed moment in the past, so a creation time replaced by the current time cannot compare equal
// to it.
const QDateTime kCreated(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC);

// With the first option off, MySQL gives a table's first TIMESTAMP column that is NOT NULL and has
// no default both DEFAULT CURRENT_TIMESTAMP and ON UPDATE CURRENT_TIMESTAMP. The strict modes
// matter too: they refuse the zero date that further such columns would get.
const QStringList kOldServerArgs{
    QStringLiteral("--explicit-defaults-for-timestamp=OFF"),
    QStringLiteral("--sql-mode=ONLY_FULL_GROUP_BY,STRICT_TRANS_TABLES,NO_ZERO_IN_DATE,"
                   "NO_ZERO_DATE,ERROR_FOR_DIVISION_BY_ZERO,NO_AUTO_CREATE_USER,"
                   "NO_ENGINE_SUBSTITUTION")};

// One server of that kind for every test here; each test has a database of its own.
class SchemaDefaultsTest : public ::testing::Test {
protected:
    // Without the shared test server nothing is started and s_server stays null, which is why
    // SetUp asks for that server before it touches the pointer.
    static void SetUpTestSuite() {
        if (TestServer::get().available)
            s_server = new PrivateServer(QStringLiteral("127.0.0.1"), 0, kOldServerArgs);
    }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
    }

    void SetUp() override {
        QUILLBOX_REQUIRE_SERVER();
        ASSERT_TRUE(s_server->running()) << s_server->problem().toStdString();
        // Id128 gives 32 hex digits without braces or dashes; the first 16 make a 20-character
        // name that needs no escaping between the backticks.
        m_database = QStringLiteral("qbs_") + QUuid::createUuid().toString(QUuid::Id128).left(16);
        s_server->exec(QStringLiteral("CREATE DATABASE `%1`").arg(m_database));
        const TestServer& test = TestServer::get();
        // The service is built from these settings, so they are loaded first. m_settings is
        // declared before m_service, so the service is destroyed while its settings still exist.
        m_settings = std::make_unique<ServerSettings>(std::make_unique<MemoryServerConfigStore>(
            ServerConfig({s_server->address()}, s_server->port(), m_database, test.user,
                         test.password, false)));
        runTask(m_settings->load()).get();
        m_service = std::make_unique<MySQLService>(*m_settings);
        auto connected = runTask(m_service->connect(10000));
        ASSERT_TRUE(connected.ok()) << messageOf(connected.error).toStdString();
    }
    // GoogleTest calls this even when SetUp skipped or failed, so the service may not exist.
    void TearDown() override {
        if (m_service)
            runTask(m_service->close());
    }

    // The time columns that update themselves.
    QStringList selfUpdating() const {
        // EXTRA can hold other words around "on update", hence the pattern open at both ends.
        // Sorting by table and then column lets the tests compare the result with a fixed list.
        const db::Result rows = s_server->exec(
            QStringLiteral("SELECT TABLE_NAME, COLUMN_NAME FROM information_schema.COLUMNS WHERE "
                           "TABLE_SCHEMA = ? AND EXTRA LIKE '%on update%' ORDER BY 1, 2"),
            {m_database});
        QStringList names;
        for (qsizetype i = 0; i < rows.rows.size(); ++i)
            names << rows.value(i, 0).toString() + u'.' + rows.value(i, 1).toString();
        return names;
    }

    QDateTime createdAt(const QString& id) const {
        return s_server
            ->exec(QStringLiteral("SELECT createdAt FROM accounts WHERE id = ?"), {id}, m_database)
            .value(0, 0)
            .toDateTime();
    }

    // The user has to exist before unlock can succeed. A call that worked may still carry no key,
    // so the result and the optional inside it are checked separately.
    void openVault() {
        ASSERT_TRUE(runTask(m_service->createUser(QStringLiteral("pw"))).ok());
        auto key = runTask(m_service->unlock(QStringLiteral("pw")));
        ASSERT_TRUE(key.ok()) << messageOf(key.error).toStdString();
        ASSERT_TRUE(key.value->has_value());
    }

    static inline PrivateServer* s_server = nullptr;
    QString m_database;
    std::unique_ptr<ServerSettings> m_settings;
    std::unique_ptr<MySQLService> m_service;
};

} // namespace

TEST_F(SchemaDefaultsTest, NewTablesKeepCreationTimesThroughUpdates) {
    auto made = runTask(m_service->ensureSchema());
    ASSERT_TRUE(made.ok()) << messageOf(made.error).toStdString();
    EXPECT_EQ(selfUpdating(), QStringList());
    openVault();

    ASSERT_TRUE(
        runTask(
            m_service->saveAccount(
                Account({.id = "e", .name = "Site", .createdAt = kCreated, .updatedAt = kCreated}),
                true))
            .ok());
    // Changes the row without giving a creation time; a self-updating createdAt would become the
    // current time here.
    ASSERT_TRUE(runTask(m_service->setFavorite(QStringLiteral("e"), true)).ok());
    EXPECT_EQ(createdAt(QStringLiteral("e")), kCreated);
}

// Tables made by an earlier version on such a server: their creation times update themselves
// until the schema check repairs them; the stored times stay as they are.
TEST_F(SchemaDefaultsTest, SchemaCheckRepairsSelfUpdatingTimes) {
    {
        // The empty sql_mode set below holds for this session only, so the service's own
        // connection is not affected. Strict mode with NO_ZERO_DATE could refuse the stripped
        // statements.
        std::shared_ptr<db::Connection> old = s_server->connect(m_database);
        // Those versions left every default to the server (and ran in its loose mode).
        ASSERT_TRUE(runTask(old->execute(QStringLiteral("SET SESSION sql_mode = ''"))).ok());
        for (const SchemaTable& table : schemaTables()) {
            // Takes the defaults out of a copy of the present statement. TIMESTAMP NOT NULL
            // DEFAULT CURRENT_TIMESTAMP becomes TIMESTAMP NOT NULL, and the server then adds the
            // updating default itself if the column is the table's first of that kind.
            QString statement = table.createStatement;
            statement.replace(QStringLiteral("TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP"),
                              QStringLiteral("TIMESTAMP NOT NULL"));
            statement.replace(QStringLiteral("TIMESTAMP NULL DEFAULT NULL"),
                              QStringLiteral("TIMESTAMP NULL"));
            auto created = runTask(old->execute(statement));
            ASSERT_TRUE(created.ok()) << messageOf(created.error).toStdString();
        }
        old->close();
    }
    // Proves that the old state was really reproduced; if the replacements above matched nothing,
    // the repair below would pass with nothing to repair. No table appears twice, as the server
    // treats only its first such column this way.
    ASSERT_EQ(selfUpdating(),
              (QStringList{"accounts.createdAt", "agent_activity.at", "login_guides.updated_at",
                           "templates.updated_at", "trash.createdAt", "users.created_at",
                           "vault_policy.updated_at"}));
    auto repaired = runTask(m_service->ensureSchema());
    ASSERT_TRUE(repaired.ok()) << messageOf(repaired.error).toStdString();
    EXPECT_EQ(selfUpdating(), QStringList());

    openVault();
    ASSERT_TRUE(
        runTask(
            m_service->saveAccount(
                Account({.id = "e", .name = "Site", .createdAt = kCreated, .updatedAt = kCreated}),
                true))
            .ok());
    ASSERT_TRUE(runTask(m_service->setFavorite(QStringLiteral("e"), true)).ok());
    EXPECT_EQ(createdAt(QStringLiteral("e")), kCreated);

    // A second check finds nothing more to do.
    ASSERT_TRUE(runTask(m_service->ensureSchema()).ok());
    EXPECT_EQ(selfUpdating(), QStringList());
}
