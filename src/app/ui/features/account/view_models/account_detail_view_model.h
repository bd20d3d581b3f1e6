#pragma once

#include "models/account.h"
#include "models/item_template.h"
#include "models/open_rule.h"
#include "providers/vault_index.h"
#include "services/mysql_service.h"
#include "utils/observable.h"

#include <QCoroTask>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <optional>

namespace quillbox {

class VaultProvider;

// How far the detail's sign-in guide (or password history) has been read.
enum class GuideStatus { loading, ready, failed };

// The state of one entry's detail screen. It keeps no copy of the entry: every getter reads
// the held entry from the vault by id, so a change made anywhere (another screen, the change
// poll) shows at once. On creation it asks the vault to re-read the entry from the database
// and starts reading the sign-in guide.
class AccountDetailViewModel : public Observable {
    Q_OBJECT
public:
    // Opens a web address outside the app; answers whether it did.
    using Launcher = std::function<bool(const QUrl&)>;

    AccountDetailViewModel(VaultProvider& vault, QString id, Launcher launcher = {},
                           QObject* parent = nullptr);
    ~AccountDetailViewModel() override;

    // Opens http(s) addresses through the desktop; anything else, or a failure, answers false.
    static bool launch(const QUrl& address);

    VaultProvider& vault() const;
    const QString& id() const { return m_id; }
    bool isDisposed() const { return m_disposed; }

    // The entry, or null when it no longer exists.
    AccountRef account() const;
    // The entry's template, or the built-in login template when the entry is gone.
    const ItemTemplate& itemTemplate() const;
    // The modules the entry shows (the guide module when it has a guide); empty when gone.
    ModuleSet modules() const;

    std::optional<QString> username() const;
    // None also when it is the user name again.
    std::optional<QString> email() const;
    std::optional<QString> password() const;
    bool hasCredentials() const;
    // A usable two-factor key: the vault computes a code for it now.
    bool hasCode() const;
    std::optional<QString> notes() const;
    QList<SecurityQuestion> questions() const;
    bool hasBackupCodes() const;
    int backupCodesLeft() const;
    // The codes not yet used, in stored order.
    QList<RecoveryCode> shownBackupCodes() const;

    std::optional<QUrl> websiteUri() const;
    // Host and path of the address; without one the website text trimmed.
    std::optional<QString> websiteLabel() const;

    // The agent rule of the entry's folder; none for app-only entries and entries in no folder
    // or a folder without a rule.
    std::optional<OpenRule> folderRule() const;
    bool waitsForAdmission() const;
    // The line that tells how agents treat this folder's entries; empty when there is none.
    QString folderRuleLine() const;

    GuideStatus guideStatus() const { return m_guideStatus; }
    const std::optional<QString>& guide() const { return m_guide; }

    // The entry's replaced passwords and 2FA setup keys, newest first within each field
    // (passwords first). Read when the screen opens and again after the entry changed.
    GuideStatus historyStatus() const { return m_historyStatus; }
    const QList<MySQLService::ReplacedSecret>& history() const { return m_history; }
    // "Replaced 9 Mar 2026, 14:20" in local time.
    static QString replacedText(const QDateTime& at);
    // Reads the history: loading, then ready (or failed); never fails itself.
    QCoro::Task<> loadHistory();

    // The owner copied a value of the entry.
    QCoro::Task<> copied();
    QCoro::Task<> toggleFavourite();
    QCoro::Task<> deleteAccount();
    QCoro::Task<> setIcon(std::optional<QString> icon);
    // None without an address; otherwise the launcher's answer.
    std::optional<bool> openWebsite();

    // Reads the guide: loading, then ready (or failed); never fails itself.
    QCoro::Task<> loadGuide();
    // Reads the guide again and holds it; the guide or "". Failures pass on.
    QCoro::Task<QString> freshGuide();
    // Saves the trimmed text when it differs from the held guide (none counts as ""). Raises
    // AccountDeletedException, writing nothing, when the entry is gone from the database.
    QCoro::Task<> saveGuide(QString text);

    // The screen is gone: no more notices, and late guide reads change nothing.
    void dispose();

private:
    void holdGuide(const std::optional<QString>& text);
    // Wipes the replaced values this model alone holds, then empties the list.
    void wipeHistory();
    void notify();

    QPointer<VaultProvider> m_vault;
    QString m_id;
    Launcher m_launcher;
    bool m_disposed = false;
    GuideStatus m_guideStatus = GuideStatus::loading;
    std::optional<QString> m_guide;
    GuideStatus m_historyStatus = GuideStatus::loading;
    QList<MySQLService::ReplacedSecret> m_history;
    // The entry's update time when the history was last read; a later edit reads it again.
    QDateTime m_historyOf;
    bool m_readingHistory = false;
};

} // namespace quillbox
