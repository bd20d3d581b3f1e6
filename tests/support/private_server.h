#pragma once

#include "services/db/db.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace quillbox::test {

// A MariaDB instance of one test's own, for tests that stop, restart or kill the server (the
// shared test server must keep running for the others). It starts from the data folder the
// shared server was made from, listens on `address` (any 127.x.y.z) and `port` (0: a free
// one) and on a socket of its own, and lets the test server's user in. Every wait is bounded;
// the instance is stopped and its folder removed when the object dies.
class PrivateServer {
public:
    // `extraArgs` go to mariadbd as they are (say "--explicit-defaults-for-timestamp=OFF").
    explicit PrivateServer(QString address = QStringLiteral("127.0.0.1"), int port = 0,
                           QStringList extraArgs = {});
    ~PrivateServer();
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    // Whether the instance runs; a test that cannot start one fails with `problem()`.
    bool running() const { return m_pid > 0; }
    const QString& problem() const { return m_problem; }
    const QString& address() const { return m_address; }
    int port() const { return m_port; }

    // A port free on every one of the addresses: for two instances that share one port, as
    // hosts of one setting do.
    static int freePort(const QStringList& addresses);

    bool start();
    // SIGTERM (a clean shutdown), or SIGKILL when `kill` is set; waits until it is gone.
    void stop(bool kill = false);
    bool restart() {
        stop();
        return start();
    }

    // A connection as the test user, database chosen when given.
    std::shared_ptr<db::Connection> connect(const QString& database = {}) const;
    // Runs one statement as the test user; fails the test on error.
    db::Result exec(const QString& sql, const QList<QVariant>& params = {},
                    const QString& database = {}) const;

    // Runs statements as the server's administrator (for what the test user may not do, such
    // as granting rights); false when they fail.
    bool runAsRoot(const QString& sql) const;

private:
    QString m_address;
    int m_port;
    QStringList m_extraArgs;
    QTemporaryDir m_dir;
    qint64 m_pid = 0;
    QString m_problem;
};

} // namespace quillbox::test
