/*
 * Keeps the vault list as a filtered view over the held entries, with two-factor codes and sign-in
 * guides beside it. Each setter changes `m_filter` and notifies; notifying drops the cached list
 * and folders, and the next `accounts()` or `categories()` call makes them again from the index.
 * The constructor attaches the hook actions, and the order of attaching is the order in which they
 * run after a load.
 */
#include "providers/vault_provider.h"

#include "models/errors.h"

namespace quillbox {

VaultProvider::VaultProvider(MySQLService& database, const Clock& clock, Timings timings,
                             QObject* parent)
    : Observable(parent), m_database(database), m_clock(clock), m_timings(timings), m_totp(clock) {
    // The templates come first after a load and after every re-read.
    m_hooks.afterLoad.add([this]() { return readTemplatesAfterLoad(); });
    m_hooks.afterReread.add([this]() { return _readTemplates(); });
    // Adds its own after-load action, so it must stay below the template lines for the templates
    // to be read before the rules.
    attachPolicyActions();
    connect(&m_database, &MySQLService::reconnectingChanged, this, [this] { notifyListeners(); });
}

VaultProvider::~VaultProvider() = default;

// The caches go first: a listener that calls `accounts()` while it is being told would otherwise
// get the old list.
void VaultProvider::notifyListeners() {
    m_filtered.reset();
    m_folders.reset();
    Observable::notifyListeners();
}

// Static, so it can be called after a wait even when the vault is gone; members may be touched
// only once it has returned.
void VaultProvider::ensureAlive(const QPointer<VaultProvider>& self) {
    if (!self)
        throw StateError(kVaultLocked);
}

// ---- the list ----

const QList<AccountRef>& VaultProvider::accounts() const {
    // A cached empty list still counts as made, so a filter that keeps nothing is not run again on
    // every call.
    if (!m_filtered)
        m_filtered = m_index.filtered(m_filter, m_templates);
    return *m_filtered;
}

const QStringList& VaultProvider::categories() const {
    if (!m_folders)
        m_folders = m_index.folders();
    return *m_folders;
}

QList<AccountRef> VaultProvider::allAccounts() const {
    QList<AccountRef> all;
    all.reserve(m_index.size());
    for (const Held& entry : m_index.entries())
        all.append(entry);
    return all;
}

AccountRef VaultProvider::getAccount(const QString& id) const {
    return m_index.find(id);
}

void VaultProvider::setSearchQuery(const QString& text) {
    m_filter.searchQuery = text;
    notifyListeners();
}

void VaultProvider::setFilterOption(FilterOption option) {
    m_filter.option = option;
    notifyListeners();
}

// Both fields are set before the one notification, so no listener sees the new key with the old
// option.
void VaultProvider::setTemplateFilter(const QString& key) {
    m_filter.templateFilter = key;
    m_filter.option = FilterOption::template_;
    notifyListeners();
}

void VaultProvider::setCategory(std::optional<QString> folder) {
    m_filter.folder = std::move(folder);
    notifyListeners();
}

// ---- two-factor codes ----

std::optional<QString> VaultProvider::generateTOTPCode(const Account& account) const {
    if (!account.hasTotp())
        return std::nullopt;
    try {
        return m_totp.generateCode(account.totpDigits(), account.totpPeriod(),
                                   *account.totpSecret());
    } catch (...) {
        return std::nullopt;
    }
}

int VaultProvider::getTOTPRemainingSeconds(int period) const {
    return m_totp.getRemainingSeconds(period);
}

std::optional<TOTPUri> VaultProvider::parseOtpAuthUri(const QString& text) const {
    return TOTPService::parseUri(text);
}

// ---- sign-in guides ----

QCoro::Task<std::optional<QString>> VaultProvider::getLoginGuide(QString accountId) {
    // The texts are taken by value because the coroutine may outlive the caller's strings while it
    // waits.
    co_return co_await m_database.getLoginGuide(std::move(accountId));
}

QCoro::Task<> VaultProvider::saveLoginGuide(QString accountId, QString text) {
    co_await m_database.saveLoginGuide(std::move(accountId), std::move(text));
}

} // namespace quillbox
