#pragma once

#include "providers/session_hooks.h"
#include "services/agent/agent_prompt_service.h"

namespace quillbox {

// Attaches the agent prompt service to the session's hooks:
//   program start    create the instance and run its start step (listen at the socket path)
//   session start    make sure the instance exists
//   unlocked         read the open limit ("each" when it cannot be read), remove the marker
//   password changed read the open limit again
//   locking          clear the session fields; leave the marker when the lock is manual
//   server leaving, resetting   clear the session fields
// `readPolicy` reads the stored policy of the open session (the session database's
// `getPolicy`).
void attachAgentPromptService(SessionHooks& hooks, AgentPromptService::PolicyReader readPolicy);

} // namespace quillbox
