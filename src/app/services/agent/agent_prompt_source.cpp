/*
 * Relays the service's change signal and asks the service afresh on each call; the only state kept
 * between calls is the wrapper of the current request.
 */
#include "services/agent/agent_prompt_source.h"

#include "services/agent/agent_prompt_service.h"

namespace quillbox {

ServiceAgentPromptSource::ServiceAgentPromptSource(AgentPromptService& service, QObject* parent)
    : AgentPromptSource(parent), m_service(&service) {
    connect(&service, &AgentPromptService::changed, this, &AgentPromptSource::changed);
}

std::shared_ptr<AgentPromptRequest> ServiceAgentPromptSource::current() {
    const std::shared_ptr<AgentPrompt> prompt = m_service ? m_service->onScreen() : nullptr;
    if (!prompt) {
        // Dropping the wrapper here means that a prompt which leaves the screen and comes back
        // gets a new wrapper, not the earlier one.
        m_request.reset();
        return nullptr;
    }
    if (!m_request || m_request->sharedPrompt() != prompt)
        m_request = std::make_shared<AgentPromptRequest>(prompt);
    return m_request;
}

int ServiceAgentPromptSource::waiting() const {
    return m_service ? int(m_service->prompts().size()) : 0;
}

void ServiceAgentPromptSource::denyAll() {
    if (m_service)
        m_service->denyAll();
}

} // namespace quillbox
