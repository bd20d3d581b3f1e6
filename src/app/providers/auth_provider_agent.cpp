/*
 * Connects the session to the program-wide agent prompt service: policies go out to it, and its
 * module's outdated state comes back.
 */
#include "providers/auth_provider.h"
#include "services/agent/agent_prompt_service.h"

namespace quillbox {

void AuthProvider::policyChanged(const StoredPolicy& policy) {
    notePolicy(policy);
    AgentPromptService::instance().setPolicy(policy);
}

bool AuthProvider::agentModuleOutdated() const {
    return AgentPromptService::instance().moduleWatch().isOutdated();
}

} // namespace quillbox
