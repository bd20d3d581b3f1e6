#pragma once

#include "providers/session_hooks.h"
#include "services/agent/agent_activity_log.h"
#include "services/agent/agent_prompt_service.h"

namespace quillbox {

class MySQLService;

// Keeps the activity log of the program's agent prompts: every prompt the service queues is
// followed to its end, and its lines go to the session's database while the vault is open
// (they wait in memory while it is locked and are written at the next unlock). The log is a
// child of the prompt service; `agentActivityLogOf` finds it.
void attachAgentActivityLog(SessionHooks& hooks, AgentPromptService& prompts,
                            MySQLService& database, const Clock& clock = Clock::system());
AgentActivityLog* agentActivityLogOf(AgentPromptService& prompts);

} // namespace quillbox
