#pragma once

#include "models/open_rule.h"
#include "providers/vault_index.h"
#include "utils/observable.h"

#include <QCoroTask>
#include <QPointer>
#include <QSet>
#include <optional>

namespace quillbox {

class VaultProvider;

// The folder-rule dialog's state for one folder: the chosen rule, the ticked
// entries of a never-ask rule, and which step shows (the rules or the entries).
class FolderRuleViewModel : public Observable {
    Q_OBJECT
public:
    enum class Step { rules, entries };

    // With `admit`, the dialog opens on the entries step with never ask chosen
    // and that entry ticked.
    FolderRuleViewModel(VaultProvider& vault, QString folder,
                        std::optional<QString> admit = std::nullopt, QObject* parent = nullptr);
    ~FolderRuleViewModel() override;

    const QString& folder() const { return m_folder; }
    std::optional<OpenRule> selected() const { return m_selected; }
    Step step() const { return m_step; }
    bool saving() const { return m_saving; }

    // The vault's entries in this folder, by lower-case name.
    QList<AccountRef> entries() const;
    // The folder's rule as stored.
    std::optional<OpenRule> stored() const;
    // The chosen rule differs from the stored one, or the admitted entries of a
    // never-ask rule differ.
    bool hasChanges() const;
    // The folder has a rule and no entry but door codes.
    bool emptyWithRule() const;
    // Ticked entries that may reach agents.
    int tickedCount() const;
    bool allTicked() const;
    bool isTicked(const QString& id) const { return m_ticked.contains(id); }
    // Entries that can be ticked (all but the app-only ones).
    int tickableCount() const;
    // "“{folder}”: never ask · {n} entries" or "“{folder}”: {rule in lower
    // case}".
    QString changeLabel() const;
    // The admitted ids a save of never ask would store.
    QStringList admittedIds() const;

    void select(std::optional<OpenRule> rule);
    void chooseEntries(bool entries);
    void tick(const QString& id, bool on);
    void tickAll(bool on);
    // Stores the chosen rule (and, for never ask, the admitted entries). Fails
    // like the vault's setFolderRule.
    QCoro::Task<> save();

    void dispose() { m_disposed = true; }
    bool isDisposed() const { return m_disposed; }

private:
    void notify();
    AccountRef entryOf(const QString& id) const;

    QPointer<VaultProvider> m_vault;
    QString m_folder;
    std::optional<OpenRule> m_selected;
    QSet<QString> m_ticked;
    Step m_step = Step::rules;
    bool m_saving = false;
    bool m_disposed = false;
};

} // namespace quillbox
