/*
 * Connects the queue of agent prompts to the activity log in the database. A change of the queue
 * hands newly queued prompts to the log, the log stores its lines through the writer set here, and
 * the unlocked hook flushes it.
 */
#include "providers/agent_activity_hooks.h"

#include "models/errors.h"
#include "services/mysql_service.h"

#include <QPointer>
#include <QSet>

namespace quillbox {

void attachAgentActivityLog(SessionHooks& hooks, AgentPromptService& prompts,
                            MySQLService& database, const Clock& clock) {
    // The prompt service is the log's parent and deletes it, and agentActivityLogOf finds it again
    // by the object name.
    auto* log = new AgentActivityLog(clock, &prompts);
    log->setObjectName(QStringLiteral("agentActivityLog"));
    QPointer<MySQLService> db(&database);
    log->setWriter([db](QList<AgentActivity> lines) -> QCoro::Task<bool> {
        // Without a connection or a user no write is tried, and false reports that the lines were
        // not stored.
        if (!db || !db->isConnected() || !db->userId())
            co_return false;
        try {
            co_await db->addAgentActivity(std::move(lines));
        } catch (const StateError&) {
            co_return false; // locked meanwhile: the lines wait
        }
        co_return true;
    });
    // Every prompt that joins the queue is followed once.
    auto seen = std::make_shared<QSet<const AgentPrompt*>>();
    QObject::connect(&prompts, &AgentPromptService::changed, log, [log, &prompts, seen]() {
        // Replacing seen with the present queue forgets prompts that have left, so a later prompt
        // at a reused address is still followed.
        QSet<const AgentPrompt*> queued;
        for (const std::shared_ptr<AgentPrompt>& prompt : prompts.prompts()) {
            queued.insert(prompt.get());
            if (!seen->contains(prompt.get()))
                log->watch(prompt);
        }
        *seen = queued;
    });
    hooks.unlocked.add([log = QPointer<AgentActivityLog>(log)]() -> QCoro::Task<> {
        if (log)
            co_await log->flush();
    });
}

// Gives null when no log has been attached to these prompts.
AgentActivityLog* agentActivityLogOf(AgentPromptService& prompts) {
    return prompts.findChild<AgentActivityLog*>(QStringLiteral("agentActivityLog"),
                                                Qt::FindDirectChildrenOnly);
}

} // namespace quillbox
