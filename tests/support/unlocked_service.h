#pragma once

#include "services/mysql_service.h"
#include "support/test_database.h"

#include <QString>
#include <memory>

namespace quillbox::test {

// An unlocked MySQLService on a fresh database of the test's own: the schema made, the vault
// user created with `password` and the vault opened with it. Needs the test server (check
// with QUILLBOX_REQUIRE_SERVER() first); a failed step fails the test.
class UnlockedService {
public:
    explicit UnlockedService(QString password = QStringLiteral("correct horse battery"));
    ~UnlockedService();

    MySQLService& service() { return *m_service; }
    MySQLService* operator->() { return m_service.get(); }
    const TestDatabase& database() const { return m_database; }
    const QString& password() const { return m_password; }
    // The settings the service connects with (a second service on the same vault can share
    // them: another desktop).
    ServerSettings& settings() { return *m_settings; }

    // A second service on the same database, unlocked with the same password.
    std::unique_ptr<MySQLService> another();

private:
    QString m_password;
    TestDatabase m_database;
    std::unique_ptr<ServerSettings> m_settings;
    std::unique_ptr<MySQLService> m_service;
};

// A database service unlocked on a test database the test already has, as an unlocked session
// hands it to the vault state: connected, schema made, and the vault opened with `password`
// (made first when the database has none). Two of them on one database are two desktops
// sharing one vault. Raises when a step fails.
class UnlockedDatabase {
public:
    static inline const QString kPassword = QStringLiteral("correct horse battery");

    explicit UnlockedDatabase(const TestDatabase& database, const QString& password = kPassword,
                              Timings timings = {});
    ~UnlockedDatabase();

    MySQLService& service() { return *m_service; }
    ServerSettings& settings() { return *m_settings; }

private:
    std::unique_ptr<ServerSettings> m_settings;
    std::unique_ptr<MySQLService> m_service;
};

} // namespace quillbox::test
