#pragma once

#include "services/vault_health.h"
#include "utils/clock.h"

#include <QObject>

namespace quillbox {

class VaultProvider;

// The health report of an open vault, made again only when an entry changed (or the day
// did): the sidebar, the settings row and the health screen all ask it on every change of the
// vault, so a search keystroke costs one pass over the entries' identities, not a new check.
// Passwords the entries had before count as reused too: the password history is read again
// whenever an entry changed, and `changed` tells when that changed the report.
// It lives as a child of its vault.
class VaultHealthMonitor : public QObject {
    Q_OBJECT
public:
    ~VaultHealthMonitor() override;

    // The vault's monitor, made on first use.
    static VaultHealthMonitor& of(VaultProvider& vault, const Clock& clock = Clock::system());

    const HealthReport& report();
    // How many entries the report names (an entry with several findings counts once).
    int entriesWithFindings();

signals:
    // The report changed without a change of the vault (the history was read).
    void changed();

private:
    VaultHealthMonitor(VaultProvider& vault, const Clock& clock);
    void readPast();
    void wipePast();

    VaultProvider& m_vault;
    const Clock& m_clock;
    QByteArray m_key;
    HealthReport m_report;
    int m_entries = 0;
    // The replaced passwords of the history as last read, and the entries' key they were
    // asked for at.
    QList<PastPassword> m_past;
    QByteArray m_pastFor;
    bool m_stale = false;
    bool m_reading = false;
    bool m_readAgain = false;
};

} // namespace quillbox
