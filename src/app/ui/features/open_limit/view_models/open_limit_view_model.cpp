/*
 * Turns the vault's stored policy into labels, warnings and folder lines for display. It keeps no
 * copy: the getters read the policy at call time, and signals from the vault, and with an auth
 * provider also from the session and the module watch, just tell listeners to read again.
 * folders() joins the entries with the policy, and folderSummary() shortens that list to one line.
 */
#include "ui/features/open_limit/view_models/open_limit_view_model.h"

#include "providers/auth_provider.h"
#include "providers/vault_provider.h"
#include "services/agent/agent_prompt_service.h"
#include "ui/features/open_limit/views/open_limit_text.h"

#include <QHash>
#include <algorithm>

namespace quillbox {

QString FolderRuleInfo::label() const {
    const QString ruleLabel = OpenLimitText::folderRule(rule);
    // Comes before the never-ask case, so an empty never-ask folder reads "no entries" instead of
    // "0 of 0 entries".
    if (entries == 0)
        return ruleLabel + QStringLiteral(" · no entries");
    if (!rule || *rule != OpenRule::always)
        return ruleLabel;
    // The total is not `entries`: one that is neither admitted nor waiting stays out. With 4
    // entries, 2 admitted and 1 waiting, the label ends in "2 of 3 entries".
    const int total = admitted + waiting;
    return QStringLiteral("%1 · %2 of %3 %4")
        .arg(ruleLabel)
        .arg(admitted)
        .arg(total)
        .arg(total == 1 ? QStringLiteral("entry") : QStringLiteral("entries"));
}

OpenLimitViewModel::OpenLimitViewModel(VaultProvider& vault, AuthProvider* auth, QObject* parent)
    : Observable(parent), m_vault(&vault), m_auth(auth) {
    connect(&vault, &VaultProvider::changed, this, &OpenLimitViewModel::notifyListeners);
    if (auth) {
        connect(auth, &AuthProvider::changed, this, &OpenLimitViewModel::notifyListeners);
        // A module that connects says its version: an old one warns at once.
        connect(&AgentPromptService::instance().moduleWatch(), &AgentModuleWatch::changed, this,
                &OpenLimitViewModel::notifyListeners);
    }
}

OpenLimitViewModel::~OpenLimitViewModel() {
    dispose();
}

// Runs once however often it is called, since the destructor calls it too. The pointers are
// checked because a provider may already be destroyed.
void OpenLimitViewModel::dispose() {
    if (m_disposed)
        return;
    m_disposed = true;
    if (m_vault)
        disconnect(m_vault, nullptr, this, nullptr);
    if (m_auth) {
        disconnect(m_auth, nullptr, this, nullptr);
        disconnect(&AgentPromptService::instance().moduleWatch(), nullptr, this, nullptr);
    }
}

const StoredPolicy& OpenLimitViewModel::stored() const {
    // Static, so the returned reference stays valid once the vault is gone, and the getters can
    // read a default policy without a null check.
    static const StoredPolicy none;
    return m_vault ? m_vault->storedPolicy() : none;
}

OpenRule OpenLimitViewModel::limit() const {
    return stored().policy().limit();
}

QString OpenLimitViewModel::limitLabel() const {
    return limit().limitLabel();
}

QString OpenLimitViewModel::description() const {
    return QStringLiteral("Open limit for AI agents: %1").arg(limitLabel());
}

bool OpenLimitViewModel::unreadable() const {
    return stored().state() == PolicyState::unreadable;
}

bool OpenLimitViewModel::moduleOutdated() const {
    return m_auth && m_auth->agentModuleOutdated();
}

bool OpenLimitViewModel::warns() const {
    return unreadable() || (moduleOutdated() && stored().policy() != OpenPolicy::standard());
}

bool OpenLimitViewModel::keepsKey() const {
    return stored().policy().keepsKey();
}

QList<FolderRuleInfo> OpenLimitViewModel::folders() const {
    if (!m_vault)
        return {};
    const OpenPolicy& policy = stored().policy();
    QHash<QString, FolderRuleInfo> byName;
    QList<std::optional<QString>> entryFolders;
    for (const AccountRef& entry : m_vault->allAccounts()) {
        if (entry->doorCode() || !entry->category() || entry->category()->isEmpty())
            continue;
        const QString& folder = *entry->category();
        entryFolders.append(folder);
        FolderRuleInfo& info = byName[folder];
        info.name = folder;
        ++info.entries;
        if (policy.effectiveOf(*entry) == OpenRule::always)
            ++info.admitted;
        if (policy.waitsForAdmission(*entry))
            ++info.waiting;
    }
    // These folders have a rule line but no counted entries; operator[] adds them with all counts
    // at zero.
    for (const QString& empty : policy.emptyFolders(entryFolders))
        byName[empty].name = empty;
    QList<FolderRuleInfo> lines = byName.values();
    for (FolderRuleInfo& line : lines)
        if (const std::optional<FolderRule> rule = policy.folderRule(line.name))
            line.rule = rule->rule();
    // Hash order is arbitrary, so the lines are sorted without regard to case. The exact name
    // breaks ties: "Work" comes before "work" on each call.
    std::sort(lines.begin(), lines.end(), [](const FolderRuleInfo& a, const FolderRuleInfo& b) {
        const QString la = a.name.toLower();
        const QString lb = b.name.toLower();
        return la != lb ? la < lb : a.name < b.name;
    });
    return lines;
}

QString OpenLimitViewModel::folderSummary() const {
    QStringList parts;
    int others = 0;
    for (const FolderRuleInfo& line : folders()) {
        if (!line.rule)
            continue;
        // Three folders are named and later ones only counted: five folders with rules give three
        // parts and "+2". Folders without a rule are not in the count.
        if (parts.size() == 3) {
            ++others;
            continue;
        }
        QString part =
            QStringLiteral("%1: %2").arg(line.name, OpenLimitText::folderRule(line.rule).toLower());
        if (line.entries == 0)
            part += QStringLiteral(" (empty)");
        parts.append(part);
    }
    if (parts.isEmpty())
        return QStringLiteral("Every folder follows the open limit");
    if (others > 0)
        parts.append(QStringLiteral("+%1").arg(others));
    return parts.join(QStringLiteral(" · "));
}

QCoro::Task<> OpenLimitViewModel::refresh() {
    if (m_vault)
        co_await m_vault->reloadPolicy();
}

} // namespace quillbox
