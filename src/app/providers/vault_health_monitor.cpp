/*
 * Keeps a vault's health report together with a SHA-256 fingerprint of the day and of each entry's
 * address and update time. `report` computes the fingerprint on each call and runs the check again
 * only when it differs from the stored one. `entriesWithFindings` calls `report` first, so its
 * count matches the current entries.
 */
#include "providers/vault_health_monitor.h"

#include "providers/vault_provider.h"

#include <QCryptographicHash>
#include <QSet>

namespace quillbox {

VaultHealthMonitor::VaultHealthMonitor(VaultProvider& vault, const Clock& clock)
    : QObject(&vault), m_vault(vault), m_clock(clock) {
    setObjectName(QStringLiteral("vaultHealthMonitor"));
}

// The clock matters only when the monitor is made; a later call with another clock gets the
// existing monitor with its first one.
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
    key.addData(QByteArray::number(today.toJulianDay()));
    for (const AccountRef& entry : entries) {
        const quintptr address = reinterpret_cast<quintptr>(entry.get());
        key.addData(QByteArrayView(reinterpret_cast<const char*>(&address), sizeof address));
        const qint64 updated = entry->updatedAt().toMSecsSinceEpoch();
        key.addData(QByteArrayView(reinterpret_cast<const char*>(&updated), sizeof updated));
    }
    const QByteArray now = key.result();
    // `m_key` starts empty and a SHA-256 result has 32 bytes, so the first call runs the check
    // even for an empty vault.
    if (now != m_key) {
        m_key = now;
        m_report = VaultHealth::check(entries, today);
        QSet<QString> ids;
        for (const HealthFinding& f : m_report.findings)
            ids.insert(f.entryId);
        m_entries = int(ids.size());
    }
    return m_report;
}

int VaultHealthMonitor::entriesWithFindings() {
    report();
    return m_entries;
}

} // namespace quillbox
