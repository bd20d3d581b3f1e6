#pragma once

#include "models/account.h"
#include "models/item_template.h"
#include "models/template_set.h"
#include "providers/vault_index.h"
#include "services/import_service.h"
#include "services/mysql_service.h"
#include "services/totp_service.h"
#include "services/vault_backup.h"
#include "utils/clock.h"
#include "utils/hooks.h"
#include "utils/observable.h"

#include <QCoroTask>
#include <QMap>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <optional>

namespace quillbox {

// The fixed points of the vault's operations where other parts take part. Each list runs its
// actions in the order they were attached and is awaited; with nothing attached the vault
// works alike.
struct VaultHooks {
    // At the end of `loadAccounts`, before `loaded` is set: the template rows, then the agent
    // rules are read.
    Hook<> afterLoad;
    // When `refreshIfChanged` or `reloadAccount` installed fresh entries, before the
    // notification: the template rows are read again.
    Hook<> afterReread;
    // Before an entry is written with a possibly different folder: (the entry as stored, the
    // new folder). An action refuses the move by failing; nothing is written then.
    Hook<Account, std::optional<QString>> beforeMove;
    // After an entry's folder changed or an entry was deleted: the agent rules are tidied.
    Hook<> tidy;
};

// What `addAccount` creates an entry from. The e-mail, security questions and backup codes of
// an entry are only ever set by later edits (`saveEdits`).
struct NewAccount {
    std::optional<QString> category{};
    QString name{};
    std::optional<QString> username{};
    std::optional<QString> password{};
    std::optional<QString> totpSecret{};
    std::optional<QString> issuer{};
    std::optional<QString> website{};
    std::optional<QString> notes{};
    int totpDigits = 6;
    int totpPeriod = 30;
    std::optional<DoorCode> doorCode{};
    std::optional<ItemMeta> meta{};
};

// The in-memory vault of an unlocked session: the entries, the list's search, filter and
// folder, the templates, and every write of entries and templates (which goes through to the
// database and then updates the held state). Every change ends with `changed()`.
//
// Screens get the held entries themselves; a held entry never changes, so a screen may keep
// one across any number of changes. The operations below put changed copies in their place
// (the quick ones copy the entry with a new favourite, copy time, picture, folder or metadata).
//
// The operations are split over several source files by concern:
//   vault_provider.cpp            construction, the list (search, filters, sort, folders),
//                                 two-factor codes, sign-in guides
//   vault_provider_polling.cpp    loading, polling the change mark, re-reading entries
//   vault_provider_writes.cpp     adding, saving, deleting, the quick in-place updates,
//                                 confirming the master password, storing imported entries
//   vault_provider_templates.cpp  template rows, layouts, and the entries' app-only flags
//   vault_provider_transfer.cpp   importing files of other managers, exporting the vault
//   vault_provider_kept.cpp       the trash and the password history
//   vault_provider_restore.cpp    restoring the vault's own backup
class VaultProvider : public Observable {
    Q_OBJECT
public:
    explicit VaultProvider(MySQLService& database, const Clock& clock = Clock::system(),
                           Timings timings = {}, QObject* parent = nullptr);
    ~VaultProvider() override;

    VaultHooks& hooks() { return m_hooks; }
    MySQLService& database() { return m_database; }
    const Clock& clock() const { return m_clock; }

    // ---- the list (vault_provider.cpp) ----

    // The filtered and sorted entries (made once per change, then cached). The list itself
    // is replaced at the next change; copy it (cheap) to keep it longer.
    const QList<AccountRef>& accounts() const;
    // The folders in use, sorted (cached likewise).
    const QStringList& categories() const;
    VaultStats stats() const { return m_index.stats(); }
    // Every held entry in load order.
    QList<AccountRef> allAccounts() const;
    // The held entry with that id (the first one), or null.
    AccountRef getAccount(const QString& id) const;

