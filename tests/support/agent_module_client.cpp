/*
 * Drives the app's socket from a test by writing newline-terminated JSON and cutting the replies
 * back into lines. Requests and reports pass through send() to sendRaw(), while the readers and
 * waiters pass through collect(), which moves finished lines from m_buffer to m_lines. Lines stay
 * in m_lines for the life of the client, so reading them twice gives them twice. connectToApp()
 * has to come before the rest.
 */
#include "support/agent_module_client.h"

#include <QCoreApplication>

#include "support/run_task.h"

namespace quillbox::test {

bool AgentModuleClient::connectToApp(int ms) {
    m_socket.connectToServer(m_path);
    return m_socket.waitForConnected(ms);
}

void AgentModuleClient::send(const nlohmann::ordered_json& message) {
    // dump() without an indent gives one line and escapes newlines inside strings, so the added
    // "\n" is the only one.
    sendRaw(QByteArray::fromStdString(message.dump() + "\n"));
}

void AgentModuleClient::sendRaw(const QByteArray& bytes) {
    m_socket.write(bytes);
    m_socket.flush();
}

void AgentModuleClient::requestApprove(const QString& agent, const QString& account) {
    send({{"type", "approve"},
          {"protocol", 1},
          {"agent", agent.toStdString()},
          {"account", account.toStdString()}});
}

void AgentModuleClient::requestUnlock(const QString& agent, const QString& account) {
    send({{"type", "unlock"},
          {"protocol", 1},
          {"agent", agent.toStdString()},
          {"account", account.toStdString()}});
}

void AgentModuleClient::hello(int protocol) {
    send(
        {{"type", "hello"}, {"protocol", protocol}, {"module", "test-module"}, {"version", "0.1"}});
}

void AgentModuleClient::reportWrongPassword() {
    send({{"type", "wrongPassword"}});
}

void AgentModuleClient::collect() {
    // A read can end inside a line: after `{"a":1}\n{"b"` the first part goes to m_lines and
    // `{"b"` waits for the next call.
    m_buffer += m_socket.readAll();
    qsizetype end;
    while ((end = m_buffer.indexOf('\n')) >= 0) {
        m_lines.append(m_buffer.left(end));
        m_buffer.remove(0, end + 1);
    }
}

QList<QByteArray> AgentModuleClient::lines() {
    collect();
    return m_lines;
}

QList<nlohmann::ordered_json> AgentModuleClient::messages() {
    QList<nlohmann::ordered_json> parsed;
    // A line that is not valid JSON makes parse() throw out of this call.
    for (const auto& line : lines())
        parsed.append(nlohmann::ordered_json::parse(line.toStdString()));
    return parsed;
}

bool AgentModuleClient::waitForLines(qsizetype count, int ms) {
    // The count covers all lines since the start: with two already received, waiting for one more
    // takes 3.
    return waitUntil([&] { return lines().size() >= count; }, ms);
}

bool AgentModuleClient::waitForDisconnect(int ms) {
    return waitUntil(
        [&] {
            // Reading before the state check keeps lines that arrived ahead of the disconnect.
            collect();
            return m_socket.state() == QLocalSocket::UnconnectedState;
        },
        ms);
}

AgentProgram thisProgram() {
    return identifyAgentProgram(QCoreApplication::applicationPid());
}

std::unique_ptr<AgentPairings> pairedWithThisProgram() {
    auto pairings = std::make_unique<AgentPairings>(std::nullopt);
    pairings->pair(thisProgram());
    return pairings;
}

} // namespace quillbox::test
