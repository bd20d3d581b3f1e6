/*
 * Gives cluster tests access to a three-node Galera cluster that is already running. The node list
 * and login are read once from galera.env, and connection settings, open connections and script
 * calls are all built from that one constant object. What changes is the cluster itself: a shell
 * script cuts a node off or lets it back. Two scope guards build on this, one holding a node
 * outside the cluster and one owning a database, and each undoes its work in its destructor. Bad
 * node numbers, script errors and failed statements are recorded as test failures, while a failed
 * connect raises.
 */
#include "support/galera_cluster.h"

#include "support/run_task.h"

#include <QFile>
#include <QProcess>
#include <QUuid>
#include <gtest/gtest.h>

namespace quillbox::test {

namespace {

constexpr int kScriptLimitMs = 90000; // beyond the script's own 60-second waits

// Node numbers run from 1; anything else is a mistake in the test.
bool validNode(int node) {
    if (node >= 1 && node <= GaleraCluster::kNodes)
        return true;
    // ADD_FAILURE marks the test failed but does not leave it, so each caller still has to act on
    // the false result.
    ADD_FAILURE() << "no node " << node << " in the cluster";
    return false;
}

// Takes off one surrounding pair of double quotes, so "a b" with its quotes (5 characters) becomes
// the 3 from index 1. The size check keeps a lone quote from counting as both the opening and the
// closing one. Escapes inside the value stay as written.
QString unquoted(QString value) {
    if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
        value = value.mid(1, value.size() - 2);
    return value;
}

} // namespace

const GaleraCluster& GaleraCluster::get() {
    // The lambda runs on the first call only, and the language makes that safe across threads. Its
    // outcome is kept for the whole process, an unavailable cluster included, so later changes to
    // the variable or the file go unnoticed.
    static const GaleraCluster cluster = [] {
        GaleraCluster c;
        c.m_dir = qEnvironmentVariable("QUILLBOX_TEST_GALERA");
        if (c.m_dir.isEmpty()) {
            c.m_reason = QStringLiteral("run through ctest, which starts it for Cluster* tests");
            return c;
        }
        QFile file(c.m_dir + QStringLiteral("/galera.env"));
        if (!file.open(QIODevice::ReadOnly)) {
            c.m_reason =
                QStringLiteral("%1 is missing (did galera_start run?)").arg(file.fileName());
            return c;
        }
        bool unavailable = false;
        for (const QByteArray& line : file.readAll().split('\n')) {
            // The first equals sign separates key and value, so A=b=c gives the key A and the
            // value b=c. Lines without one, such as blank lines, are skipped.
            const int eq = line.indexOf('=');
            if (eq < 0)
                continue;
            const QByteArray key = line.left(eq);
            // Trimming comes before unquoting: a space or carriage return after the closing quote
            // would otherwise hide it. Spaces inside the quotes survive.
            const QString value = unquoted(QString::fromUtf8(line.mid(eq + 1)).trimmed());
            if (key == "QB_GALERA_HOSTS")
                c.m_hosts = value.split(u',', Qt::SkipEmptyParts);
            else if (key == "QB_GALERA_PORT")
                c.m_port = value.toInt();
            else if (key == "QB_GALERA_SOCKETS")
                c.m_sockets = value.split(u',', Qt::SkipEmptyParts);
            else if (key == "QB_GALERA_USER")
                c.m_user = value;
            else if (key == "QB_GALERA_PASSWORD")
                c.m_password = value;
            else if (key == "QB_GALERA_UNAVAILABLE")
                unavailable = value == QStringLiteral("1");
            else if (key == "QB_GALERA_REASON")
                c.m_reason = value;
        }
        // host() and socket() look nodes up by position, so both lists need exactly one entry per
        // node. A port that is not a number parses as 0 and fails here too. An empty password is
        // accepted.
        c.m_available = !unavailable && c.m_hosts.size() == kNodes &&
                        c.m_sockets.size() == kNodes && c.m_port > 0 && !c.m_user.isEmpty();
        if (!c.m_available && c.m_reason.isEmpty())
            c.m_reason = QStringLiteral("%1 is incomplete").arg(file.fileName());
        return c;
    }();
    return cluster;
}

// Keeps the hosts in the order asked for, so {3, 1} names node 3 first. A number outside 1 to 3
// fails the test and is left out, and a repeated number is repeated in the result.
ServerConfig GaleraCluster::config(const QString& database, const QList<int>& order) const {
    QStringList hosts;
    if (order.isEmpty())
        hosts = m_hosts;
    for (int node : order) {
        if (validNode(node))
            hosts.append(host(node));
    }
    return ServerConfig(hosts, m_port, database, m_user, m_password, false);
}

ServerConfig GaleraCluster::nodeConfig(int node, const QString& database) const {
    return config(database, {node});
}

db::ConnectOptions GaleraCluster::connectOptions(int node, const QString& database) const {
    db::ConnectOptions options;
    if (validNode(node))
        options.host = host(node);
    options.port = m_port;
    options.user = m_user;
    options.password = m_password;
    options.database = database;
    options.connectTimeoutSeconds = 10;
    return options;
}

// Blocks the calling thread until the connection attempt has ended. The final get() raises the
// error of a failed attempt, so a connection that is returned has been opened.
std::shared_ptr<db::Connection> GaleraCluster::connect(int node, const QString& database) const {
    auto connection = db::Connection::start(connectOptions(node, database));
    auto ready = connection->ready();
    ready.waitForFinished();
    ready.result().get();
    return connection;
}

bool GaleraCluster::isolate(int node) const {
    return runScript(QStringLiteral("isolate"), node);
}

bool GaleraCluster::rejoin(int node) const {
    return runScript(QStringLiteral("rejoin"), node);
}

// An unavailable cluster gives a plain false with no failure recorded, because it is tested before
// the node number.
bool GaleraCluster::runScript(const QString& command, int node) const {
    if (!m_available || !validNode(node))
        return false;
    QProcess process;
    // Error output joins standard output, so the single readAll below puts both into the failure
    // message.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral("bash"), {QStringLiteral(QUILLBOX_SCRIPTS_DIR "/galera.sh"),
                                           command, m_dir, QString::number(node)});
    // Blocks for at most 5 seconds to start and 90 to finish.
    bool done = process.waitForStarted(5000) && process.waitForFinished(kScriptLimitMs);
    if (!done) {
        process.kill();
        process.waitForFinished(2000);
    }
    // waitForFinished also succeeds when the process crashed, and the exit code means something
    // only after a normal exit, so all three are needed.
    done = done && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!done)
        ADD_FAILURE() << "galera.sh " << command.toStdString() << ' ' << node << " failed:\n"
                      << process.readAll().toStdString();
    return done;
}