    const QString& searchQuery() const { return m_filter.searchQuery; }
    const std::optional<QString>& selectedCategory() const { return m_filter.folder; }
    FilterOption filterOption() const { return m_filter.option; }
    const QString& templateFilter() const { return m_filter.templateFilter; }
    bool loaded() const { return m_loaded; }
    // The connection broke off and is being opened again ("Reconnecting…"); listeners are told
    // when this changes.
    bool reconnecting() const { return m_database.isReconnecting(); }
    // Only a read-only server answered: the vault reads, every change is refused.
    bool readOnly() const { return m_database.isReadOnly(); }
    // Why the entries could not be read, until a later read succeeds; the list shows it.
    const std::optional<QString>& loadError() const { return m_loadError; }

    void setSearchQuery(const QString& text);
    void setFilterOption(FilterOption option);
    // Also switches the filter option to `template_`.
    void setTemplateFilter(const QString& key);
    void setCategory(std::optional<QString> folder);

    // ---- loading and polling (vault_provider_polling.cpp) ----

    // First load: change mark, entries, the after-load hook. `loaded` is set and listeners
    // are told also when a step failed; the failure then passes on. The change mark is kept
    // only when the entries were read, so a failed read is tried again by the next poll.
    QCoro::Task<> loadAccounts();
    // How much a look for changes reads before it decides.
    enum class ChangeCheck {
        // The full change mark, a pass over every row: sees every change of the listed columns,
        // by any writer.
        full,
        // The quick mark (the vault's revision and the entries' latest update time),
        // and the full mark only when that moved or when the last full one is older than
        // Timings::changeMarkMs: Quillbox's own writes are seen at once, other writers' at the
        // latest one period later.
        quick,
    };
    // Re-reads the entries when the change mark moved; true when it did. Never fails.
    QCoro::Task<bool> refreshIfChanged(ChangeCheck check = ChangeCheck::full);
    // One entry read fresh from the database (not from memory).
    QCoro::Task<std::optional<Account>> fetchAccount(QString id);
    // Replaces the held copy of one entry with the stored one. Never fails.
    QCoro::Task<> reloadAccount(QString id);

    // ---- writes (vault_provider_writes.cpp) ----

    QCoro::Task<Account> addAccount(NewAccount fields);
    // Saves an editor's result: edited fields over the stored entry (three-way merge). Raises
    // AccountDeletedException, writing nothing, when the entry is gone.
    QCoro::Task<Account> saveEdits(Account edited, Account opened);
    QCoro::Task<> updateAccount(Account account);
    QCoro::Task<> deleteAccount(QString id);
    QCoro::Task<> toggleFavorite(QString id);
    QCoro::Task<> setAccountIcon(QString id, std::optional<QString> icon);
    QCoro::Task<> setAccountCategory(QString id, std::optional<QString> folder);
    QCoro::Task<> trackCopy(QString id);
    // Checks the master password; a right one opens a five-minute cover.
    QCoro::Task<bool> confirmMasterPassword(QString password);
    const std::optional<QDateTime>& confirmedUntil() const { return m_confirmedUntil; }
    // Stores parsed entries as new ones (each gets a new id). An entry whose website, user
    // name and password match an entry the vault holds (for one without a password, its name
    // and two-factor key too; without a key either, its notes) is not stored again and is
    // noted as already in the vault; so is one with a value too long for its column, and the
    // rest go on. A failing save stops the import and is kept in the report, with the number
    // this import saved before it. `progress` hears how many were saved, now and then.
    QCoro::Task<ImportReport> _saveImported(QList<ImportedEntry> entries,
                                            std::function<void(ImportProgress)> progress = {});

    // ---- two-factor codes and sign-in guides (vault_provider.cpp) ----

    // The current code, or none without a secret or when the secret cannot be used.
    std::optional<QString> generateTOTPCode(const Account& account) const;
    int getTOTPRemainingSeconds(int period) const;
    std::optional<TOTPUri> parseOtpAuthUri(const QString& text) const;

    QCoro::Task<std::optional<QString>> getLoginGuide(QString accountId);
    QCoro::Task<> saveLoginGuide(QString accountId, QString text);

    // ---- templates and layouts (vault_provider_templates.cpp) ----

