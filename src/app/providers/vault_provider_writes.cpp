/*
 * Carries out the vault's writes: adding, editing, moving, deleting, marking and importing
 * entries. The usual path is database first, then the held index, then listeners, so a failed
 * write leaves the held entries as they were; trackCopy is different and updates the index first.
 * Saves and moves run the beforeMove hook ahead of the write, and the tidy hook comes after
 * listeners were told. ensureAlive follows the database awaits because the vault may have gone
 * meanwhile.
 */
#include "providers/vault_provider.h"

#include "models/errors.h"

#include <QSet>
#include <QUuid>

namespace quillbox {

namespace {
QString newEntryId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces); // random, version 4
}

// An empty folder text is no folder.
std::optional<QString> folderOf(const std::optional<QString>& category) {
    // Makes none and empty text compare equal, so _installSaved does not take that difference for
    // a move.
    if (!category || category->isEmpty())
        return std::nullopt;
    return category;
}
} // namespace

QCoro::Task<Account> VaultProvider::addAccount(NewAccount f) {
    const WorkHolds::Hold work = m_database.workHolds().hold();
    const QPointer<VaultProvider> self(this);
    const QDateTime now = m_clock.now();
    const Account account({.id = newEntryId(),
                           .name = std::move(f.name),
                           .username = std::move(f.username),
                           .password = std::move(f.password),
                           .totpSecret = std::move(f.totpSecret),
                           .issuer = std::move(f.issuer),
                           .website = std::move(f.website),
                           .notes = std::move(f.notes),
                           .totpDigits = f.totpDigits,
                           .totpPeriod = f.totpPeriod,
                           .createdAt = now,
                           .updatedAt = now,
                           .category = std::move(f.category),
                           .doorCode = std::move(f.doorCode),
                           .meta = std::move(f.meta)},
                          m_clock);
    // Saved before it is appended, so an entry the database refused does not show up in the list.
    co_await m_database.saveAccount(account, true);
    ensureAlive(self);
    m_index.append(std::make_shared<Account>(account));
    notifyListeners();
    co_return Account(account);
}

// Merges edited with the row as stored now, using opened as the base. A row that is gone raises
// AccountDeletedException, whether it is missing at the first fetch or vanishes before the merged
// write.
QCoro::Task<Account> VaultProvider::saveEdits(Account edited, Account opened) {
    const WorkHolds::Hold work = m_database.workHolds().hold();
    const QPointer<VaultProvider> self(this);
    const std::optional<Account> stored = co_await fetchAccount(edited.id());
    ensureAlive(self);
    if (!stored)
        throw AccountDeletedException();
    if (stored->isUnreadable())
        throw StateError(
            QStringLiteral("This entry does not open with the vault key; it can only be deleted."));
    // The move check sees where the merge would put the entry; the merge itself is done again
    // over the row as it is when it is written (another desktop may save in between).
    const Account preview = Account::mergeEdits(edited, *stored, opened, m_clock);
    // A throw from this hook ends the save with nothing written.
    co_await m_hooks.beforeMove.run(*stored, preview.category());
    ensureAlive(self);
    std::optional<Account> merged = co_await m_database.saveMerged(edited, opened, m_clock);
    ensureAlive(self);
    if (!merged)
        throw AccountDeletedException();
    // Copied because merged is moved away on the next line.
    Account result = *merged;
    co_await _installSaved(std::move(*merged));
    co_return result;
}

QCoro::Task<> VaultProvider::_saveAccount(Account account, std::optional<Account> previous) {
    const WorkHolds::Hold work = m_database.workHolds().hold();
    const QPointer<VaultProvider> self(this);
    // Without a previous entry from the caller the stored row is used; if there is none either,
    // the move hook has nothing to compare and is skipped.
    if (!previous) {
        previous = co_await fetchAccount(account.id());
        ensureAlive(self);
    }
    if (previous) {
        co_await m_hooks.beforeMove.run(*previous, account.category());
        ensureAlive(self);
    }
    co_await m_database.saveAccount(account, false);
    ensureAlive(self);
    co_await _installSaved(std::move(account));
}

QCoro::Task<> VaultProvider::_installSaved(Account account) {
    bool folderChanged = false;
    const qsizetype at = m_index.indexOf(account.id());
    if (at >= 0) {
        // Compared before replaceAt overwrites the old folder. Going from Work to Home runs the
        // tidy hook, going from none to empty text does not.
        folderChanged = folderOf(m_index.entries()[at]->category()) != folderOf(account.category());
        m_index.replaceAt(at, std::make_shared<Account>(std::move(account)));
    }
    notifyListeners();
    if (folderChanged)
        co_await m_hooks.tidy.run();
}

QCoro::Task<> VaultProvider::updateAccount(Account account) {
    co_await _saveAccount(std::move(account), std::nullopt);
}

QCoro::Task<> VaultProvider::deleteAccount(QString id) {
    const WorkHolds::Hold work = m_database.workHolds().hold();
    const QPointer<VaultProvider> self(this);
    co_await m_database.deleteAccount(id);
    ensureAlive(self);
    m_index.removeAll(id);
    notifyListeners();
    co_await m_hooks.tidy.run();
}

QCoro::Task<> VaultProvider::toggleFavorite(QString id) {
    const QPointer<VaultProvider> self(this);
    const Held entry = m_index.find(id);
    if (!entry)
        co_return;
    // Fixed before the await, so database and held entry get the same value even if the held one
    // changes meanwhile.
    const bool value = !entry->isFavorite();
    co_await m_database.setFavorite(id, value);
    ensureAlive(self);
    m_index.update(id, [value](Account& held) { held.setFavorite(value); });
    notifyListeners();
}

