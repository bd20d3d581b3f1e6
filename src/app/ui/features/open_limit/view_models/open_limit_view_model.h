#pragma once

#include "models/open_policy.h"
#include "utils/observable.h"

#include <QCoroTask>
#include <QPointer>
#include <optional>

namespace quillbox {

class AuthProvider;
class VaultProvider;

// One line of the folder-rules overview: a folder with entries or with a rule.
// Door-code entries are not counted.
struct FolderRuleInfo {
    QString name;
    int entries = 0;
    std::optional<OpenRule> rule;
    // Entries opened without asking (their effective rule is always).
    int admitted = 0;
    // Entries of a never-ask folder not admitted yet.
    int waiting = 0;

    // "Once a week", "Never ask · 2 of 3 entries", "Every time · no entries".
    QString label() const;
};

// The agent policy as the open-limit controls and the agent-rules group show
// it. It tells its listeners of every change of the vault or the session, until
// disposed.
class OpenLimitViewModel : public Observable {
    Q_OBJECT
public:
    OpenLimitViewModel(VaultProvider& vault, AuthProvider* auth, QObject* parent = nullptr);
    ~OpenLimitViewModel() override;

    OpenRule limit() const;
    // "Every time", "1 hour", "Until midnight", "1 week", "1 month".
    QString limitLabel() const;
    // "Open limit for AI agents: {limitLabel}"
    QString description() const;
    bool unreadable() const;
    bool moduleOutdated() const;
    // The stored rules can't be read, or the agent module is out of date while
    // the rules are not the standard ones.
    bool warns() const;
    bool keepsKey() const;
    QList<FolderRuleInfo> folders() const;
    // "Every folder follows the open limit", or up to three "{folder}: {rule}"
    // and "+{n}".
    QString folderSummary() const;

    // Reads the policy again.
    QCoro::Task<> refresh();

    void dispose();
    bool isDisposed() const { return m_disposed; }

private:
    const StoredPolicy& stored() const;

    QPointer<VaultProvider> m_vault;
    QPointer<AuthProvider> m_auth;
    bool m_disposed = false;
};

} // namespace quillbox
