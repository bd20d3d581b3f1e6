#pragma once

#include "services/agent/agent_prompt.h"
#include "utils/observable.h"

#include <QPointer>
#include <memory>

namespace quillbox {

class AgentPromptService;

// What the prompt screens listen to: a listenable with a current request. The screens never
// use the service itself.
class AgentPromptSource : public Observable {
    Q_OBJECT
public:
    using Observable::Observable;
    // The request of the first prompt in the queue that is not hidden, or none.
    virtual std::shared_ptr<AgentPromptRequest> current() = 0;
    // How many prompts wait, hidden ones included (0 when the source does not count them).
    virtual int waiting() const { return 0; }
    // Denies every waiting prompt.
    virtual void denyAll() {}
};

// The source backed by the service: its listeners hear every change of the service's queue,
// and its current request wraps the service's prompt on screen (the first that is not hidden,
// while the vault is open), in the same wrapper for as long as that prompt stays current.
class ServiceAgentPromptSource : public AgentPromptSource {
    Q_OBJECT
public:
    explicit ServiceAgentPromptSource(AgentPromptService& service, QObject* parent = nullptr);
    std::shared_ptr<AgentPromptRequest> current() override;
    int waiting() const override;
    void denyAll() override;

private:
    QPointer<AgentPromptService> m_service;
    std::shared_ptr<AgentPromptRequest> m_request;
};

} // namespace quillbox
