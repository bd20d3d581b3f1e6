#pragma once

#include "models/open_rule.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace quillbox {

class Account;

// Every entry id of the vault with its folder text (none when the entry is in no folder), as
// read from the database.
using EntryFolders = QHash<QString, std::optional<QString>>;

// The rule of one folder. Only an always rule has ids: the entries of that folder that the
// owner admitted one by one. Any other rule keeps an empty set, whatever it was given.
class FolderRule {
public:
    explicit FolderRule(OpenRule rule, const QStringList& ids = {});

    OpenRule rule() const { return m_rule; }
    // The admitted ids in the order they were given, without repeats.
    const QStringList& ids() const { return m_ids; }
    bool admits(const QString& id) const { return m_idSet.contains(id); }

    // "day", or "always(3)" with the number of admitted ids.
    QString toString() const;
    size_t hashCode() const;

    friend bool operator==(const FolderRule& a, const FolderRule& b) {
        return a.m_rule == b.m_rule && a.m_idSet == b.m_idSet;
    }

private:
    OpenRule m_rule;
    QStringList m_ids;
    QSet<QString> m_idSet;
};

// The owner's rules for AI agents: the open limit of the whole vault and the rules of single
// folders. Immutable; every change makes a new policy.
class OpenPolicy {
public:
    // Folder name (the entry's folder text exactly as stored) to its rule, in insertion order.
    using Folders = QList<std::pair<QString, FolderRule>>;

    // A name given twice keeps its first place and its last rule.
    explicit OpenPolicy(OpenRule limit, const Folders& folders = {});

    // Limit day, no folder rules: the policy of a vault that has none stored yet.
    static const OpenPolicy& standard();
    // Limit each, no folder rules: what a stored policy that cannot be read falls back to.
    static const OpenPolicy& strictest();

    OpenRule limit() const { return m_limit; }
    const Folders& folders() const { return m_folders; }
    std::optional<FolderRule> folderRule(const QString& folder) const;

    // The rule under which agents may open the entry with this id in this folder; none when
    // the entry is refused to agents (app-only or a door code).
    std::optional<OpenRule> effectiveFor(const std::optional<QString>& folder, const QString& id,
                                         bool refused = false) const;
    // effectiveFor with the entry's folder and id, refused when the entry is app-only (a door
    // code always is).
    std::optional<OpenRule> effectiveOf(const Account& account) const;
    // True when the entry may reach agents, its folder has an always rule, and the rule has
    // not admitted it yet.
    bool waitsForAdmission(const std::optional<QString>& folder, const QString& id,
                           bool appOnly) const;
    bool waitsForAdmission(const Account& account) const;
    // The folders that have a rule but hold none of the given entry folders, sorted without
    // regard to case.
    QStringList emptyFolders(const QList<std::optional<QString>>& entryFolders) const;
    // True when the agent module keeps the vault key on its computer: a limit or folder rule of
    // week or month, or an always rule with at least one admitted entry.
    bool keepsKey() const;

    OpenPolicy withLimit(OpenRule limit) const;
    // Replaces the folder's rule (the folder then goes last) or, with none, removes it.
    OpenPolicy withFolder(const QString& folder, const std::optional<FolderRule>& rule) const;
    // Keeps in each always rule only the ids whose entries are still in that folder. Folder
    // rules themselves stay, also when their folder is empty now.
    OpenPolicy pruned(const EntryFolders& entryFolders) const;
    // True when some entry of the map is opened more loosely under this policy than under
    // `before`. App-only entries count too: their flag may be cleared later.
    bool raisesAnyOver(const OpenPolicy& before, const EntryFolders& entryFolders) const;

    // True when `after` admits an id that `before` does not.
    static bool admitLoosens(const QStringList& before, const QStringList& after);
    // The revision of a save at `now`: its whole UTC seconds, or previous + 1 when that is
    // larger, so revisions always increase.
    static qint64 nextRev(std::optional<qint64> previous, const QDateTime& now);

    // The compact policy document for a save under this revision by this vault user.
    QString encode(qint64 rev, qint64 userId) const;
    // Reads a policy document, checking it against the row it came from. Raises FormatError
    // "Policy: …" naming the first check that failed.
    static OpenPolicy parse(const QString& text, qint64 rev, qint64 userId);

    // "OpenPolicy(day, {Work: each, Bank: always(2)})"; for logs.
    QString toString() const;
    size_t hashCode() const;

    // Same limit and the same folder rules, in whatever order.
    friend bool operator==(const OpenPolicy& a, const OpenPolicy& b);

private:
    OpenRule m_limit;
    Folders m_folders;
    QHash<QString, qsizetype> m_index;
};

inline size_t qHash(const FolderRule& rule, size_t seed = 0) noexcept {
    return rule.hashCode() ^ seed;
}

inline size_t qHash(const OpenPolicy& policy, size_t seed = 0) noexcept {
    return policy.hashCode() ^ seed;
}

enum class PolicyState {
    absent,    // the vault has no policy row
    ok,        // the row was opened and read
    unreadable // a row exists but could not be opened or read
};

QString policyStateName(PolicyState state);

// The policy as read from or written to the vault_policy row, with the row's revision
// (none when there is no row). An unreadable row is held as the strictest policy with the
// row's revision, so that a later save can replace it under the revision check.
class StoredPolicy {
public:
    StoredPolicy() : StoredPolicy(PolicyState::absent, OpenPolicy::standard(), std::nullopt) {}
    StoredPolicy(PolicyState state, OpenPolicy policy, std::optional<qint64> rev)
        : m_state(state), m_policy(std::move(policy)), m_rev(rev) {}

    PolicyState state() const { return m_state; }
    const OpenPolicy& policy() const { return m_policy; }
    std::optional<qint64> rev() const { return m_rev; }

    QString toString() const;

    friend bool operator==(const StoredPolicy&, const StoredPolicy&) = default;

private:
    PolicyState m_state;
    OpenPolicy m_policy;
    std::optional<qint64> m_rev;
};

} // namespace quillbox
