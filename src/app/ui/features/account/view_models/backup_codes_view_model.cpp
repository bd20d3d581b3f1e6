/*
 * Keeps a working copy of one entry's recovery codes beside the entry as opened, and edits only
 * that copy until save. Pasted text waits in its own field until it is parsed into the copy,
 * either on request or at the start of save. Save then builds an edited account and a base from
 * the opened one and hands both to the vault. The account it gets back becomes the new opened one,
 * which is what hasChanges compares with.
 */
#include "ui/features/account/view_models/backup_codes_view_model.h"

#include "models/account_edits.h"
#include "models/errors.h"
#include "providers/vault_provider.h"

namespace quillbox {

namespace {
const QString kDeletedElsewhere = QStringLiteral(
    "This account no longer exists in the vault (deleted elsewhere). Nothing was saved.");
}

BackupCodesViewModel::BackupCodesViewModel(VaultProvider& vault, QString id, QObject* parent)
    : Observable(parent), m_vault(&vault), m_id(std::move(id)) {
    if (const AccountRef entry = vault.getAccount(m_id)) {
        m_opened = *entry;
        m_codes = entry->recoveryCodes() ? *entry->recoveryCodes() : emptySet();
    }
}

BackupCodesViewModel::~BackupCodesViewModel() {
    dispose();
}

void BackupCodesViewModel::dispose() {
    m_disposed = true;
    m_paste.clear();
}

void BackupCodesViewModel::notify() {
    if (!m_disposed)
        notifyListeners();
}

RecoveryCodes BackupCodesViewModel::emptySet() const {
    RecoveryCodes set;
    set.saved = RecoveryCodes::todayString(m_vault ? m_vault->clock() : Clock::system());
    return set;
}

bool BackupCodesViewModel::hasChanges() const {
    if (!m_opened)
        return false;
    if (!m_paste.trimmed().isEmpty())
        return true;
    // An absent set counts as an empty list on either side, so an entry opened without codes
    // starts out unchanged although the constructor gave it an empty set.
    const QList<RecoveryCode> none;
    const std::optional<RecoveryCodes>& stored = m_opened->recoveryCodes();
    return (stored ? stored->codes : none) != (m_codes ? m_codes->codes : none);
}

int BackupCodesViewModel::addPasted() {
    const QString text = m_paste;
    const QStringList parsed = RecoveryCodes::parseCodes(text);
    m_paste.clear();
    if (!m_codes)
        m_codes = emptySet();
    // The result is the growth of the list, not the number of codes parsed: 4 codes before and 6
    // after give 2. The note appears only when text that was not blank brought nothing new.
    const qsizetype before = m_codes->codes.size();
    if (!parsed.isEmpty())
        m_codes = m_codes->withAdded(parsed);
    const int added = int(m_codes->codes.size() - before);
    m_pasteNote =
        !text.trimmed().isEmpty() && added == 0 ? std::optional(kNoNewCodes) : std::nullopt;
    notify();
    return added;
}

void BackupCodesViewModel::remove(const QString& code) {
    if (!m_codes)
        return;
    m_codes = m_codes->without(code);
    notify();
}

void BackupCodesViewModel::toggleUsed(const QString& code) {
    if (!m_codes)
        return;
    for (const RecoveryCode& c : m_codes->codes) {
        if (c.code == code) {
            m_codes =
                m_codes->withUsed(code, !c.used, m_vault ? m_vault->clock() : Clock::system());
            break;
        }
    }
    notify();
}

void BackupCodesViewModel::turnOn() {
    if (!m_codes)
        m_codes = emptySet();
    notify();
}

void BackupCodesViewModel::turnOff() {
    m_codes.reset();
    m_paste.clear();
    m_pasteNote.reset();
    notify();
}

QCoro::Task<bool> BackupCodesViewModel::save() {
    if (m_saving || !m_opened || !m_vault)
        co_return false;
    if (!m_paste.trimmed().isEmpty())
        addPasted();
    // The editor can be destroyed while the vault writes, so members are touched after the wait
    // only if this pointer still holds.
    const QPointer<BackupCodesViewModel> self(this);
    m_saving = true;
    m_error.reset();
    notify();
    const Clock& clock = m_vault->clock();
    const Account edited = normalizedForSave(m_opened->copyWith(
        {.recoveryCodes = m_codes ? Opt<RecoveryCodes>(m_codes) : givenAbsent<RecoveryCodes>()},
        clock));
    const Account base = normalizedForSave(*m_opened);
    std::optional<QString> failure;
    try {
        const Account saved = co_await m_vault->saveEdits(edited, base);
        // The write succeeded even though the editor has gone, so the result is still true.
        if (!self)
            co_return true;
        m_opened = saved;
    } catch (const AccountDeletedException&) {
        failure = kDeletedElsewhere;
    } catch (...) {
        failure = QStringLiteral("Could not save: %1").arg(errorText(std::current_exception()));
    }
    if (!self)
        co_return false;
    m_saving = false;
    m_error = failure;
    notify();
    co_return !failure;
}

} // namespace quillbox
