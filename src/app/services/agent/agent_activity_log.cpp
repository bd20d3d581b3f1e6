/*
 * Prompt signals become entries in an in-memory queue, and a coroutine hands a snapshot of that
 * queue to the writer. Each new entry starts a write attempt without waiting for it, and a flag
 * lets only one attempt run at a time. Entries leave the queue after a successful write or when
 * the cap pushes them out.
 */
#include "services/agent/agent_activity_log.h"

#include "models/errors.h"

#include <QLoggingCategory>
#include <QPointer>

namespace quillbox {

namespace {
Q_LOGGING_CATEGORY(lc, "AgentActivityLog")

// Lines kept while the vault stays locked; the oldest go first beyond this.
constexpr int kMaxPending = 500;
} // namespace

AgentActivityLog::AgentActivityLog(const Clock& clock, QObject* parent)
    : QObject(parent), m_clock(clock) {}

void AgentActivityLog::watch(const std::shared_ptr<AgentPrompt>& prompt) {
    if (!prompt || prompt->isPairing())
        return;
    // A raw pointer, since a shared one captured here would let the prompt's own connections keep
    // it alive.
    AgentPrompt* p = prompt.get();
    connect(p, &AgentPrompt::wrongPasswordReported, this,
            [this, p]() { add(*p, AgentAnswer::wrongPassword); });
    connect(p, &AgentPrompt::finished, this, [this, p]() {
        // Stays when an approve prompt finishes with no owner answer, or an unlock prompt with
        // neither flag below set.
        AgentAnswer answer = AgentAnswer::withdrawn;
        if (p->isApprove()) {
            if (p->ownerAnswer())
                answer = *p->ownerAnswer() ? AgentAnswer::approved : AgentAnswer::denied;
        } else if (p->closedByOwner()) {
            answer = AgentAnswer::denied;
        } else if (p->submittedUnanswered()) {
            answer = AgentAnswer::unlocked;
        }
        add(*p, answer);
        disconnect(p, nullptr, this, nullptr);
    });
}

void AgentActivityLog::add(const AgentPrompt& prompt, AgentAnswer answer) {
    AgentActivity line;
    line.at = m_clock.nowUtc();
    line.program = prompt.details().programPath;
    line.agent = prompt.details().agentName;
    line.entryId = prompt.details().accountId;
    line.entryName = prompt.details().accountName;
    line.kind = agentPromptKindId(prompt.kind());
    line.answer = answer;
    m_pending.append(line);
    // With 500 lines waiting, the 501st pushes out the first.
    while (m_pending.size() > kMaxPending)
        m_pending.removeFirst();
    emit recorded();
    QCoro::connect(flush(), this, []() {});
}

QCoro::Task<> AgentActivityLog::flush() {
    if (m_flushing || m_pending.isEmpty() || !m_writer)
        co_return;
    m_flushing = true;
    // The log may be destroyed while the write is suspended, so no member is touched after it
    // until this is checked.
    const QPointer<AgentActivityLog> self(this);
    const QList<AgentActivity> lines = m_pending;
    bool written = false;
    try {
        QCoro::Task<bool> writing = m_writer(lines);
        written = co_await std::move(writing);
    } catch (...) {
        qCWarning(lc).noquote() << QStringLiteral("Cannot write the agent activity (%1)")
                                       .arg(errorTypeName(std::current_exception()));
    }
    if (!self)
        co_return;
    m_flushing = false;
    if (written) {
        // Lines added while writing stay.
        m_pending.erase(m_pending.begin(),
                        m_pending.begin() + std::min(m_pending.size(), lines.size()));
        // Lines added mid-write had their own flush turned away by m_flushing, so they are picked
        // up here.
        if (!m_pending.isEmpty())
            co_await flush();
    }
}

} // namespace quillbox
