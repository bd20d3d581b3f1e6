#pragma once

#include "services/db/db.h"

#include <QString>
#include <memory>

namespace quillbox::test {

// Where the private test MariaDB listens (read from $QUILLBOX_TEST_MARIADB/mariadb.env).
struct TestServer {
    QString host;
    int plainPort = 0;
    int tlsPort = 0;
    QString user;
    QString password;
    bool available = false;

    static const TestServer& get();
};

// A new, empty database of this test's own, dropped again when the object dies.
class TestDatabase {
public:
    TestDatabase();
    ~TestDatabase();
    const QString& name() const { return m_name; }
    // A connection to it as the test user, on the plain instance.
    std::shared_ptr<db::Connection> connect() const;
    // Runs one statement (for setting up fixtures); fails the test on error.
    db::Result exec(const QString& sql, const QList<QVariant>& params = {}) const;

private:
    QString m_name;
};

} // namespace quillbox::test

// Skips the test when no test server is running (a plain unit-test run without CTest).
#define QUILLBOX_REQUIRE_SERVER()                                                                  \
    do {                                                                                           \
        if (!quillbox::test::TestServer::get().available)                                          \
            GTEST_SKIP() << "no test MariaDB (run through ctest)";                                 \
    } while (0)
