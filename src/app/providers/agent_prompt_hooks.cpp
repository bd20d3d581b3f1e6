/*
 * Connects the session's hooks to the one shared agent prompt service, which the actions fetch
 * through `instance()` when they run instead of capturing it when they are attached. The unlock
 * and password-change actions hold their own copies of `readPolicy`, so whatever the reader refers
 * to must live as long as the hooks do.
 */
#include "providers/agent_prompt_hooks.h"

namespace quillbox {

void attachAgentPromptService(SessionHooks& hooks, AgentPromptService::PolicyReader readPolicy) {
    hooks.programStart.add(
        []() -> QCoro::Task<> { co_await AgentPromptService::instance().start(); });
    hooks.sessionStart.add([]() -> QCoro::Task<> {
        AgentPromptService::instance();
        co_return;
    });
    hooks.unlocked.add([readPolicy]() -> QCoro::Task<> {
        co_await AgentPromptService::instance().sessionUnlocked(readPolicy);
    });
    hooks.passwordChanged.add([readPolicy]() -> QCoro::Task<> {
        co_await AgentPromptService::instance().sessionPasswordChanged(readPolicy);
    });
    hooks.locking.add([](bool manual) -> QCoro::Task<> {
        AgentPromptService::instance().sessionLocking(manual);
        co_return;
    });
    hooks.serverLeaving.add([]() -> QCoro::Task<> {
        AgentPromptService::instance().sessionServerLeaving();
        co_return;
    });
    hooks.resetting.add([]() -> QCoro::Task<> {
        AgentPromptService::instance().sessionResetting();
        co_return;
    });
}

} // namespace quillbox
