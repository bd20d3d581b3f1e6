#pragma once

#include "services/agent/agent_pairings.h"

#include <QByteArray>
#include <QList>
#include <QLocalSocket>
#include <QString>
#include <nlohmann/json.hpp>

namespace quillbox::test {

// Plays the agent module over the real socket: opens a connection to the app, sends JSON
// lines and collects the lines the app writes back.
class AgentModuleClient {
public:
    explicit AgentModuleClient(QString socketPath) : m_path(std::move(socketPath)) {}

    bool connectToApp(int ms = 2000);
    void send(const nlohmann::ordered_json& message);
    void sendRaw(const QByteArray& bytes);

    // The module's requests and reports.
    void requestApprove(const QString& agent = QStringLiteral("Claude"),
                        const QString& account = QStringLiteral("GitHub"));
    void requestUnlock(const QString& agent = QStringLiteral("Claude"),
                       const QString& account = QStringLiteral("GitHub"));
    void hello(int protocol);
    void reportWrongPassword();

    // Every line received so far, without its "\n".
    QList<QByteArray> lines();
    QList<nlohmann::ordered_json> messages();
    // Runs the event loop until `count` lines arrived.
    bool waitForLines(qsizetype count, int ms = 3000);
    // Runs the event loop until the app ended the connection.
    bool waitForDisconnect(int ms = 3000);
    bool isConnected() const { return m_socket.state() == QLocalSocket::ConnectedState; }
    void disconnect() { m_socket.disconnectFromServer(); }
    // Closes the socket at once, without telling the event loop.
    void abort() { m_socket.abort(); }

private:
    void collect();

    QString m_path;
    QLocalSocket m_socket;
    QByteArray m_buffer;
    QList<QByteArray> m_lines;
};

// This test program as the bridge sees it when it connects (executable path and hash).
AgentProgram thisProgram();
// Pairings in memory in which this test program is the paired agent module.
std::unique_ptr<AgentPairings> pairedWithThisProgram();

} // namespace quillbox::test
