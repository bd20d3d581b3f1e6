#pragma once

#include "models/account.h"
#include "utils/observable.h"

#include <QCoroTask>
#include <QPointer>
#include <optional>

namespace quillbox {

class VaultProvider;

// The backup-codes editor of one entry. Edits stay in memory until `save`, which writes them
// in one go through the vault's three-way merge. An entry without codes opens with codes on
// and an empty list.
class BackupCodesViewModel : public Observable {
    Q_OBJECT
public:
    static inline const QString kNoNewCodes = QStringLiteral("No new codes found");

    BackupCodesViewModel(VaultProvider& vault, QString id, QObject* parent = nullptr);
    ~BackupCodesViewModel() override;

    const QString& id() const { return m_id; }
    // The entry as opened or last saved; none when it did not exist at opening.
    const std::optional<Account>& opened() const { return m_opened; }
    // The codes being edited; none while backup codes are off.
    const std::optional<RecoveryCodes>& codes() const { return m_codes; }
    bool saving() const { return m_saving; }
    const std::optional<QString>& pasteNote() const { return m_pasteNote; }
    const std::optional<QString>& error() const { return m_error; }
    // Whether saving would change the entry: codes added, removed, marked or turned off, or
    // text left in the paste field.
    bool hasChanges() const;

    // The paste field's text (the view keeps it in step).
    const QString& paste() const { return m_paste; }
    void setPaste(const QString& text) { m_paste = text; }

    // Adds the codes of the paste text (clearing it); the number added.
    int addPasted();
    void remove(const QString& code);
    void toggleUsed(const QString& code);
    void turnOn();
    void turnOff();
    // Adds what is still in the paste field, then saves; true on success.
    QCoro::Task<bool> save();

    void dispose();

private:
    void notify();
    RecoveryCodes emptySet() const;

    QPointer<VaultProvider> m_vault;
    QString m_id;
    std::optional<Account> m_opened;
    std::optional<RecoveryCodes> m_codes;
    QString m_paste;
    std::optional<QString> m_pasteNote;
    std::optional<QString> m_error;
    bool m_saving = false;
    bool m_disposed = false;
};

} // namespace quillbox