    const TemplateSet& templates() const { return m_templates; }
    const QMap<QString, QString>& templateRows() const { return m_templateRows; }
    const ItemTemplate& templateOf(const Account& account) const;
    // Held entries that follow the template with that key.
    qsizetype entriesOf(const QString& key) const;
    // "t_" and eight lower-case hexadecimal digits.
    static QString newTemplateId();
    // Reads the template rows again; listeners are told only when they changed.
    QCoro::Task<> reloadTemplates();
    // Reads every entry's metadata again, then notifies.
    QCoro::Task<> refreshLayouts();
    QCoro::Task<> saveTemplate(ItemTemplate itemTemplate);
    // Resets a built-in template or deletes a user template.
    QCoro::Task<> deleteTemplate(QString key);
    // Held entries whose app-only flag would change if the template had (or lacked) the
    // app-only module.
    QList<AccountRef> appOnlyChanges(const QString& key, bool appOnly) const;

    QCoro::Task<> _readTemplates();
    void _setTemplateRows(QMap<QString, QString> rows);
    QCoro::Task<> _readLayouts();

    // ---- import and export (vault_provider_transfer.cpp) ----

    // Reads the file with the source's reader on a worker thread (the window stays live; the
    // file is read block by block) and stores every entry it gives as a new one
    // (`_saveImported`): what was saved, what became of every row not imported as it stands,
    // and what stopped it. A file refused as a whole (too large, a quote not closed) raises
    // before anything is saved. `progress` hears of the reading, then of the saving.
    QCoro::Task<ImportReport> importFile(ImportSource source, ImportFile file,
                                         std::function<void(ImportProgress)> progress = {});
    // The full backup: every entry read fresh from the database, with the template rows. A
    // failing read is raised, so a backup is never silently empty. Entries whose secrets do
    // not open fail it with UnreadableEntriesError naming them, unless `skipUnreadable`: then
    // they are left out and counted in `leftOut`.
    struct JsonBackup {
        QString text;
        qsizetype leftOut = 0;
    };
    QCoro::Task<JsonBackup> exportToJson(bool skipUnreadable = false);
    // The held entries, in list order, as a spreadsheet file. Entries whose secrets do not
    // open fail it with UnreadableEntriesError naming them, as the backup does, unless
    // `skipUnreadable`: then they are left out and counted in `leftOut`.
    struct CsvExport {
        QString text;
        qsizetype leftOut = 0;
    };
    CsvExport exportToCsv(bool skipUnreadable = false) const;

    // ---- trash and password history (vault_provider_kept.cpp) ----

    // The deleted entries, newest deletion first.
    QCoro::Task<QList<MySQLService::TrashedAccount>> readTrash();
    // Puts a deleted entry back in the vault as it was; false when it is not in the trash.
    QCoro::Task<bool> restoreFromTrash(QString id);
    // Removes a deleted entry for good, with its password history.
    QCoro::Task<bool> deleteForGood(QString id);
    // Removes every deleted entry for good; how many went.
    QCoro::Task<int> emptyTrash();
    // ---- restoring the backup (vault_provider_restore.cpp) ----

    // Reads the backup text and compares it with the vault as stored; FormatError for a file
    // that is not a backup of this version.
    QCoro::Task<RestorePlan> planRestore(QString text);
    // Writes the plan (see RestorePlan::write) in one transaction, then reads the vault again.
    QCoro::Task<> restoreBackup(RestorePlan plan, bool replace,
                                std::shared_ptr<std::atomic<int>> progress = {});

    // The entry's replaced passwords and setup keys, newest first.
    QCoro::Task<QList<MySQLService::ReplacedSecret>> readHistory(QString id);
    // Every entry's replaced passwords (for the health check).
    QCoro::Task<QList<MySQLService::ReplacedSecret>> readAllHistory();

protected:
    // Drops the cached list and folders, then tells the listeners.
    void notifyListeners();

private:
    using Held = VaultIndex::Entry;

