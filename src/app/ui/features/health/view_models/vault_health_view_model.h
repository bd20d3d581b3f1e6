#pragma once

#include "services/vault_health.h"
#include "utils/clock.h"
#include "utils/observable.h"

#include <QPointer>

namespace quillbox {

class VaultProvider;

// The "Vault health" screen's state: the report of the open vault, grouped by kind, kept up
// to date with the vault.
class VaultHealthViewModel : public Observable {
    Q_OBJECT
public:
    struct Section {
        HealthKind kind;
        QString title;
        QList<HealthFinding> findings;
    };

    explicit VaultHealthViewModel(VaultProvider& vault, const Clock& clock = Clock::system(),
                                  QObject* parent = nullptr);

    const HealthReport& report() const { return m_report; }
    // The kinds that have findings, in report order.
    QList<Section> sections() const;
    // "Nothing to fix", or "{n} entries need a look" ("1 entry needs a look").
    QString summary() const;

    void dispose();

private:
    void refresh();

    QPointer<VaultProvider> m_vault;
    const Clock& m_clock;
    HealthReport m_report;
    int m_entries = 0;
    bool m_disposed = false;
};

} // namespace quillbox
