#pragma once

#include "models/agent_activity.h"
#include "services/agent/agent_prompt.h"
#include "utils/clock.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <functional>
#include <memory>

namespace quillbox {

// Turns the agent module's prompts into lines of the activity log: an approve prompt ends
// approved, denied or withdrawn; an unlock prompt unlocked (a submitted password the module
// did not call wrong before it closed), denied (the owner closed it) or withdrawn; every
// "wrong password" is a line of its own. Pairing questions are the app's own and are not
// logged. Nothing typed into a prompt is ever part of a line.
//
// Lines wait in memory until the vault is open (they are sealed with its key), then go to
// the database through the writer; a failed write keeps them for the next try.
class AgentActivityLog : public QObject {
    Q_OBJECT
public:
    // Writes the lines; false when they cannot go now (the vault is locked). May fail.
    using Writer = std::function<QCoro::Task<bool>(QList<AgentActivity>)>;

    explicit AgentActivityLog(const Clock& clock = Clock::system(), QObject* parent = nullptr);

    void setWriter(Writer writer) { m_writer = std::move(writer); }
    // Follows a prompt from now until it ends.
    void watch(const std::shared_ptr<AgentPrompt>& prompt);
    // The lines not written yet, oldest first.
    const QList<AgentActivity>& pending() const { return m_pending; }
    // Tries to write what waits (after each new line, and when the vault opens).
    QCoro::Task<> flush();

signals:
    // A line was added (written or not).
    void recorded();

private:
    void add(const AgentPrompt& prompt, AgentAnswer answer);

    const Clock& m_clock;
    Writer m_writer;
    QList<AgentActivity> m_pending;
    bool m_flushing = false;
};

} // namespace quillbox
