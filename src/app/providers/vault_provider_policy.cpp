// The agent rules of the open vault: reading them, changing the open limit and folder rules
// under the revision check, asking for the master password again whenever a change or a move
// gives agents more access, and dropping admissions that no longer hold.
#include "providers/vault_provider.h"

#include "models/errors.h"
#include "utils/logging.h"

namespace quillbox {

namespace {
Q_LOGGING_CATEGORY(lc, "VaultProvider")

constexpr int kAttempts = 2;

// An empty folder text is no folder.
std::optional<QString> folderOf(const std::optional<QString>& category) {
    // Absent and empty both become none, so in `_coverMove` a change from one to the other is no
    // move.
    if (!category || category->isEmpty())
        return std::nullopt;
    return category;
}

QStringList admittedOf(const OpenPolicy& policy, const QString& folder) {
    const std::optional<FolderRule> rule = policy.folderRule(folder);
    return rule ? rule->ids() : QStringList();
}

// The rule the folder's entries follow: its own, or the limit when it has none.
OpenRule ruleOrLimit(const OpenPolicy& policy, const QString& folder) {
    const std::optional<FolderRule> rule = policy.folderRule(folder);
    return rule ? rule->rule() : policy.limit();
}
} // namespace

// The delegated constructor has already attached the hook actions; they read the callback through
// `this` when they run, so storing it afterwards is enough.
VaultProvider::VaultProvider(MySQLService& database, PolicyChanged onPolicyChanged,
                             const Clock& clock, Timings timings, QObject* parent)
    : VaultProvider(database, clock, timings, parent) {
    m_onPolicyChanged = std::move(onPolicyChanged);
}

void VaultProvider::attachPolicyActions() {
    // After the templates (attached first) the rules are read.
    m_hooks.afterLoad.add([this]() { return reloadPolicy(); });
    m_hooks.beforeMove.add([this](Account stored, std::optional<QString> folder) {
        return _coverMove(std::move(stored), std::move(folder));
    });
    m_hooks.tidy.add([this]() { return _prunePolicy(); });
}

// Stores before it tells, so a callback that asks for `storedPolicy()` gets the new one. It leaves
// the listeners alone: each caller notifies them itself, once its own work is done.
void VaultProvider::setStoredPolicy(StoredPolicy policy) {
    m_storedPolicy = std::move(policy);
    if (m_onPolicyChanged)
        m_onPolicyChanged(m_storedPolicy);
}

// ---- reads ----

bool VaultProvider::loosenCovered() const {
    // The end itself is outside the cover: confirmed until 10:05:00, a change at 10:04:59 is
    // covered and one at 10:05:00 is not.
    return m_confirmedUntil && m_clock.now() < *m_confirmedUntil;
}

std::optional<OpenRule> VaultProvider::folderRule(const QString& folder) const {
    const std::optional<FolderRule> rule = m_storedPolicy.policy().folderRule(folder);
    if (!rule)
        return std::nullopt;
    return rule->rule();
}

QStringList VaultProvider::admittedIn(const QString& folder) const {
    return admittedOf(m_storedPolicy.policy(), folder);
}

QStringList VaultProvider::emptyRuleFolders() const {
    QList<std::optional<QString>> folders;
    folders.reserve(m_index.size());
    for (const Held& entry : m_index.entries())
        folders.append(entry->category());
    return m_storedPolicy.policy().emptyFolders(folders);
}

// ---- reading and changing ----

QCoro::Task<> VaultProvider::reloadPolicy() {
    // Taken before the first wait, since the vault can be destroyed while the database answers;
    // `this` must not be used until the pointer has been tested.
    const QPointer<VaultProvider> self(this);
    try {
        StoredPolicy stored = co_await m_database.getPolicy();
        if (!self)
            co_return;
        setStoredPolicy(std::move(stored));
        notifyListeners();
    } catch (...) {
        // A failed read gets here before `setStoredPolicy`, so the held rules stay. Only the error
        // type is logged, not its message.
        qCWarning(lc).noquote() << QStringLiteral("Cannot read the agent rules (%1)")
                                       .arg(errorTypeName(std::current_exception()));
    }
}

QCoro::Task<> VaultProvider::setOpenLimit(OpenRule limit) {
    if (!limit.allowedAsLimit())
        throw ArgumentError(QStringLiteral("limit"),
                            QStringLiteral("%1 cannot be the open limit").arg(limit.id()));
    // Both functions get the policy just read from the database, not the held one, and run again
    // on the newer policy after a conflict.
    co_await _changePolicy(
        [limit](const OpenPolicy& current) { return current.withLimit(limit); },
        [limit](const OpenPolicy& current) { return limit.isLooserThan(current.limit()); });
}

QCoro::Task<> VaultProvider::setFolderRule(QString folder, std::optional<OpenRule> rule,
                                           std::optional<QStringList> ids) {
    if (folder.isEmpty())
        throw ArgumentError(QStringLiteral("rule"), QStringLiteral("A folder rule needs a folder"));
    if (rule && !rule->allowedAsFolderRule())
        throw ArgumentError(QStringLiteral("rule"),
                            QStringLiteral("%1 cannot be a folder rule").arg(rule->id()));

    // Without `ids` the admitted entries come from `current`, so a second attempt keeps a list
    // that was changed elsewhere in the meantime.
    PolicyChange change = [folder, rule, ids](const OpenPolicy& current) {
        if (!rule)
            return current.withFolder(folder, std::nullopt);
        return current.withFolder(folder,
                                  FolderRule(*rule, ids ? *ids : admittedOf(current, folder)));
    };
    // Removing a rule can loosen too: the folder then follows the limit, so dropping a rule
    // stricter than the limit needs a cover.
    LooseningTest loosens = [folder, rule, ids](const OpenPolicy& current) {
        const OpenRule before = ruleOrLimit(current, folder);
        const OpenRule after = rule ? *rule : current.limit();
        if (after.isLooserThan(before))
            return true;
        // An always rule that stays always is not looser by rule, yet a new list may admit more
        // entries, so the two lists are compared as well.
        return rule == OpenRule::always && ids &&
               OpenPolicy::admitLoosens(admittedOf(current, folder), *ids);
    };
    co_await _changePolicy(std::move(change), std::move(loosens));
}

// The save names the revision that was read. If that was 7 and the rules were changed elsewhere
// meanwhile, saving against 7 conflicts, and the second attempt reads the newer policy and applies
// the same change to it.
QCoro::Task<> VaultProvider::_changePolicy(PolicyChange change, LooseningTest loosens) {
    const QPointer<VaultProvider> self(this);
    std::exception_ptr failure;
    try {
        for (int attempt = 1;; ++attempt) {
            const StoredPolicy stored = co_await m_database.getPolicy();
            ensureAlive(self);
            // Kept even if the change is refused further down, which is why the listeners are told
            // in every outcome.
            setStoredPolicy(stored);
            // Refers to this attempt's own copy; `m_storedPolicy` may be replaced by another
            // operation during the waits below.
            const OpenPolicy& current = stored.policy();
            OpenPolicy next = change(current);

            const EntryFolders folders = co_await m_database.getCategories();
            ensureAlive(self);
            // Besides the change's own test: nothing may end up opened more loosely unasked.
            if ((loosens(current) || next.raisesAnyOver(current, folders)) && !loosenCovered())
                throw MasterPasswordRequired();
            // Pruned only after the cover test, so that test judges the change as it was asked
            // for.
            next = next.pruned(folders);
            // An unreadable row is replaced by any choice, also one equal to what it reads as.
            if (next == current && stored.state() != PolicyState::unreadable)
                break;

            bool conflict = false;
            try {
                const qint64 rev = co_await m_database.savePolicy(next, stored.rev());
                ensureAlive(self);
                // The new revision is held with the policy; `_coverMove` compares against it to
                // see whether the rules moved on.
                setStoredPolicy(StoredPolicy(PolicyState::ok, next, rev));
            } catch (const PolicyConflictException&) {
                // With two attempts, the first conflict loops and the second passes on to the
                // caller. The retry repeats the cover test, so it can ask for the password
                // although the first attempt did not.
                if (attempt >= kAttempts)
                    throw;
                conflict = true;
            }
            if (!conflict)
                break;
            qCInfo(lc) << "The agent rules changed elsewhere; applying the change again";
        }
    } catch (...) {
        // Held back so that the listeners hear of the policy read above before the caller gets the
        // error.
        failure = std::current_exception();
    }
    if (self)
        notifyListeners();
    if (failure)
        std::rethrow_exception(failure);
}

// ---- moves and tidying ----

QCoro::Task<> VaultProvider::_coverMove(Account stored, std::optional<QString> folder) {
    if (stored.doorCode())
        co_return; // never given to agents
    const std::optional<QString> from = folderOf(stored.category());
    const std::optional<QString> to = folderOf(folder);
    // An unchanged folder ends here without a database read.
    if (from == to)
        co_return;

    const QPointer<VaultProvider> self(this);
    // Read fresh, because the held rules may be older than the stored ones and the move must be
    // judged by the latter.
    StoredPolicy read = co_await m_database.getPolicy();
    ensureAlive(self);
    // Must be worked out before `setStoredPolicy` replaces the held policy. It matters only for a
    // refusal, where no write follows to notify the listeners of the rules just read.
    const bool differs =
        read.rev() != m_storedPolicy.rev() || read.state() != m_storedPolicy.state();
    setStoredPolicy(std::move(read));

    // No wait follows, so this reference into the held policy stays valid for both lookups.
    const OpenPolicy& policy = m_storedPolicy.policy();
    // The same entry is looked up under one policy in both folders, so a difference comes from the
    // folder alone. A move to an equal or stricter rule passes without a cover.
    const OpenRule before = *policy.effectiveFor(from, stored.id());
    const OpenRule after = *policy.effectiveFor(to, stored.id());
    if (after.isLooserThan(before) && !loosenCovered()) {
        if (differs)
            notifyListeners();
        throw MasterPasswordRequired();
    }
}

QCoro::Task<> VaultProvider::_prunePolicy() {
    // Admissions belong to folder rules, so without such rules there is nothing to drop and the
    // database is not asked.
    if (m_storedPolicy.policy().folders().isEmpty())
        co_return;
    const QPointer<VaultProvider> self(this);
    try {
        for (int attempt = 1; attempt <= kAttempts; ++attempt) {
            const StoredPolicy stored = co_await m_database.getPolicy();
            if (!self)
                co_return;
            setStoredPolicy(stored);
            // Tidying never writes over a row that is not in the ok state; only a choice made
            // through `_changePolicy` replaces an unreadable one.
            if (stored.state() != PolicyState::ok)
                break;
            const EntryFolders folders = co_await m_database.getCategories();
            if (!self)
                co_return;
            // Compared before saving, so a tidy that drops nothing writes nothing and cannot cause
            // a conflict elsewhere.
            const OpenPolicy pruned = stored.policy().pruned(folders);
            if (pruned == stored.policy())
                break;

            bool conflict = false;
            try {
                const qint64 rev = co_await m_database.savePolicy(pruned, stored.rev());
                if (!self)
                    co_return;
                setStoredPolicy(StoredPolicy(PolicyState::ok, pruned, rev));
            } catch (const PolicyConflictException&) {
                conflict = true; // read again; after the last attempt the tidy ends quietly
            }
            if (!conflict)
                break;
        }
    } catch (...) {
        // Swallowed because the move or deletion that led here is already stored and must not
        // appear to have failed.
        qCWarning(lc).noquote() << QStringLiteral("Cannot tidy the agent rules (%1)")
                                       .arg(errorTypeName(std::current_exception()));
    }
    // Reached after a failure as well, since a policy read before it may already be held.
    if (self)
        notifyListeners();
}

} // namespace quillbox