IsolatedNode::IsolatedNode(int node)
    : m_node(node), m_isolated(GaleraCluster::get().isolate(node)) {}

IsolatedNode::~IsolatedNode() {
    // A node left outside would fail every later cluster test; rejoin whatever `isolate` got to.
    if (GaleraCluster::get().available())
        GaleraCluster::get().rejoin(m_node);
}

// The name is qbc_ plus 16 random hex digits, 20 characters in all, so tests do not collide and
// the name needs no escaping inside backquotes. Without a cluster the constructor returns early
// and the destructor has nothing to drop.
ClusterDatabase::ClusterDatabase()
    : m_name(QStringLiteral("qbc_") + QUuid::createUuid().toString(QUuid::Id128).left(16)) {
    const GaleraCluster& cluster = GaleraCluster::get();
    if (!cluster.available())
        return;
    auto first = cluster.connect(1);
    runTask(first->execute(QStringLiteral("CREATE DATABASE `%1`").arg(m_name))).get();
    first->close();
    m_created = true;
    // The other nodes apply the statement a moment later; a read that waits for everything
    // committed so far makes sure they have it.
    for (int node = 2; node <= GaleraCluster::kNodes; ++node) {
        auto other = cluster.connect(node);
        // The setting belongs to this session, so it must be made on the same connection as the
        // SELECT and before it.
        runTask(other->execute(QStringLiteral("SET SESSION wsrep_sync_wait=1"))).get();
        const db::Result known =
            runTask(other->execute(QStringLiteral("SELECT COUNT(*) FROM "
                                                  "information_schema.SCHEMATA "
                                                  "WHERE SCHEMA_NAME = ?"),
                                   {m_name}))
                .get();
        other->close();
        if (known.value(0, 0).toLongLong() != 1)
            ADD_FAILURE() << "node " << node << " does not know database " << m_name.toStdString();
    }
}

ClusterDatabase::~ClusterDatabase() {
    if (!m_created)
        return;
    // Through the first node that answers: a test may end with one of them cut off.
    for (int node = 1; node <= GaleraCluster::kNodes; ++node) {
        // An exception leaving a destructor would end the process, so a node that cannot be
        // reached only moves the loop on to the next one.
        try {
            auto connection = GaleraCluster::get().connect(node);
            const auto end = runTask(
                connection->execute(QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(m_name)));
            connection->close();
            // The outcome is tested rather than unwrapped: a node that connects but refuses the
            // statement, as one outside the primary component does, also leads to the next node.
            if (end.ok())
                return;
        } catch (...) {
        }
    }
}

ServerConfig ClusterDatabase::config(const QList<int>& order) const {
    return GaleraCluster::get().config(m_name, order);
}

ServerConfig ClusterDatabase::nodeConfig(int node) const {
    return GaleraCluster::get().nodeConfig(node, m_name);
}

std::shared_ptr<db::Connection> ClusterDatabase::connect(int node) const {
    return GaleraCluster::get().connect(node, m_name);
}

// Opens a connection for this statement alone, so session settings, temporary tables or an open
// transaction do not carry over to the next call. On any error the test is marked failed and an
// empty result comes back, so the caller goes on running.
db::Result ClusterDatabase::exec(int node, const QString& sql,
                                 const QList<QVariant>& params) const {
    std::shared_ptr<db::Connection> connection;
    try {
        connection = connect(node);
    } catch (...) {
        ADD_FAILURE() << "cannot connect to node " << node << ": "
                      << messageOf(std::current_exception()).toStdString();
        return {};
    }
    auto end = runTask(connection->execute(sql, params));
    connection->close();
    if (!end.ok())
        ADD_FAILURE() << "statement failed on node " << node << ": "
                      << messageOf(end.error).toStdString();
    return end.value.value_or(db::Result{});
}

} // namespace quillbox::test
