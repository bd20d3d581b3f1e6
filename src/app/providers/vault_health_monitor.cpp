/*
 * Caches a health report under a hash of the day and of each entry's address and update time.
 * `report` compares that hash on each call and rebuilds only when it differs or newly read history
 * made the report stale. A differing hash also starts a background read of replaced passwords, so
 * a report may first use the previous history. When the read brings other passwords, `changed` is
 * emitted and the next `report` call includes them.
 */
#include "providers/vault_health_monitor.h"

#include "providers/vault_provider.h"
#include "utils/locked_memory.h"

#include <QCoroTask>
#include <QCryptographicHash>
#include <QSet>
#include <optional>

namespace quillbox {

VaultHealthMonitor::VaultHealthMonitor(VaultProvider& vault, const Clock& clock)
    : QObject(&vault), m_vault(vault), m_clock(clock) {
    setObjectName(QStringLiteral("vaultHealthMonitor"));
}

VaultHealthMonitor::~VaultHealthMonitor() {
    wipePast();
}

namespace {

// A list shared with another holder is only let go (its texts are theirs too).
void wipePasswords(QList<PastPassword>& past) {
    // Looping over a shared list would detach it first and wipe a fresh copy instead of the
    // original.
    if (past.isDetached())
        for (PastPassword& p : past)
            wipeText(p.password);
    past.clear();
}

// The replaced passwords of every entry; none when they cannot be read (the vault locked,
// the server gone).
QCoro::Task<std::optional<QList<PastPassword>>> readPastPasswords(QPointer<VaultProvider> vault) {
    // None means "unknown" and keeps the passwords read last, whereas an empty list replaces them.
    if (!vault)
        co_return std::nullopt;
    try {
        QList<PastPassword> past;
        for (const MySQLService::ReplacedSecret& h : co_await vault->readAllHistory())
            if (h.field == QStringLiteral("password") && !h.unreadable)
                past.append({h.accountId, h.value});
        co_return past;
    } catch (...) {
        co_return std::nullopt;
    }
}

} // namespace

void VaultHealthMonitor::wipePast() {
    wipePasswords(m_past);
}

void VaultHealthMonitor::readPast() {
    // One read runs at a time; three requests during it lead to a single further read.
    if (m_reading) {
        m_readAgain = true;
        return;
    }
    m_reading = true;
    m_readAgain = false;
    QCoro::connect(readPastPasswords(QPointer<VaultProvider>(&m_vault)), this,
                   [this](std::optional<QList<PastPassword>> past) {
                       m_reading = false;
                       // Signalling only a real difference lets listeners call `report` from
                       // `changed` without starting an endless round.
                       if (past && *past != m_past) {
                           wipePast();
                           m_past = std::move(*past);
                           m_stale = true;
                           emit changed();
                       } else if (past) {
                           wipePasswords(*past); // the same passwords, read once more
                       }
                       if (m_readAgain)
                           readPast();
                   });
}

// The clock counts only for the call that creates the monitor.
VaultHealthMonitor& VaultHealthMonitor::of(VaultProvider& vault, const Clock& clock) {
    if (auto* found = vault.findChild<VaultHealthMonitor*>(QStringLiteral("vaultHealthMonitor"),
                                                           Qt::FindDirectChildrenOnly))
        return *found;
    return *new VaultHealthMonitor(vault, clock);
}

const HealthReport& VaultHealthMonitor::report() {
    const QList<AccountRef> entries = m_vault.allAccounts();
    const QDate today = m_clock.now().date();
    // Entries are replaced on every edit; in-place changes move their update time.
    QCryptographicHash key(QCryptographicHash::Sha256);
    // With the day in the hash, unchanged entries are still checked anew after midnight.
    key.addData(QByteArray::number(today.toJulianDay()));
    for (const AccountRef& entry : entries) {
        const quintptr address = reinterpret_cast<quintptr>(entry.get());
        key.addData(QByteArrayView(reinterpret_cast<const char*>(&address), sizeof address));
        const qint64 updated = entry->updatedAt().toMSecsSinceEpoch();
        key.addData(QByteArrayView(reinterpret_cast<const char*>(&updated), sizeof updated));
    }
    const QByteArray now = key.result();
    if (now != m_pastFor) {
        // An edit may have put a password in the history.
        m_pastFor = now;
        readPast();
    }
    if (now != m_key || m_stale) {
        m_key = now;
        m_stale = false;
        m_report = VaultHealth::check(entries, today, m_past);
        QSet<QString> ids;
        for (const HealthFinding& f : m_report.findings)
            ids.insert(f.entryId);
        m_entries = int(ids.size());
    }
    return m_report;
}

int VaultHealthMonitor::entriesWithFindings() {
    // Brings the count up to date first.
    report();
    return m_entries;
}

} // namespace quillbox
