#pragma once

#include "models/agent_activity.h"
#include "utils/observable.h"

#include <QCoroTask>
#include <QPointer>
#include <optional>

namespace quillbox {

class VaultProvider;

// The "Agent activity" screen's state: the log's lines, newest first, read from the vault's
// database when the screen opens and again on `reload`.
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

    QCoro::Task<> reload();
    void dispose() { m_disposed = true; }

    // "Claude asked to use GitHub" / "… asked for the master password".
    static QString titleOf(const AgentActivity& line);
    // "Approved · 14:02, 3 Mar · /usr/bin/agent-module"
    static QString subtitleOf(const AgentActivity& line);

private:
    QPointer<VaultProvider> m_vault;
    QList<AgentActivity> m_lines;
    bool m_loading = false;
    bool m_more = false;
    bool m_disposed = false;
    std::optional<QString> m_error;
};

} // namespace quillbox
