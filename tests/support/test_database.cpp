/*
 * Reads the shared MariaDB server's settings from a file and gives each TestDatabase object a
 * database of its own there. The constructor creates it and the destructor drops it, both through
 * adminConnection() without a database chosen; connect() uses the same function with the name
 * filled in. When the server is not available, creating and dropping are skipped.
 */
#include "support/test_database.h"

#include "support/run_task.h"

#include <QFile>
#include <QUuid>
#include <gtest/gtest.h>

namespace quillbox::test {

const TestServer& TestServer::get() {
    // Initialised once, on the first call, so later changes to the environment variable or the
    // file are not seen.
    static const TestServer server = [] {
        TestServer s;
        const QString dir = qEnvironmentVariable("QUILLBOX_TEST_MARIADB");
        QFile file(dir + QStringLiteral("/mariadb.env"));
        if (dir.isEmpty() || !file.open(QIODevice::ReadOnly))
            return s;
        for (const QByteArray& line : file.readAll().split('\n')) {
            // Only the first '=' separates: `QB_DB_USER=a=b` gives the value `a=b`. Lines without
            // one are skipped.
            const int eq = line.indexOf('=');
            if (eq < 0)
                continue;
            const QByteArray key = line.left(eq);
            const QString value = QString::fromUtf8(line.mid(eq + 1)).trimmed();
            if (key == "QB_DB_HOST")
                s.host = value;
            else if (key == "QB_DB_PLAIN_PORT")
                s.plainPort = value.toInt();
            else if (key == "QB_DB_TLS_PORT")
                s.tlsPort = value.toInt();
            else if (key == "QB_DB_USER")
                s.user = value;
            else if (key == "QB_DB_PASSWORD")
                s.password = value;
        }
        // toInt() gives 0 for text that is not a number, so a malformed plain port also makes the
        // server unavailable.
        s.available = s.plainPort > 0 && !s.user.isEmpty();
        return s;
    }();
    return server;
}

namespace {
std::shared_ptr<db::Connection> adminConnection(const QString& database) {
    const TestServer& s = TestServer::get();
    db::ConnectOptions options;
    options.host = s.host;
    options.port = s.plainPort;
    options.user = s.user;
    options.password = s.password;
    options.database = database;
    options.connectTimeoutSeconds = 10;
    auto connection = db::Connection::start(options);
    auto ready = connection->ready();
    ready.waitForFinished();
    ready.result().get();
    return connection;
}
} // namespace

// The name is `qbt_` plus the first 16 of the 32 hex digits of a UUID, 20 characters in all. Id128
// leaves out braces and hyphens.
TestDatabase::TestDatabase()
    : m_name(QStringLiteral("qbt_") + QUuid::createUuid().toString(QUuid::Id128).left(16)) {
    if (!TestServer::get().available)
        return;
    auto connection = adminConnection({});
    // get() rethrows a failed statement, so no object exists without its database once the server
    // is available.
    runTask(connection->execute(QStringLiteral("CREATE DATABASE `%1`").arg(m_name))).get();
}

TestDatabase::~TestDatabase() {
    if (!TestServer::get().available)
        return;
    // An exception leaving a destructor would end the program. A failed connection is caught here,
    // and a failed DROP stays in the TaskEnd that is discarded.
    try {
        auto connection = adminConnection({});
        runTask(connection->execute(QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(m_name)));
    } catch (...) {
    }
}

std::shared_ptr<db::Connection> TestDatabase::connect() const {
    return adminConnection(m_name);
}

db::Result TestDatabase::exec(const QString& sql, const QList<QVariant>& params) const {
    // Each call has a connection of its own, so temporary tables, session variables and open
    // transactions do not carry over to the next.
    auto connection = connect();
    auto end = runTask(connection->execute(sql, params));
    if (!end.ok())
        ADD_FAILURE() << "statement failed: " << messageOf(end.error).toStdString();
    return end.value.value_or(db::Result{});
}

} // namespace quillbox::test
