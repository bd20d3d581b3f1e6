#pragma once

#include "services/db/db.h"
#include "services/server_config.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

namespace quillbox::test {

// The three-node Galera cluster of the test run (scripts/galera.sh, started by CTest for the
// suites named Cluster*; read from $QUILLBOX_TEST_GALERA/galera.env). Nodes are numbered 1-3;
// node N listens on 127.0.0.N, all on one port. Its state is the run's: tests that use it run
// one at a time.
class GaleraCluster {
public:
    static constexpr int kNodes = 3;

    static const GaleraCluster& get();

    // Whether the cluster runs; else `unavailableReason()` says why (for GTEST_SKIP).
    bool available() const { return m_available; }
    const QString& unavailableReason() const { return m_reason; }

    const QStringList& hosts() const { return m_hosts; } // node order
    QString host(int node) const { return m_hosts.value(node - 1); }
    int port() const { return m_port; }
    const QString& user() const { return m_user; }
    const QString& password() const { return m_password; }
    // Node N's socket, where the system account running the tests (root) logs in as the
    // server's administrator without a password.
    QString socket(int node) const { return m_sockets.value(node - 1); }

    // Settings naming every node, in `order` (node numbers; all three from 1 when empty), as
    // the test user.
    ServerConfig config(const QString& database, const QList<int>& order = {}) const;
    // Settings naming node N alone.
    ServerConfig nodeConfig(int node, const QString& database) const;
    db::ConnectOptions connectOptions(int node, const QString& database = {}) const;
    // An open connection to node N as the test user; raises when it cannot connect.
    std::shared_ptr<db::Connection> connect(int node, const QString& database = {}) const;

    // Cuts node N off the others without stopping it (it leaves the primary component, its
    // ordinary queries fail with 1047) and returns once the other two go on as a cluster of
    // two; `rejoin` lets it back and returns once all three are synced. Bounded (about 6 s
    // each); false, with the script's output added to the test's failures, when the cluster
    // does not get there.
    bool isolate(int node) const;
    bool rejoin(int node) const;

private:
    bool runScript(const QString& command, int node) const;

    QString m_dir;
    QStringList m_hosts;
    int m_port = 0;
    QStringList m_sockets;
    QString m_user;
    QString m_password;
    bool m_available = false;
    QString m_reason;
};

// Node N cut off the cluster for the object's life (it rejoins when the object dies, also
// when the test fails part way).
class IsolatedNode {
public:
    explicit IsolatedNode(int node);
    ~IsolatedNode();
    IsolatedNode(const IsolatedNode&) = delete;
    IsolatedNode& operator=(const IsolatedNode&) = delete;
    // Whether the node was cut off.
    bool isolated() const { return m_isolated; }

private:
    int m_node;
    bool m_isolated;
};

// A new, empty database of this test's own on the cluster (created through node 1 and known
// to every node before the constructor returns), dropped again when the object dies.
class ClusterDatabase {
public:
    ClusterDatabase();
    ~ClusterDatabase();
    ClusterDatabase(const ClusterDatabase&) = delete;
    ClusterDatabase& operator=(const ClusterDatabase&) = delete;

    const QString& name() const { return m_name; }
    // Settings for this database: every node in `order` (see GaleraCluster::config) ...
    ServerConfig config(const QList<int>& order = {}) const;
    // ... or node N alone.
    ServerConfig nodeConfig(int node) const;
    std::shared_ptr<db::Connection> connect(int node) const;
    // Runs one statement on node N (for setting up fixtures); fails the test on error.
    db::Result exec(int node, const QString& sql, const QList<QVariant>& params = {}) const;

private:
    QString m_name;
    bool m_created = false;
};

} // namespace quillbox::test

// Skips the test when the run has no cluster (no galera-4 package, or not run through ctest).
#define QUILLBOX_REQUIRE_CLUSTER()                                                                 \
    do {                                                                                           \
        if (!quillbox::test::GaleraCluster::get().available())                                     \
            GTEST_SKIP()                                                                           \
                << "no Galera cluster: "                                                           \
                << quillbox::test::GaleraCluster::get().unavailableReason().toStdString();         \
    } while (0)
