#pragma once

#include "services/mysql_service.h"
#include "support/test_database.h"

#include <QString>
#include <memory>

namespace quillbox::test {

// A database service unlocked on a test database, as an unlocked session hands it to the vault
// state: connected, schema made, and the vault opened with `password` (made first when the
// database has none). Two of them on one database are two desktops sharing one vault.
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