QCoro::Task<> VaultProvider::setAccountIcon(QString id, std::optional<QString> icon) {
    const QPointer<VaultProvider> self(this);
    const Held entry = m_index.find(id);
    if (!entry)
        co_return;
    // One reading of the clock serves both the row and the held entry, so their times agree.
    const QDateTime time = m_clock.now();
    co_await m_database.setIcon(id, icon, time);
    ensureAlive(self);
    m_index.update(id, [&](Account& held) { held.setIcon(icon, time); });
    notifyListeners();
}

QCoro::Task<> VaultProvider::setAccountCategory(QString id, std::optional<QString> folder) {
    const QPointer<VaultProvider> self(this);
    const Held entry = m_index.find(id);
    if (!entry)
        co_return;
    const std::optional<Account> stored = co_await fetchAccount(id);
    ensureAlive(self);
    // The hook gets the stored row where there is one, since the held entry may be behind another
    // desktop's change.
    co_await m_hooks.beforeMove.run(stored ? *stored : *entry, folder);
    ensureAlive(self);
    const QDateTime time = m_clock.now();
    co_await m_database.setCategory(id, folder, time);
    ensureAlive(self);
    m_index.update(id, [&](Account& held) { held.setCategory(folder, time); });
    notifyListeners();
    co_await m_hooks.tidy.run();
}

QCoro::Task<> VaultProvider::trackCopy(QString id) {
    const QPointer<VaultProvider> self(this);
    const Held entry = m_index.find(id);
    if (!entry)
        co_return;
    const QDateTime time = m_clock.now();
    m_index.update(id, [&](Account& held) { held.setLastCopied(time); });
    // The cached results are dropped at once because listeners hear of the copy only after the
    // write, and a read during that wait needs the new time.
    m_filtered.reset();
    m_folders.reset();
    co_await m_database.setLastCopied(id, time);
    ensureAlive(self);
    notifyListeners();
}

QCoro::Task<bool> VaultProvider::confirmMasterPassword(QString password) {
    if (password.isEmpty())
        co_return false;
    const QPointer<VaultProvider> self(this);
    const bool right = co_await m_database.verifyPassword(std::move(password));
    ensureAlive(self);
    // The confirmation lasts confirmCoverMs from now; a wrong password leaves an earlier
    // confirmation as it was.
    if (right)
        m_confirmedUntil = m_clock.now().addMSecs(m_timings.confirmCoverMs);
    co_return right;
}

namespace {

// What makes two entries the same login for an import: website, user name and password; for
// an entry without a password its name and two-factor key too, and without a key its notes.
// None for an entry whose secrets did not open.
std::optional<QString> sameLoginKey(const Account& a) {
    // Without a key the entry is neither taken for a duplicate nor makes another one look like it.
    if (a.isUnreadable())
        return std::nullopt;
    QStringList parts{a.website().value_or(QString()), a.username().value_or(QString()),
                      a.password().value_or(QString())};
    // An empty password still counts as one and gives three parts; a missing one gives five with a
    // two-factor key and six without.
    if (!a.password()) {
        parts << a.name() << TOTPService::normalizeSecret(a.totpSecret().value_or(QString()));
        if (!a.totpSecret())
            parts << a.notes().value_or(QString());
    }
    // The separator keeps neighbouring parts apart, so ab and c differ from a and bc.
    return parts.join(QChar(0x1f));
}

} // namespace

// The key set starts from the held entries and grows with the saved rows, so a repeat within the
// same file is noted as a duplicate too.
QCoro::Task<ImportReport>
VaultProvider::_saveImported(QList<ImportedEntry> entries,
                             std::function<void(ImportProgress)> progress) {
    const QPointer<VaultProvider> self(this);
    ImportReport report;
    QSet<QString> held;
    held.reserve(m_index.size() + entries.size());
    for (const Held& entry : m_index.entries())
        if (const std::optional<QString> key = sameLoginKey(*entry))
            held.insert(*key);
    const qint64 total = entries.size();
    qint64 done = 0;
    // With 120 entries this reports at 50, 100 and 120.
    const auto tell = [&] {
        // Now and then, so a large import does not redraw its dialog for every entry.
        if (progress && (done % 50 == 0 || done == total))
            progress({ImportProgress::Stage::saving, done, total});
    };
    try {
        for (const ImportedEntry& parsed : entries) {
            ++done;
            const std::optional<QString> key = sameLoginKey(parsed.account);
            if (key && held.contains(*key)) {
                report.notes.append({ImportNote::Kind::duplicate, QString(), parsed.row});
                tell();
                continue;
            }
            // A new id is given here, so an id carried by the parsed entry cannot collide with a
            // stored one.
            const Account stored = parsed.account.copyWith({.id = newEntryId()}, m_clock);
            try {
                co_await m_database.saveAccount(stored, true);
            } catch (const FieldTooLongError& e) {
                // Refused before anything was written: the row is skipped, the rest go on.
                report.notes.append({ImportNote::Kind::skipped,
                                     QStringLiteral("%1 longer than %2").arg(e.field(), e.limit()),
                                     parsed.row});
                ensureAlive(self);
                tell();
                continue;
            }
            ensureAlive(self);
            m_index.append(std::make_shared<Account>(stored));
            if (key)
                held.insert(*key);
            ++report.added;
            tell();
        }
    } catch (...) {
        // Other errors, and a vault that has gone, end the loop but travel in the report, so the
        // count and notes of the rows handled so far are not lost.
        report.error = std::current_exception();
    }
    // Told once for the whole import, also after an error.
    if (self)
        notifyListeners();
    co_return report;
}

} // namespace quillbox
