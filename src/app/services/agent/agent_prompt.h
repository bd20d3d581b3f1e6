#pragma once

#include "utils/observable.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

namespace quillbox {

// What the agent module asks the owner for: the master password, or a yes or no. `pair` is
// the app's own question before a program not yet allowed may act as the agent module; no
// request of the module makes one, and its answer never goes on the wire.
enum class AgentPromptKind { unlock, approve, pair };

QString agentPromptKindId(AgentPromptKind kind);
// The kinds a module may request: "unlock" and "approve".
std::optional<AgentPromptKind> agentPromptKindFromId(const QString& id);

// The channel a prompt's answer goes back on: the connection its request came in on.
class AgentPromptChannel {
public:
    virtual ~AgentPromptChannel() = default;
    // Writes one line (a message and its "\n"); false when the write failed.
    virtual bool write(const QByteArray& line) = 0;
    // Ends the connection.
    virtual void end() = 0;
};

// What the request says about who asks for what, for the prompt card. Any of it may be
// empty; the names come from the agent module and are shown as its claims. The program's
// path and process id come from the kernel, not from the module.
struct AgentPromptDetails {
    QString agentName;
    QString accountName;
    QString accountId;
    QString programPath = {};
    qint64 programPid = 0;
    // Pairing prompts: the program's path was paired before, with other content.
    bool programChanged = false;
};

// One request of the agent module that waits for the owner. Lives from the request's arrival
// until it is answered, denied or closed; after that nothing is sent for it.
class AgentPrompt : public Observable {
    Q_OBJECT
public:
    // Prompts are shared between the queue and the screens; the last holder to let go
    // deletes the object from the event loop, never in the middle of one of its signals.
    static std::shared_ptr<AgentPrompt> create(AgentPromptKind kind, AgentPromptDetails details,
                                               std::unique_ptr<AgentPromptChannel> channel);
    // A pairing prompt: the owner's yes or no goes to `decide` (once), never to a connection.
    static std::shared_ptr<AgentPrompt> createPairing(AgentPromptDetails details,
                                                      std::function<void(bool)> decide);

    AgentPromptKind kind() const { return m_kind; }
    bool isApprove() const { return m_kind == AgentPromptKind::approve; }
    bool isUnlock() const { return m_kind == AgentPromptKind::unlock; }
    bool isPairing() const { return m_kind == AgentPromptKind::pair; }
    const AgentPromptDetails& details() const { return m_details; }
    bool hidden() const { return m_hidden; }
    bool closed() const { return m_closed; }
    // How the prompt ended so far, for the activity log: the owner's yes or no (approve
    // prompts), whether the owner closed it, and whether a password was submitted and not
    // reported wrong since (unlock prompts). Nothing of the password itself is kept.
    std::optional<bool> ownerAnswer() const { return m_ownerAnswer; }
    bool closedByOwner() const { return m_closedByOwner; }
    bool submittedUnanswered() const { return m_submitted; }

    // Approve prompts: sends the owner's answer, then closes. Pairing prompts: hands the
    // answer on, then closes.
    void answer(bool approve);
    // Unlock prompts only, and only a non-empty password: sends the typed password, marked
    // as submitted or not. The prompt stays open (the owner may have to type again).
    void sendPassword(const QString& password, bool submit);
    // Marks the prompt closed and ends the connection; nothing when already closed.
    void close();
    // The back action and the deny control: an approve or pairing prompt is answered with
    // no, an unlock prompt is closed.
    void deny();

    // From the transport.
    void setHidden(bool hidden);
    void reportWrongPassword();
    // The connection ended on its own (the module closed it, or it failed).
    void connectionEnded();

signals:
    // The agent module said the password sent last was not the master password.
    void wrongPasswordReported();
    // The prompt closed; emitted once.
    void finished();

private:
    AgentPrompt(AgentPromptKind kind, AgentPromptDetails details,
                std::unique_ptr<AgentPromptChannel> channel);
    void send(const nlohmann::ordered_json& message);
    void sendLine(const QByteArray& line);
    void markClosed();

    AgentPromptKind m_kind;
    AgentPromptDetails m_details;
    std::unique_ptr<AgentPromptChannel> m_channel;
    std::function<void(bool)> m_decide;
    bool m_hidden = false;
    bool m_closed = false;
    std::optional<bool> m_ownerAnswer;
    bool m_closedByOwner = false;
    bool m_submitted = false;
};

// The screens' handle on a prompt: forwards to its AgentPrompt.
class AgentPromptRequest {
public:
    explicit AgentPromptRequest(std::shared_ptr<AgentPrompt> prompt)
        : m_prompt(std::move(prompt)) {}

    AgentPrompt& prompt() const { return *m_prompt; }
    const std::shared_ptr<AgentPrompt>& sharedPrompt() const { return m_prompt; }
    AgentPromptKind kind() const { return m_prompt->kind(); }
    bool hidden() const { return m_prompt->hidden(); }
    bool closed() const { return m_prompt->closed(); }
    const AgentPromptDetails& details() const { return m_prompt->details(); }

    void answer(bool approve) const { m_prompt->answer(approve); }
    void sendPassword(const QString& password, bool submit) const {
        m_prompt->sendPassword(password, submit);
    }
    void close() const { m_prompt->close(); }
    void deny() const { m_prompt->deny(); }

private:
    std::shared_ptr<AgentPrompt> m_prompt;
};

} // namespace quillbox
