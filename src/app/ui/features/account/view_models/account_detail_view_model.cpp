/*
 * Gives a detail screen the contents of one vault entry and carries out the actions on it. Only
 * the entry's id is held: the getters look the entry up in the provider on each call, so they
 * follow its latest state and answer empty once it is gone. The password history and the sign-in
 * guide are instead read asynchronously and kept here, each with a status. Provider changes arrive
 * through `notify`, which re-reads the history when the entry's update time has moved and then
 * tells the listeners. Both loads check after waiting that the object still exists and is not
 * disposed.
 */
#include "ui/features/account/view_models/account_detail_view_model.h"

#include "models/account_edits.h"
#include "models/errors.h"
#include "providers/vault_provider.h"
#include "ui/core/detached.h"
#include "ui/features/open_limit/views/open_limit_text.h"
#include "utils/locked_memory.h"
#include "utils/website.h"

#include <QDesktopServices>
#include <QLocale>

namespace quillbox {

namespace {

std::optional<QString> trimmedText(const std::optional<QString>& text) {
    return trimToNull(text);
}

} // namespace

// An empty `launcher` falls back to `launch`. The three reads run detached, so the object can be
// used at once and fills in as they finish.
AccountDetailViewModel::AccountDetailViewModel(VaultProvider& vault, QString id, Launcher launcher,
                                               QObject* parent)
    : Observable(parent), m_vault(&vault), m_id(std::move(id)),
      m_launcher(launcher ? std::move(launcher) : Launcher(&AccountDetailViewModel::launch)) {
    // Connected before the reads start, so a change that lands while they run reaches `notify`.
    connect(&vault, &VaultProvider::changed, this, &AccountDetailViewModel::notify);
    runDetached(this, vault.reloadAccount(m_id), QStringLiteral("re-read the account"));
    runDetached(this, loadGuide(), QStringLiteral("load the sign-in guide"));
    runDetached(this, loadHistory(), QStringLiteral("read the password history"));
}

AccountDetailViewModel::~AccountDetailViewModel() {
    dispose();
}

// Only web addresses reach the desktop; a `file:` or `mailto:` address answers false without being
// opened.
bool AccountDetailViewModel::launch(const QUrl& address) {
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() ||
        (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")))
        return false;
    try {
        return QDesktopServices::openUrl(address);
    } catch (...) {
        return false;
    }
}

VaultProvider& AccountDetailViewModel::vault() const {
    return *m_vault;
}

// Can run more than once: a second call, such as the destructor's after an explicit one, returns
// at once. Afterwards `notify` and both loads do nothing.
void AccountDetailViewModel::dispose() {
    if (m_disposed)
        return;
    m_disposed = true;
    wipeHistory();
    if (m_vault)
        disconnect(m_vault, nullptr, this, nullptr);
}

void AccountDetailViewModel::wipeHistory() {
    // A list a screen still shares is let go as it is (iterating it would copy it).
    if (m_history.isDetached()) {
        // Clearing the list would free the values without overwriting them, so each is wiped
        // first.
        for (MySQLService::ReplacedSecret& h : m_history)
            wipeText(h.value);
    }
    m_history.clear();
}

void AccountDetailViewModel::notify() {
    if (m_disposed)
        return;
    // A saved change of the password or the setup key leaves its old value in the history.
    const AccountRef entry = account();
    // Skipping this while loading loses no change, because `loadHistory` compares the times again
    // when its read ends. Later re-reads leave the status as it is, and `m_readingHistory` keeps
    // two from running together.
    if (entry && m_historyStatus != GuideStatus::loading && entry->updatedAt() != m_historyOf)
        runDetached(this, loadHistory(), QStringLiteral("read the password history"));
    notifyListeners();
}

// The fixed English locale keeps month names independent of the system language. A local time of
// 14:07 on 5 March 2024 gives "Replaced 5 Mar 2024, 14:07".
QString AccountDetailViewModel::replacedText(const QDateTime& at) {
    return QStringLiteral("Replaced %1")
        .arg(QLocale(QLocale::English)
                 .toString(at.toLocalTime(), QStringLiteral("d MMM yyyy, HH:mm")));
}

QCoro::Task<> AccountDetailViewModel::loadHistory() {
    const QPointer<AccountDetailViewModel> self(this);
    if (m_disposed || !m_vault || m_readingHistory)
        co_return;
    m_readingHistory = true;
    const AccountRef entry = account();
    // Noted before the read, so an edit made during it shows up as a different time at the end. A
    // missing entry leaves a null time, which differs from that of an entry appearing later.
    m_historyOf = entry ? entry->updatedAt() : QDateTime();
    std::optional<QList<MySQLService::ReplacedSecret>> read;
    try {
        read = co_await m_vault->readHistory(m_id);
    } catch (...) {
    }
    if (!self || m_disposed)
        co_return;
    m_readingHistory = false;
    if (read) {
        // Passwords first, then setup keys; each newest first as the vault keeps them.
        std::stable_sort(read->begin(), read->end(), [](const auto& a, const auto& b) {
            // With `>` true sorts ahead of false, and the stable sort keeps the order within each
            // group: key1, password1, key2, password2 becomes password1, password2, key1, key2.
            return (a.field == QStringLiteral("password")) >
                   (b.field == QStringLiteral("password"));
        });
        // Must come before the assignment, which would drop the old values without wiping them.
        wipeHistory();
        m_history = std::move(*read);
        m_historyStatus = GuideStatus::ready;
    } else {
        // The list read earlier stays. `notify` does not try again until the entry's update time
        // changes, since `m_historyOf` already holds the current one.
        m_historyStatus = GuideStatus::failed;
    }
    notifyListeners();
    // An edit saved while this read ran is read next.
    const AccountRef now = account();
    // Runs after `m_readingHistory` is cleared; otherwise the guard at the top would turn the new
    // read away.
    if (now && now->updatedAt() != m_historyOf)
        runDetached(this, loadHistory(), QStringLiteral("read the password history"));
}

AccountRef AccountDetailViewModel::account() const {
    return m_vault ? m_vault->getAccount(m_id) : nullptr;
}

const ItemTemplate& AccountDetailViewModel::itemTemplate() const {
    const AccountRef entry = account();
    if (!entry)
        return ItemTemplate::builtInOf(ItemKind::login);
    // `account()` is null without a vault, so past the entry check `m_vault` can be used directly,
    // here and in the other getters.
    return m_vault->templateOf(*entry);
}

ModuleSet AccountDetailViewModel::modules() const {
    const AccountRef entry = account();
    if (!entry)
        return {};
    // The guide is not part of the entry, so its presence is passed in; the result can change when
    // `loadGuide` finishes.
    return m_vault->templateOf(*entry).modulesOf(*entry, m_guide.has_value());
}

std::optional<QString> AccountDetailViewModel::username() const {
    const AccountRef entry = account();
    return entry ? trimmedText(entry->username()) : std::nullopt;
}

std::optional<QString> AccountDetailViewModel::email() const {
    const AccountRef entry = account();
    if (!entry)
        return std::nullopt;
    const std::optional<QString> address = trimmedText(entry->email());
    // An email that matches the username is left out, so the same address is not shown twice.
    if (!address || sameAddress(*address, entry->username()))
        return std::nullopt;
    return address;
}

std::optional<QString> AccountDetailViewModel::password() const {
    const AccountRef entry = account();
    if (!entry || !entry->hasPassword())
        return std::nullopt;
    // Not trimmed, unlike the username and email, because spaces can belong to a password.
    return entry->password();
}

bool AccountDetailViewModel::hasCredentials() const {
    return username() || email() || password();
}

bool AccountDetailViewModel::hasCode() const {
    const AccountRef entry = account();
    // A stored setup key is not enough: one that yields no code answers false.
    return entry && entry->hasTotp() && m_vault->generateTOTPCode(*entry).has_value();
}

std::optional<QString> AccountDetailViewModel::notes() const {
    const AccountRef entry = account();
    return entry ? trimmedText(entry->notes()) : std::nullopt;
}

QList<SecurityQuestion> AccountDetailViewModel::questions() const {
    const AccountRef entry = account();
    return entry ? entry->securityQuestions() : QList<SecurityQuestion>();
}

bool AccountDetailViewModel::hasBackupCodes() const {
    const AccountRef entry = account();
    return entry && entry->hasRecoveryCodes();
}

int AccountDetailViewModel::backupCodesLeft() const {
    const AccountRef entry = account();
    // 0 stands for a missing entry and for no stored codes as well as for none remaining.
    return entry && entry->recoveryCodes() ? entry->recoveryCodes()->remaining() : 0;
}

QList<RecoveryCode> AccountDetailViewModel::shownBackupCodes() const {
    QList<RecoveryCode> shown;
    const AccountRef entry = account();
    if (!entry || !entry->recoveryCodes())
        return shown;
    for (const RecoveryCode& code : entry->recoveryCodes()->codes)
        if (!code.used)
            shown << code;
    return shown;
}

std::optional<QUrl> AccountDetailViewModel::websiteUri() const {
    const AccountRef entry = account();
    return entry ? quillbox::websiteUri(entry->website()) : std::nullopt;
}

std::optional<QString> AccountDetailViewModel::websiteLabel() const {
    if (const std::optional<QUrl> address = websiteUri())
        return quillbox::websiteLabel(*address);
    // Website text that gives no usable address is still shown as typed, so a label can exist
    // where `openWebsite` has nothing to open.
    const AccountRef entry = account();
    return entry ? trimmedText(entry->website()) : std::nullopt;
}

std::optional<OpenRule> AccountDetailViewModel::folderRule() const {
    const AccountRef entry = account();
    if (!entry || entry->appOnly() || !entry->category())
        return std::nullopt;
    return m_vault->folderRule(*entry->category());
}

bool AccountDetailViewModel::waitsForAdmission() const {
    const AccountRef entry = account();
    return entry && m_vault->storedPolicy().policy().waitsForAdmission(*entry);
}

QString AccountDetailViewModel::folderRuleLine() const {
    const std::optional<OpenRule> rule = folderRule();
    if (!rule)
        return {};
    // A rule exists only when the entry and its category do, so both can be dereferenced without
    // another check.
    return OpenLimitText::entryLine(*account()->category(), *rule, waitsForAdmission())
        .value_or(QString());
}

// Without a vault this and the next three actions end quietly, whereas `freshGuide` and
// `saveGuide` throw.
QCoro::Task<> AccountDetailViewModel::copied() {
    if (m_vault)
        co_await m_vault->trackCopy(m_id);
}

QCoro::Task<> AccountDetailViewModel::toggleFavourite() {
    if (m_vault)
        co_await m_vault->toggleFavorite(m_id);
}

QCoro::Task<> AccountDetailViewModel::deleteAccount() {
    if (m_vault)
        co_await m_vault->deleteAccount(m_id);
}

QCoro::Task<> AccountDetailViewModel::setIcon(std::optional<QString> icon) {
    if (m_vault)
        co_await m_vault->setAccountIcon(m_id, std::move(icon));
}

// Empty means there is no address to open, false that the launcher refused or threw, true that it
// reported success.
std::optional<bool> AccountDetailViewModel::openWebsite() {
    const std::optional<QUrl> address = websiteUri();
    if (!address)
        return std::nullopt;
    try {
        return m_launcher(*address);
    } catch (...) {
        return false;
    }
}

// Blank text is held as no guide, so a held guide is never empty. Listeners are not told here; the
// callers do that.
void AccountDetailViewModel::holdGuide(const std::optional<QString>& text) {
    const QString trimmed = text ? text->trimmed() : QString();
    m_guide = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    m_guideStatus = GuideStatus::ready;
}

QCoro::Task<> AccountDetailViewModel::loadGuide() {
    const QPointer<AccountDetailViewModel> self(this);
    if (m_disposed || !m_vault)
        co_return;
    m_guideStatus = GuideStatus::loading;
    notify();
    try {
        const std::optional<QString> text = co_await m_vault->getLoginGuide(m_id);
        if (!self || m_disposed)
            co_return;
        holdGuide(text);
    } catch (...) {
        // The object may have gone while the read was failing, so this is checked before the
        // status is written.
        if (!self || m_disposed)
            co_return;
        m_guideStatus = GuideStatus::failed;
    }
    notify();
}

// Unlike `loadGuide`, a failed read is thrown to the caller and leaves the held guide and its
// status alone.
QCoro::Task<QString> AccountDetailViewModel::freshGuide() {
    const QPointer<AccountDetailViewModel> self(this);
    if (!m_vault)
        throw StateError(kVaultLocked);
    const std::optional<QString> text = co_await m_vault->getLoginGuide(m_id);
    // Once the object is gone its fields cannot be touched, so the answer comes from the local
    // text.
    if (!self)
        co_return text ? text->trimmed() : QString();
    if (!m_disposed) {
        holdGuide(text);
        notify();
    }
    co_return m_guide.value_or(QString());
}

QCoro::Task<> AccountDetailViewModel::saveGuide(QString text) {
    const QPointer<AccountDetailViewModel> self(this);
    const QString trimmed = text.trimmed();
    // No guide and blank text count as equal, so saving an empty field over no guide writes
    // nothing.
    if (trimmed == m_guide.value_or(QString()))
        co_return;
    QPointer<VaultProvider> vault = m_vault;
    if (!vault)
        throw StateError(kVaultLocked);
    // A guide row for an entry deleted elsewhere would outlive it: check the stored entry
    // first.
    const std::optional<Account> stored = co_await vault->fetchAccount(m_id);
    if (!stored)
        throw AccountDeletedException();
    // The provider can go away during the wait above, so the pointer is tested again before the
    // write.
    if (!vault)
        throw StateError(kVaultLocked);
    co_await vault->saveLoginGuide(m_id, trimmed);
    if (!self || m_disposed)
        co_return;
    // The saved text is held directly, which spares reading it back.
    holdGuide(trimmed);
    notify();
}

} // namespace quillbox
