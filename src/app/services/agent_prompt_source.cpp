/*
 * Forwards the service's change signal and wraps its current prompt, reusing the wrapper while the
 * service returns the same prompt object.
 */
#include "services/agent_prompt_source.h"

#include "services/agent_prompt_service.h"

namespace quillbox {

ServiceAgentPromptSource::ServiceAgentPromptSource(AgentPromptService& service, QObject* parent)
    : AgentPromptSource(parent), m_service(&service) {
    connect(&service, &AgentPromptService::changed, this, &AgentPromptSource::changed);
}

std::shared_ptr<AgentPromptRequest> ServiceAgentPromptSource::current() {
    // The QPointer turns null once the service is destroyed, so from then on there is no request.
    const auto prompt = m_service ? m_service->current() : nullptr;
    if (!prompt) {
        m_request.reset();
        return nullptr;
    }
    if (!m_request || m_request->sharedPrompt() != prompt)
        m_request = std::make_shared<AgentPromptRequest>(prompt);
    return m_request;
}

} // namespace quillbox