    QCoro::Task<> _saveAccount(Account account, std::optional<Account> previous);
    // Puts a written entry in place of the held copy, notifies, and tidies after a move.
    QCoro::Task<> _installSaved(Account account);
    QCoro::Task<> _replaceTemplate(QString key, ItemTemplate itemTemplate,
                                   std::optional<QString> json);
    QCoro::Task<> _setMeta(Held entry, std::optional<ItemMeta> meta);
    QCoro::Task<> _setAppOnly(QList<Held> entries, bool value);
    // The after-load action: the template rows, or the built-ins when they cannot be read.
    QCoro::Task<> readTemplatesAfterLoad();
    // Reads the stored template rows into the set; a failure keeps the held ones and logs
    // `failure` with the error type.
    QCoro::Task<> readTemplateRows(QString failure);
    static bool _ownAppOnly(const Account& entry);
    QList<Held> flippingEntries(const QString& key, bool appOnly) const;

    // Raises "Vault is locked" when the vault went away while an operation waited.
    static void ensureAlive(const QPointer<VaultProvider>& self);

    MySQLService& m_database;
    const Clock& m_clock;
    Timings m_timings;
    TOTPService m_totp;
    ImportService m_importService{m_clock};
    VaultHooks m_hooks;

    VaultIndex m_index;
    VaultFilter m_filter;
    TemplateSet m_templates;
    QMap<QString, QString> m_templateRows;
    mutable std::optional<QList<AccountRef>> m_filtered;
    mutable std::optional<QStringList> m_folders;

    bool m_loaded = false;
    std::optional<QString> m_loadError;
    std::optional<MySQLService::ChangeMark> m_changeMark;
    // The quick mark that went with the held change mark, and when that full mark was read.
    std::optional<MySQLService::QuickMark> m_quickMark;
    std::optional<QDateTime> m_changeMarkAt;
    bool m_refreshing = false;
    std::optional<QDateTime> m_confirmedUntil;

    // ==== agent rules (vault_provider_policy.cpp) ====
public:
    // Told of every new stored policy, read or written (the session's `policyChanged`).
    using PolicyChanged = std::function<void(const StoredPolicy&)>;

    VaultProvider(MySQLService& database, PolicyChanged onPolicyChanged,
                  const Clock& clock = Clock::system(), Timings timings = {},
                  QObject* parent = nullptr);

    // The policy as last read or written; absent with the standard policy before the first.
    const StoredPolicy& storedPolicy() const { return m_storedPolicy; }
    // Reads the policy again. Never fails: a failure keeps the held one.
    QCoro::Task<> reloadPolicy();
    // ArgumentError "limit" for always. MasterPasswordRequired when the change loosens access
    // without a cover; PolicyConflictException after a second conflict.
    QCoro::Task<> setOpenLimit(OpenRule limit);
    // Gives the folder a rule, or removes it (none). `ids` are the admitted entries of an
    // always rule; not given, the folder keeps the ones it has. ArgumentError "rule" for an
    // empty folder name or hour. Fails like setOpenLimit.
    QCoro::Task<> setFolderRule(QString folder, std::optional<OpenRule> rule,
                                std::optional<QStringList> ids = std::nullopt);
    // True while a master-password confirmation covers loosening changes.
    bool loosenCovered() const;
    std::optional<OpenRule> folderRule(const QString& folder) const;
    QStringList admittedIn(const QString& folder) const;
    // Folders with a rule that no held entry is in.
    QStringList emptyRuleFolders() const;

    // The before-move action: MasterPasswordRequired when the move opens the entry more
    // loosely to agents and no cover runs.
    QCoro::Task<> _coverMove(Account stored, std::optional<QString> folder);
    // The tidy action: drops admissions of entries that left their folder. Never fails.
    QCoro::Task<> _prunePolicy();

private:
    using PolicyChange = std::function<OpenPolicy(const OpenPolicy&)>;
    using LooseningTest = std::function<bool(const OpenPolicy&)>;

    // Read, change, check for cover, prune, save; once more after a conflict. Listeners are
    // told in every outcome.
    QCoro::Task<> _changePolicy(PolicyChange change, LooseningTest loosens);
    void attachPolicyActions();
    void setStoredPolicy(StoredPolicy policy);

    PolicyChanged m_onPolicyChanged;
    StoredPolicy m_storedPolicy;
    // ==== end of agent rules ====
};

} // namespace quillbox
