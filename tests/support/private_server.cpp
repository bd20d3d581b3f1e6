/*
 * Copies a prepared data folder, starts mariadbd on the copy and controls it through signals and
 * client programs. The constructor goes straight on to start(), which waits for a ping to succeed,
 * reads the process id and creates the test user. m_pid ties the parts together: above 0 it means
 * running, and stop() needs it to reach the server. Failures on the way to a running server are
 * described in m_problem, while exec() reports its own to the test.
 */
#include "support/private_server.h"

#include "support/run_task.h"
#include "support/test_database.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

namespace quillbox::test {

namespace {

constexpr int kStartLimitMs = 30000;
constexpr int kStopLimitMs = 30000;

QStringList asRootUser() {
    // mariadbd refuses to run as root unless it is told so with --user.
    return ::geteuid() == 0 ? QStringList{QStringLiteral("--user=root")} : QStringList{};
}

// Runs a short client program to its end (bounded); true when it exited with 0.
bool runTool(const QString& program, const QStringList& args, const QByteArray& input = {}) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(args);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(5000))
        return false;
    if (!input.isEmpty())
        process.write(input);
    // Closing the channel marks the end of input; a client that reads statements from it, such as
    // `mariadb`, would otherwise keep waiting.
    process.closeWriteChannel();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(2000);
        return false;
    }
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Runs and is not a zombie.
bool alive(qint64 pid) {
    // The third field is the process state: `123 (mariadbd) S 1` splits into "123", "(mariadbd)",
    // "S", "1". This holds for program names without spaces. A process that is gone has no such
    // file, and a zombie shows "Z".
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> fields = stat.readAll().split(' ');
    return fields.size() > 2 && fields[2] != "Z";
}

} // namespace

// Members are initialised in the order of their declaration, so m_address is already set when
// freePort() is given it.
PrivateServer::PrivateServer(QString address, int port, QStringList extraArgs)
    : m_address(std::move(address)), m_port(port ? port : freePort({m_address})),
      m_extraArgs(std::move(extraArgs)), m_dir(QDir::tempPath() + QStringLiteral("/qb-db-XXXXXX")) {
    const QString templateDir =
        qEnvironmentVariable("QUILLBOX_TEST_MARIADB") + QStringLiteral("/template");
    // The `mysql` folder holds the system tables, so its presence tells an initialised data folder
    // from an empty one.
    if (!m_dir.isValid() || !QDir(templateDir).exists(QStringLiteral("mysql"))) {
        m_problem = QStringLiteral("no data folder to start from (%1)").arg(templateDir);
        return;
    }
    // `data` must not exist yet: cp then makes it the copy itself, whereas into an existing folder
    // it would put `data/template`.
    if (!runTool(QStringLiteral("cp"),
                 {QStringLiteral("-a"), templateDir, m_dir.filePath("data")})) {
        m_problem = QStringLiteral("cannot copy the data folder");
        return;
    }
    start();
}

PrivateServer::~PrivateServer() {
    // A clean shutdown would save nothing, as the data is deleted with m_dir. This body runs
    // before the members are destroyed, so the server is stopped before its folder is removed.
    stop(true);
}

int PrivateServer::freePort(const QStringList& addresses) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        QTcpServer first;
        if (!first.listen(QHostAddress(addresses.value(0)), 0))
            continue;
        const quint16 port = first.serverPort();
        bool everywhere = true;
        QList<std::shared_ptr<QTcpServer>> others;
        for (qsizetype i = 1; i < addresses.size() && everywhere; ++i) {
            auto other = std::make_shared<QTcpServer>();
            everywhere = other->listen(QHostAddress(addresses[i]), port);
            others.append(other);
        }
        if (everywhere)
            return port; // free again once the listeners go
    }
    return 0;
}

