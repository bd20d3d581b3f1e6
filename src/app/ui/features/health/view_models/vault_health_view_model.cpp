/*
 * Caches the monitor's health report and entry count, and turns them into grouped sections and a
 * summary line. A change signal from the vault or the monitor leads to refresh(), which copies the
 * new state and then notifies listeners. After dispose() refresh() does nothing.
 */
#include "ui/features/health/view_models/vault_health_view_model.h"

#include "providers/vault_health_monitor.h"
#include "providers/vault_provider.h"

namespace quillbox {

VaultHealthViewModel::VaultHealthViewModel(VaultProvider& vault, const Clock& clock,
                                           QObject* parent)
    : Observable(parent), m_vault(&vault), m_clock(clock) {
    connect(&vault, &VaultProvider::changed, this, &VaultHealthViewModel::refresh);
    connect(&VaultHealthMonitor::of(vault, clock), &VaultHealthMonitor::changed, this,
            &VaultHealthViewModel::refresh);
    refresh();
}

void VaultHealthViewModel::refresh() {
    if (m_disposed || !m_vault)
        return;
    VaultHealthMonitor& monitor = VaultHealthMonitor::of(*m_vault, m_clock);
    const HealthReport& next = monitor.report();
    // Equal, non-empty findings end here without a notification. Two empty lists go on, so a
    // report with no findings still notifies.
    if (next.findings == m_report.findings && !m_report.findings.isEmpty())
        return;
    m_report = next;
    m_entries = monitor.entriesWithFindings();
    notifyListeners();
}

QList<VaultHealthViewModel::Section> VaultHealthViewModel::sections() const {
    QList<Section> list;
    for (const HealthFinding& f : m_report.findings) {
        // Only neighbours are merged, so the report must keep each kind together: weak, weak,
        // expired gives two sections, but weak, expired, weak would give three.
        if (list.isEmpty() || list.last().kind != f.kind)
            list.append({f.kind, healthKindTitle(f.kind), {}});
        list.last().findings.append(f);
    }
    return list;
}

QString VaultHealthViewModel::summary() const {
    if (m_entries == 0)
        return QStringLiteral("Nothing to fix");
    if (m_entries == 1)
        return QStringLiteral("1 entry needs a look");
    return QStringLiteral("%1 entries need a look").arg(m_entries);
}

void VaultHealthViewModel::dispose() {
    m_disposed = true;
    if (m_vault) {
        disconnect(m_vault, nullptr, this, nullptr);
        disconnect(&VaultHealthMonitor::of(*m_vault, m_clock), nullptr, this, nullptr);
    }
}

} // namespace quillbox
