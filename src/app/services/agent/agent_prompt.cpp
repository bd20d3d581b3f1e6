/*
 * Carries one question to the owner and returns the answer, either as JSON lines over a channel
 * or, for pairing, through a callback. The ways to end a prompt meet in m_closed: once it is set,
 * nothing more is written and finished() is not emitted again. A failed write closes the prompt
 * from inside the send, so state that listeners of finished() may read is set before sending.
 */
#include "services/agent/agent_prompt.h"

#include "services/agent/agent_bridge.h"
#include "utils/locked_memory.h"

namespace quillbox {

QString agentPromptKindId(AgentPromptKind kind) {
    switch (kind) {
    case AgentPromptKind::unlock:
        return QStringLiteral("unlock");
    case AgentPromptKind::approve:
        return QStringLiteral("approve");
    case AgentPromptKind::pair:
        return QStringLiteral("pair");
    }
    // Reached only by a value outside the enumeration.
    return QStringLiteral("unlock");
}

std::optional<AgentPromptKind> agentPromptKindFromId(const QString& id) {
    if (id == QLatin1String("unlock"))
        return AgentPromptKind::unlock;
    if (id == QLatin1String("approve"))
        return AgentPromptKind::approve;
    // "pair" ends here too, so a module cannot request a pairing prompt by its id.
    return std::nullopt;
}

std::shared_ptr<AgentPrompt> AgentPrompt::create(AgentPromptKind kind, AgentPromptDetails details,
                                                 std::unique_ptr<AgentPromptChannel> channel) {
    // The custom deleter needs the pointer constructor, which std::make_shared does not offer.
    return std::shared_ptr<AgentPrompt>(
        new AgentPrompt(kind, std::move(details), std::move(channel)),
        [](AgentPrompt* prompt) { prompt->deleteLater(); });
}

std::shared_ptr<AgentPrompt> AgentPrompt::createPairing(AgentPromptDetails details,
                                                        std::function<void(bool)> decide) {
    // No channel is needed: answer() uses the callback for this kind, and close() skips a null
    // channel.
    auto prompt = create(AgentPromptKind::pair, std::move(details), nullptr);
    prompt->m_decide = std::move(decide);
    return prompt;
}

AgentPrompt::AgentPrompt(AgentPromptKind kind, AgentPromptDetails details,
                         std::unique_ptr<AgentPromptChannel> channel)
    : m_kind(kind), m_details(std::move(details)), m_channel(std::move(channel)) {}

void AgentPrompt::answer(bool approve) {
    if (m_closed)
        return;
    if (isPairing()) {
        // Closed first, so that what the decision sets off sees a finished prompt.
        auto decide = std::move(m_decide);
        // A moved-from std::function has an unspecified value, so it is cleared explicitly. The
        // local copy keeps the callback alive while listeners of finished() run.
        m_decide = nullptr;
        close();
        if (decide)
            decide(approve);
        return;
    }
    if (!isApprove())
        return;
    // Recorded before sending, because a failed write emits finished() within send().
    m_ownerAnswer = approve;
    nlohmann::ordered_json message;
    message["type"] = "answer";
    message["approve"] = approve;
    send(message);
    // Does nothing if the failed write has already closed the prompt.
    close();
}

void AgentPrompt::sendPassword(const QString& password, bool submit) {
    if (!isUnlock() || password.isEmpty())
        return;
    nlohmann::ordered_json message;
    message["pw"] = password.toStdString();
    message["submit"] = submit;
    // Holds until reportWrongPassword() clears it, so a prompt that closes in between still counts
    // as submitted.
    if (submit)
        m_submitted = true;
    QByteArray line = agent_bridge::encodeLine(message);
    // get_ref reaches the string inside the JSON value itself; get would return a copy and leave
    // the original unwiped.
    wipeString(message["pw"].get_ref<std::string&>());
    sendLine(line);
    // The channel has copied the line (a channel that keeps it shares it: it is left alone).
    wipeBytes(line);
}

void AgentPrompt::close() {
    if (m_closed)
        return;
    // Marked before the channel ends, so if ending it leads back to connectionEnded(), that call
    // returns early and finished() is emitted once.
    markClosed();
    if (m_channel)
        m_channel->end();
    emit finished();
}

void AgentPrompt::deny() {
    if (isApprove() || isPairing()) {
        answer(false);
    } else {
        // A prompt already closed some other way must not be recorded as closed by the owner.
        if (!m_closed)
            m_closedByOwner = true;
        close();
    }
}

void AgentPrompt::setHidden(bool hidden) {
    if (m_closed || m_hidden == hidden)
        return;
    m_hidden = hidden;
    notifyListeners();
}

void AgentPrompt::reportWrongPassword() {
    if (m_closed || !isUnlock())
        return;
    m_submitted = false;
    emit wrongPasswordReported();
}

void AgentPrompt::connectionEnded() {
    if (m_closed)
        return;
    // The connection is already gone, so unlike close() this does not end the channel.
    markClosed();
    emit finished();
}

void AgentPrompt::send(const nlohmann::ordered_json& message) {
    sendLine(agent_bridge::encodeLine(message));
}

void AgentPrompt::sendLine(const QByteArray& line) {
    if (m_closed)
        return;
    // A missing channel is treated like a failed write. close() sends nothing itself, so this
    // cannot recurse.
    if (!m_channel || !m_channel->write(line))
        close();
}

void AgentPrompt::markClosed() {
    m_closed = true;
}

} // namespace quillbox