bool PrivateServer::start() {
    if (running())
        return true;
    const QString socket = m_dir.filePath(QStringLiteral("mysqld.sock"));
    const QString pidFile = m_dir.filePath(QStringLiteral("mariadbd.pid"));
    // A killed server leaves its pid file behind, and the old number would be taken for the new
    // server's below.
    QFile::remove(pidFile);
    // MariaDB programs accept --no-defaults only as the first argument; it keeps the machine's
    // option files out. m_extraArgs come last, so they win over the same options set here.
    QStringList args{QStringLiteral("--no-defaults")};
    args << asRootUser()
         << QStringLiteral("--datadir=%1").arg(m_dir.filePath(QStringLiteral("data")))
         << QStringLiteral("--socket=%1").arg(socket) << QStringLiteral("--port=%1").arg(m_port)
         << QStringLiteral("--bind-address=%1").arg(m_address)
         << QStringLiteral("--skip-name-resolve") << QStringLiteral("--pid-file=%1").arg(pidFile)
         << QStringLiteral("--log-error=%1").arg(m_dir.filePath(QStringLiteral("error.log")))
         << QStringLiteral("--innodb-buffer-pool-size=32M")
         << QStringLiteral("--innodb-flush-log-at-trx-commit=2") << QStringLiteral("--skip-log-bin")
         << QStringLiteral("--character-set-server=utf8mb4")
         << QStringLiteral("--collation-server=utf8mb4_unicode_ci") << m_extraArgs;
    QProcess process;
    process.setProgram(QStringLiteral("mariadbd"));
    process.setArguments(args);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // A detached server outlives the local QProcess object. Success here means only that the
    // program was launched, so the ping loop below finds out when it answers.
    if (!process.startDetached()) {
        m_problem = QStringLiteral("mariadbd does not start");
        return false;
    }
    const QStringList ping{QStringLiteral("--no-defaults"),
                           QStringLiteral("--socket=%1").arg(socket), QStringLiteral("-uroot"),
                           QStringLiteral("ping")};
    QElapsedTimer waited;
    waited.start();
    // The limit is checked after a failed ping, so the whole wait can exceed kStartLimitMs by the
    // length of one ping.
    while (!runTool(QStringLiteral("mariadb-admin"), ping)) {
        if (waited.elapsed() > kStartLimitMs) {
            m_problem =
                QStringLiteral("mariadbd did not answer; see %1/error.log").arg(m_dir.path());
            return false;
        }
        QThread::msleep(100);
    }
    QFile pid(pidFile);
    if (pid.open(QIODevice::ReadOnly))
        m_pid = pid.readAll().trimmed().toLongLong();
    const TestServer& server = TestServer::get();
    const QString user = QStringLiteral("'%1'@'%2'");
    QString sql;
    // MariaDB keeps '%' and 'localhost' as separate accounts, so both get the user. IF NOT EXISTS
    // lets the same statements pass after a restart, when the accounts are already in the data
    // folder.
    for (const QString& host : {QStringLiteral("%"), QStringLiteral("localhost")}) {
        sql += QStringLiteral("CREATE USER IF NOT EXISTS %1 IDENTIFIED BY '%2';\n")
                   .arg(user.arg(server.user, host), server.password);
        sql +=
            QStringLiteral("GRANT ALL PRIVILEGES ON *.* TO %1;\n").arg(user.arg(server.user, host));
    }
    if (!runAsRoot(sql)) {
        m_problem = QStringLiteral("cannot let the test user in");
        return false;
    }
    return m_pid > 0;
}

void PrivateServer::stop(bool kill) {
    // kill() with pid 0 would signal the whole process group of the test, so a server that is not
    // running must end here.
    if (m_pid <= 0)
        return;
    ::kill(pid_t(m_pid), kill ? SIGKILL : SIGTERM);
    QElapsedTimer waited;
    waited.start();
    // A detached server is not a child of this process and cannot be waited for directly, so its
    // state is polled every 50 ms.
    while (alive(m_pid) && waited.elapsed() < kStopLimitMs)
        QThread::msleep(50);
    if (alive(m_pid)) {
        ::kill(pid_t(m_pid), SIGKILL);
        QThread::msleep(500);
    }
    m_pid = 0;
}

bool PrivateServer::runAsRoot(const QString& sql) const {
    // Goes through the instance's own socket and gives no password, so the copied data folder has
    // to let root in that way.
    return runTool(
        QStringLiteral("mariadb"),
        {QStringLiteral("--no-defaults"),
         QStringLiteral("--socket=%1").arg(m_dir.filePath(QStringLiteral("mysqld.sock"))),
         QStringLiteral("-uroot")},
        sql.toUtf8());
}

std::shared_ptr<db::Connection> PrivateServer::connect(const QString& database) const {
    const TestServer& server = TestServer::get();
    db::ConnectOptions options;
    options.host = m_address;
    options.port = m_port;
    options.user = server.user;
    options.password = server.password;
    options.database = database;
    options.connectTimeoutSeconds = 10;
    auto connection = db::Connection::start(options);
    auto ready = connection->ready();
    ready.waitForFinished();
    ready.result().get();
    return connection;
}

db::Result PrivateServer::exec(const QString& sql, const QList<QVariant>& params,
                               const QString& database) const {
    std::shared_ptr<db::Connection> connection;
    try {
        connection = connect(database);
    } catch (...) {
        // Marks the test as failed without ending it; the caller goes on with an empty result, as
        // it does after a failed statement.
        ADD_FAILURE() << "cannot connect: " << messageOf(std::current_exception()).toStdString();
        return {};
    }
    auto end = runTask(connection->execute(sql, params));
    connection->close();
    if (!end.ok())
        ADD_FAILURE() << "statement failed: " << messageOf(end.error).toStdString();
    return end.value.value_or(db::Result{});
}

} // namespace quillbox::test
