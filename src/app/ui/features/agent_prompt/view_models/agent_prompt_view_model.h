#pragma once

#include "services/agent/agent_prompt.h"
#include "utils/observable.h"

#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

namespace quillbox {

// The state behind one shown agent prompt: its texts, the owner's deny and typed password,
// and how often the agent module said the password was wrong. Widget-free; the prompt layer
// draws it and owns it.
class AgentPromptViewModel : public Observable {
    Q_OBJECT
public:
    // The current name of an entry by its id in the open vault, when the screen has the vault
    // state; an empty function when it has none.
    using AccountNames = std::function<std::optional<QString>(const QString& accountId)>;

    // How long a submitted password shows as being checked when the module does not answer.
    static constexpr int kCheckingMs = 10000;

    explicit AgentPromptViewModel(std::shared_ptr<AgentPromptRequest> request,
                                  AccountNames accountNames = {}, int checkingMs = kCheckingMs,
                                  QObject* parent = nullptr);
    ~AgentPromptViewModel() override;

    const AgentPromptRequest& request() const { return *m_request; }

    // "An agent. " followed by the request line; for a pairing question "Allow {program} to
    // act as your agent module?".
    QString title() const;
    // "Wants your approval", or for an unlock prompt a line naming the entry asked for; for a
    // pairing question, whether the program changed since it was allowed (else empty).
    QString requestLine() const;
    // Which program asks, from the kernel: "Program: {path} (pid {pid})".
    QString programLine() const;
    // The agent's name as the module gave it; may be empty.
    QString agentName() const;
    // The entry's name: the vault's own for the entry's id when known, else the module's.
    QString accountName() const;

    bool isApprove() const { return m_request->kind() == AgentPromptKind::approve; }
    bool isPairing() const { return m_request->kind() == AgentPromptKind::pair; }
    bool isUnlock() const { return m_request->kind() == AgentPromptKind::unlock; }
    bool isDone() const { return m_done; }
    bool isDisposed() const { return m_disposed; }
    // Goes up each time the agent module reports a wrong master password for this prompt.
    int wrongPasswordCount() const { return m_wrongPasswords; }
    // A password was submitted and the module has not answered yet.
    bool isChecking() const { return m_checking; }

    // Once: an approve prompt is answered with no, an unlock prompt is closed.
    void deny();
    // Once: an approve prompt or pairing question is answered with yes (which closes it).
    void approve();
    // The password field changed: sent (not submitted) when not empty.
    void passwordChanged(const QString& text);
    // The owner submitted the password.
    void submitPassword(const QString& text);
    void dispose();

private:
    void wrongPassword();
    void stopChecking();

    std::shared_ptr<AgentPromptRequest> m_request;
    AccountNames m_accountNames;
    QTimer m_timer;
    bool m_done = false;
    bool m_disposed = false;
    bool m_checking = false;
    int m_wrongPasswords = 0;
};

} // namespace quillbox
