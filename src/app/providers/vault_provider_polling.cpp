#include "providers/vault_provider.h"

#include "models/errors.h"
#include "utils/logging.h"

#include <QHash>
#include <QSet>

namespace quillbox {

namespace {
Q_LOGGING_CATEGORY(lc, "VaultProvider")

// The held entries after a re-read: an unchanged entry keeps its object (and its search
// texts), a readable one whose row does not open this time stays as it was, one that exists
// but could not be read is kept, one deleted elsewhere goes; new rows come after, in read order.
QList<AccountRef> mergeReread(const QList<AccountRef>& held,
                              QList<std::shared_ptr<Account>> fetched,
                              const QHash<QString, std::optional<QString>>& ids) {
    QHash<QString, qsizetype> fetchedAt;
    for (qsizetype i = 0; i < fetched.size(); ++i)
        fetchedAt.insert(fetched[i]->id(), i); // the later row wins, as in a map
    QList<AccountRef> next;
    next.reserve(fetched.size());
    QSet<QString> known;
    for (const AccountRef& entry : held) {
        known.insert(entry->id());
        const auto at = fetchedAt.constFind(entry->id());
        if (at != fetchedAt.constEnd()) {
            const std::shared_ptr<Account>& fresh = fetched[*at];
            const bool keep = *entry == *fresh || (fresh->isUnreadable() && !entry->isUnreadable());
            next.append(keep ? entry : AccountRef(fresh));
        } else if (ids.contains(entry->id())) {
            next.append(entry);
        }
    }
    for (const std::shared_ptr<Account>& fresh : fetched) {
        if (!known.contains(fresh->id())) {
            known.insert(fresh->id());
            next.append(fetched[fetchedAt.value(fresh->id())]);
        }
    }
    return next;
}
} // namespace

QCoro::Task<> VaultProvider::loadAccounts() {
    const QPointer<VaultProvider> self(this);
    std::exception_ptr failure;
    try {
        // The read brings the change mark of the very rows it read, so a change made after it
        // is noticed by the next poll; the mark is installed only once the entries are in. A
        // failed read leaves it unset, so the next poll reads the entries again instead of
        // trusting an empty list.
        MySQLService::AllAccounts read = co_await m_database.readAllAccounts();
        if (!self)
            co_return;
        m_index.setEntries(std::move(read.accounts));
        m_changeMark = std::move(read.mark);
        m_quickMark = read.quick;
        m_changeMarkAt = m_clock.now();
        m_loadError.reset();
        co_await m_hooks.afterLoad.run();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure && !m_changeMark)
        m_loadError = errorText(failure);
    m_loaded = true;
    notifyListeners();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<bool> VaultProvider::refreshIfChanged(ChangeCheck check) {
    if (m_refreshing || !m_loaded)
        co_return false;
    m_refreshing = true;
    const QPointer<VaultProvider> self(this);
    bool reread = false;
    try {
        const QDateTime now = m_clock.now();
        std::optional<MySQLService::QuickMark> quick;
        std::optional<MySQLService::ChangeMark> mark;
        try {
            quick = co_await m_database.getQuickMark();
            if (!self)
                co_return false;
            // The full mark is due after its period (or when the clock went back).
            const bool markDue = check == ChangeCheck::full || !m_changeMarkAt ||
                                 *m_changeMarkAt > now ||
                                 m_changeMarkAt->msecsTo(now) >= m_timings.changeMarkMs;
            // This session's own writes move the revision too, so an unmoved quick mark means
            // the full one would find what it found last.
            const bool quiet = m_changeMark && m_quickMark == quick;
            if (markDue || !quiet)
                mark = co_await m_database.getChangeMark();
        } catch (...) {
            // An unreadable mark (the server is away, say) is tried again at the next poll.
        }
        if (!self)
            co_return false;
        // The mark is taken at reads only, so this session's own writes since then can make the
        // server's state look unchanged (an entry added here and deleted elsewhere before the
        // next poll): a count that differs from what the vault holds re-reads too.
        const bool stale = mark && (!m_changeMark || m_changeMark->mark != mark->mark ||
                                    mark->count != m_index.size());
        if (stale) {
            {
                const QHash<QString, std::optional<QString>> ids =
                    co_await m_database.getCategories();
                // The vault may have gone (locked, or its window closed) during the read.
                if (!self)
                    co_return false;
                // A failing read raises here, so the new mark is not installed and the next
                // poll reads again.
                // The mark read before is installed, not the read's own: should this side ever
                // work out a mark the server writes differently, the next poll still agrees.
                QList<std::shared_ptr<Account>> fetched =
                    (co_await m_database.readAllAccounts()).accounts;
                if (!self)
                    co_return false;
                // The merged list is made, and every helper of the merge is gone, before anybody
                // is told: listeners drop the entries they held, and nothing here refers to them.
                m_index.setEntries(mergeReread(m_index.entries(), std::move(fetched), ids));
            }
            m_changeMark = mark;
            m_loadError.reset();
        }
        if (mark) {
            // The quick mark read before the full one: a change between the two moves it.
            m_quickMark = quick;
            m_changeMarkAt = now;
        }
        if (stale) {
            co_await m_hooks.afterReread.run();
            if (!self)
                co_return false;
            notifyListeners();
            reread = true;
        }
    } catch (...) {
        qCWarning(lc).noquote() << QStringLiteral("Cannot re-read the entries (%1)")
                                       .arg(errorTypeName(std::current_exception()));
    }
    if (self)
        m_refreshing = false;
    co_return reread;
}

QCoro::Task<std::optional<Account>> VaultProvider::fetchAccount(QString id) {
    co_return co_await m_database.getAccount(std::move(id));
}

QCoro::Task<> VaultProvider::reloadAccount(QString id) {
    const QPointer<VaultProvider> self(this);
    try {
        const std::optional<Account> stored = co_await m_database.getAccount(id);
        if (!self || !stored)
            co_return;
        const qsizetype at = m_index.indexOf(id);
        if (at < 0)
            co_return;
        m_index.replaceAt(at, std::make_shared<Account>(*stored));
        co_await m_hooks.afterReread.run();
        if (!self)
            co_return;
        notifyListeners();
    } catch (...) {
        qCWarning(lc).noquote() << QStringLiteral("Cannot re-read account %1 (%2)")
                                       .arg(id, errorTypeName(std::current_exception()));
    }
}

} // namespace quillbox
