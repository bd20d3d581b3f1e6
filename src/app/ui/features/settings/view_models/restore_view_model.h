#pragma once

#include "services/vault_backup.h"
#include "utils/observable.h"

#include <QCoroTask>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <memory>
#include <optional>

namespace quillbox {

class VaultFiles;
class VaultProvider;

enum class RestoreStep { picking, reading, summary, restoring, done, failed, cancelled };

// The restore of the vault's own JSON backup, as the settings screen runs it: pick the file,
// compare it with the vault (what is new, identical, differing), then write it (new entries
// only, or the vault made to match the backup) in one transaction, with progress. A failure
// leaves the vault as it was and says why.
class RestoreViewModel : public Observable {
    Q_OBJECT
public:
    RestoreViewModel(VaultProvider& vault, VaultFiles& files, QObject* parent = nullptr);
    ~RestoreViewModel() override;

    RestoreStep step() const { return m_step; }
    // The comparison (step summary and after).
    const std::optional<RestorePlan>& plan() const { return m_plan; }
    // "3 new entries", "2 already in the vault and identical", "1 differing".
    QStringList summaryLines() const;
    // What "Replace" would do besides adding the new entries; empty when it does nothing more.
    QString replaceNote() const;
    // Items written so far and in all while restoring.
    int written() const { return m_written; }
    int total() const { return m_total; }
    QString progressText() const;
    // The outcome (done) or why nothing was changed (failed).
    const QString& resultTitle() const { return m_resultTitle; }
    const QString& resultMessage() const { return m_resultMessage; }
    bool replaced() const { return m_replace; }

    // Asks for the file, then reads and compares it; ends in summary, failed or cancelled.
    QCoro::Task<> start();
    // Writes the compared backup: the new entries (or, with `replace`, the whole backup).
    QCoro::Task<> restore(bool replace);

    void dispose();

private:
    void fail(const QString& title, const QString& message);
    void pollProgress();
    void notify();

    QPointer<VaultProvider> m_vault;
    VaultFiles& m_files;
    RestoreStep m_step = RestoreStep::picking;
    std::optional<RestorePlan> m_plan;
    bool m_replace = false;
    std::shared_ptr<std::atomic<int>> m_progress;
    QTimer m_poll;
    int m_written = 0;
    int m_total = 0;
    QString m_resultTitle;
    QString m_resultMessage;
    bool m_disposed = false;
};

} // namespace quillbox
