/*
 * Reads the agent log from the vault's database, keeps the part the screen shows, and words each
 * record as a title and a subtitle. reload() and restartChain() are coroutines that raise a busy
 * flag, notify, wait for the database, then store the result and notify again, so a listener sees
 * both the start and the end. A successful restartChain() goes on into reload(), which brings in
 * the new state of the chain.
 */
#include "ui/features/agent/view_models/agent_activity_view_model.h"

#include "models/errors.h"
#include "providers/vault_provider.h"

#include <QLocale>

namespace quillbox {

AgentActivityViewModel::AgentActivityViewModel(VaultProvider& vault, QObject* parent)
    : Observable(parent), m_vault(&vault) {}

QCoro::Task<> AgentActivityViewModel::reload() {
    if (!m_vault || m_loading)
        co_return;
    // Held in the coroutine's frame, so after the wait it tells whether this object still exists
    // before a member is touched.
    const QPointer<AgentActivityViewModel> self(this);
    m_loading = true;
    notifyListeners();
    std::optional<QString> error;
    AgentLog log;
    try {
        log = co_await m_vault->database().readAgentLog();
    } catch (...) {
        error = errorText(std::current_exception());
    }
    if (!self || m_disposed)
        co_return;
    m_loading = false;
    m_error = error;
    QList<AgentActivity>& lines = log.records;
    // 201 records set the flag and lose the last one; exactly 200 leave it false.
    m_more = lines.size() > shownLines;
    if (m_more)
        lines.resize(shownLines);
    // A failed read keeps the lines and breaks of the last good one beside the error.
    if (!error) {
        m_lines = std::move(lines);
        m_breaks = std::move(log.breaks);
    }
    notifyListeners();
}

QCoro::Task<> AgentActivityViewModel::restartChain() {
    if (!m_vault || m_restarting)
        co_return;
    const QPointer<AgentActivityViewModel> self(this);
    m_restarting = true;
    notifyListeners();
    std::optional<QString> error;
    try {
        co_await m_vault->database().restartAgentActivityChain();
    } catch (...) {
        error = errorText(std::current_exception());
    }
    if (!self || m_disposed)
        co_return;
    m_restarting = false;
    m_restartError = error;
    notifyListeners();
    if (!error)
        co_await reload();
}

QString AgentActivityViewModel::titleOf(const AgentActivity& line) {
    // Tested first, so neither the agent nor the entry is taken from a line that did not open.
    if (line.unreadable)
        return QStringLiteral("A line this desktop's key does not open");
    if (line.chainRestart)
        return QStringLiteral("You started a new chain of the log");
    const QString agent =
        line.agent.trimmed().isEmpty() ? QStringLiteral("An agent") : line.agent.trimmed();
    if (line.kind == QLatin1String("unlock"))
        return QStringLiteral("%1 asked for the master password").arg(agent);
    const QString entry =
        line.entryName.trimmed().isEmpty() ? QStringLiteral("an entry") : line.entryName.trimmed();
    return QStringLiteral("%1 asked to use %2").arg(agent, entry);
}

QString AgentActivityViewModel::subtitleOf(const AgentActivity& line) {
    const QString when =
        QLocale().toString(line.at.toLocalTime(), QStringLiteral("HH:mm, d MMM yyyy"));
    if (line.unreadable || line.chainRestart)
        return when;
    QStringList parts{agentAnswerLabel(line.answer), when};
    if (!line.program.isEmpty())
        parts << line.program;
    return parts.join(QStringLiteral(" · "));
}

} // namespace quillbox
