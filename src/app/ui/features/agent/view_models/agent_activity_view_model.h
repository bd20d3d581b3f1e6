#pragma once

#include "models/agent_activity.h"
#include "utils/observable.h"

#include <QCoroTask>
#include <QPointer>
#include <optional>

namespace quillbox {

class VaultProvider;

// The "Agent activity" screen's state: the log's lines, newest first, read from the vault's
// database when the screen opens and again on `reload`, and where their chain is broken.
class AgentActivityViewModel : public Observable {
    Q_OBJECT
public:
    // The screen shows at most this many lines (the command line lists them all).
    static constexpr int shownLines = 200;

    explicit AgentActivityViewModel(VaultProvider& vault, QObject* parent = nullptr);

    bool loading() const { return m_loading; }
    const QList<AgentActivity>& lines() const { return m_lines; }
    bool moreThanShown() const { return m_more; }
    const std::optional<QString>& error() const { return m_error; }
    // Where the chain of the log is broken, oldest first; empty when it reads as whole.
    const QList<AgentLogBreak>& breaks() const { return m_breaks; }
    bool restarting() const { return m_restarting; }
    // Why the last start of a new chain failed, or none.
    const std::optional<QString>& restartError() const { return m_restartError; }

    QCoro::Task<> reload();
    // Starts a new chain (the owner read the warning), then reads the log again.
    QCoro::Task<> restartChain();
    void dispose() { m_disposed = true; }

    // "Claude asked to use GitHub" / "… asked for the master password".
    static QString titleOf(const AgentActivity& line);
    // "Approved · 14:02, 3 Mar · /usr/bin/agent-module"
    static QString subtitleOf(const AgentActivity& line);

private:
    QPointer<VaultProvider> m_vault;
    QList<AgentActivity> m_lines;
    QList<AgentLogBreak> m_breaks;
    bool m_loading = false;
    bool m_restarting = false;
    bool m_more = false;
    bool m_disposed = false;
    std::optional<QString> m_error;
    std::optional<QString> m_restartError;
};

} // namespace quillbox
