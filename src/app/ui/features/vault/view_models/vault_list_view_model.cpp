/*
 * Turns the vault's lists, search and filters into what the list screen shows, and passes the
 * user's actions back to the vault. Changes run in a circle: an action calls a setter on the
 * vault, its notice arrives in vaultChanged(), which drops the cached lists and counts, repairs a
 * filter or selection that no longer fits, and notifies the screen; the getters then fill the
 * caches again on first use. Besides that it can keep a copied code current on the clipboard,
 * driven by the clock, until something else is copied. Actions that wait check afterwards whether
 * this object still exists before they touch its members.
 */
#include "ui/features/vault/view_models/vault_list_view_model.h"

#include "providers/vault_provider.h"
#include "ui/core/theme/app_icons.h"
#include "ui/core/vault_folders.h"
#include "ui/core/vault_selection.h"
#include "ui/core/widgets/live_totp.h"

#include <QRegularExpression>
#include <algorithm>

namespace quillbox {

namespace {

// Logins are the plain case: filters() offers no chip for them, and subtitleOf() leaves out their
// website.
bool isLogin(const ItemTemplate& t) {
    return t.key == QLatin1String("login");
}

// Folds an empty text into "none", so callers have one case to test instead of two.
std::optional<QString> nonEmpty(const std::optional<QString>& text) {
    if (text && !text->isEmpty())
        return text;
    return std::nullopt;
}

} // namespace

// The prefixes keep names apart: a folder called "all" gives "folder:all", not the "all" of the
// whole list.
QString VaultListFilter::value() const {
    switch (kind) {
    case VaultFilterKind::all:
        return QStringLiteral("all");
    case VaultFilterKind::favourites:
        return QStringLiteral("favourites");
    case VaultFilterKind::twoFactor:
        return QStringLiteral("twoFactor");
    case VaultFilterKind::folder:
        return QStringLiteral("folder:") + folder;
    case VaultFilterKind::template_:
        return QStringLiteral("template:") + templateKey;
    }
    return QString();
}

// Whether codes are kept fresh is settled here once, by the absence of a selection. m_lastQuery
// starts with the query already in force, so the first notice is not mistaken for a search.
VaultListViewModel::VaultListViewModel(VaultProvider& vault, VaultSelection* selection,
                                       TotpClock& clock, ImagePicker picker,
                                       ClipboardWriter clipboard, ClipboardReader clipboardText,
                                       QObject* parent)
    : Observable(parent), m_vault(&vault), m_selection(selection), m_clock(clock),
      m_keepCodesFresh(selection == nullptr), m_picker(std::move(picker)),
      m_clipboard(std::move(clipboard)), m_clipboardText(std::move(clipboardText)),
      m_lastQuery(vault.searchQuery()) {
    connect(&vault, &VaultProvider::changed, this, &VaultListViewModel::vaultChanged);
    if (selection)
        connect(selection, &VaultSelection::changed, this, [this]() {
            if (!m_disposed)
                notifyListeners();
        });
}

VaultListViewModel::~VaultListViewModel() {
    dispose();
}

// Runs once; the destructor calls it again for owners that did not. The clock listener has to go
// here, because it holds a bare pointer to this object.
void VaultListViewModel::dispose() {
    if (m_disposed)
        return;
    m_disposed = true;
    stopFresh();
    if (m_vault)
        disconnect(m_vault, nullptr, this, nullptr);
    if (m_selection)
        disconnect(m_selection, nullptr, this, nullptr);
}

// ---- the lists --------------------------------------------------------------------------

const QList<AccountRef>& VaultListViewModel::accounts() const {
    // Filled on first use and dropped by vaultChanged(). The returned reference ends with that
    // reset, so callers must not hold it across a vault notice.
    if (!m_shown)
        m_shown = m_vault ? m_vault->accounts() : QList<AccountRef>();
    return *m_shown;
}

// Ignores search and filter, and unlike accounts() its cache outlives a change of the query.
const QList<AccountRef>& VaultListViewModel::all() const {
    if (!m_all)
        m_all = m_vault ? m_vault->allAccounts() : QList<AccountRef>();
    return *m_all;
}

QString VaultListViewModel::searchQuery() const {
    return m_vault ? m_vault->searchQuery() : QString();
}

std::optional<QString> VaultListViewModel::selectedId() const {
    return m_selection ? m_selection->selectedId() : std::nullopt;
}

void VaultListViewModel::vaultChanged() {
    if (m_disposed)
        return;
    VaultProvider& v = *m_vault;
    // A new query changes nothing but the shown list: the vault tells of it on its own.
    const bool searchOnly = v.searchQuery() != m_lastQuery;
    // Going from no query to "ma" drops only the shown list; the full list and the counts are not
    // computed again for each typed letter.
    m_lastQuery = v.searchQuery();
    m_shown.reset();
    if (!searchOnly) {
        m_all.reset();
        m_counts.reset();
    }
    const FilterOption option = v.filterOption();
    // A template or code filter that no entry fits any more, say after the last entry with a code
    // was deleted, falls back to "All". With a folder or a search active an empty list may have
    // that reason instead, so the filter is left alone.
    if ((option == FilterOption::template_ || option == FilterOption::totp) &&
        !v.selectedCategory() && v.searchQuery().isEmpty()) {
        bool any = false;
        // Looks through all entries, not the shown ones, and stops at the first that fits.
        for (const AccountRef& entry : all()) {
            any = option == FilterOption::totp ? entry->hasTotp()
                                               : v.templateOf(*entry).key == v.templateFilter();
            if (any)
                break;
        }
        if (!any) {
            v.setFilterOption(FilterOption::all); // its notice brings us back here
            return;
        }
    }
    // The selected entry must be among the shown ones. When a search, a filter or a deletion takes
    // it out of the list, the selection is cleared before listeners are told.
    if (m_selection && m_selection->selectedId()) {
        const QString id = *m_selection->selectedId();
        const bool shown = std::any_of(accounts().cbegin(), accounts().cend(),
                                       [&](const AccountRef& e) { return e->id() == id; });
        if (!shown)
            m_selection->clear();
    }
    notifyListeners();
}

// Gives the first reason that applies, from the broadest down: a search without hits inside the
// folder "Work" gives noMatch, not folder, and an empty vault outranks them both. None means there
// are rows to show.
std::optional<VaultListEmpty> VaultListViewModel::empty() const {
    if (!accounts().isEmpty())
        return std::nullopt;
    if (vaultEmpty())
        return VaultListEmpty::vault;
    if (!searchQuery().isEmpty())
        return VaultListEmpty::noMatch;
    if (m_vault->selectedCategory())
        return VaultListEmpty::folder;
    switch (m_vault->filterOption()) {
    case FilterOption::favorites:
        return VaultListEmpty::favourites;
    case FilterOption::totp:
        return VaultListEmpty::twoFactor;
    case FilterOption::template_:
        return VaultListEmpty::template_;
    case FilterOption::all:
        break;
    }
    return VaultListEmpty::noMatch;
}

// ---- search and filters -----------------------------------------------------------------

void VaultListViewModel::search(const QString& text) {
    // The same text again is not passed on, which spares a needless notice and refill.
    if (m_vault && m_vault->searchQuery() != text)
        m_vault->setSearchQuery(text);
}

// A chosen folder hides the vault's filter option, so the screen has one active filter at a time
// even when the vault holds both.
VaultListFilter VaultListViewModel::filter() const {
    if (const std::optional<QString>& folder = m_vault->selectedCategory())
        return VaultListFilter::inFolder(*folder);
    switch (m_vault->filterOption()) {
    case FilterOption::favorites:
        return VaultListFilter::favourites();
    case FilterOption::totp:
        return VaultListFilter::twoFactor();
    case FilterOption::template_:
        return VaultListFilter::ofTemplate(m_vault->templateFilter());
    case FilterOption::all:
        break;
    }
    return VaultListFilter::all();
}

// Builds the choices in the order they are offered. "All" and "Favourites" are there even at zero;
// the code, template and folder filters appear only with entries to show, save for the chosen
// folder below.
QList<VaultFilterOption> VaultListViewModel::filters() const {
    QList<VaultFilterOption> options;
    const Counts& n = counts();
    const int favourites = n.favourites;
    const int twoFactor = n.twoFactor;
    options.append({VaultListFilter::all(), QStringLiteral("All"), totalCount(), QString()});
    options.append(
        {VaultListFilter::favourites(), QStringLiteral("Favourites"), favourites, Icons::star});
    if (twoFactor > 0)
        options.append(
            {VaultListFilter::twoFactor(), QStringLiteral("2FA"), twoFactor, Icons::timer});
    const QHash<QString, int>& perTemplate = n.templates;
    for (const ItemTemplate& t : templates()) {
        const int count = perTemplate.value(t.key);
        if (isLogin(t) || count == 0)
            continue;
        options.append({VaultListFilter::ofTemplate(t.key), t.plural.value_or(t.name), count,
                        ItemTemplateIcon::icon(t.icon)});
    }
    const QList<QPair<QString, int>>& folders = n.folders;
    for (const auto& [folder, count] : folders)
        options.append({VaultListFilter::inFolder(folder), folder, count, Icons::folder});
    // The chosen folder stays on offer with a count of 0 when nothing is counted in it, as right
    // after createFolder(). Otherwise the active filter would have no choice of its own.
    if (const std::optional<QString>& chosen = m_vault->selectedCategory()) {
        const bool listed = std::any_of(folders.cbegin(), folders.cend(),
                                        [&](const auto& f) { return f.first == *chosen; });
        if (!listed)
            options.append({VaultListFilter::inFolder(*chosen), *chosen, 0, Icons::folder});
    }
    return options;
}

void VaultListViewModel::selectFilter(VaultListFilter wanted) {
    if (!m_vault)
        return;
    // Choosing the active filter a second time switches it off, back to "All".
    if (wanted == filter() && wanted.kind != VaultFilterKind::all)
        wanted = VaultListFilter::all();
    VaultProvider& v = *m_vault;
    // A folder would hide the template filter, as filter() looks at the folder first, so it is
    // cleared before the template is set.
    if (wanted.kind == VaultFilterKind::template_) {
        if (v.selectedCategory())
            v.setCategory(std::nullopt);
        v.setTemplateFilter(wanted.templateKey);
        return;
    }
    const std::optional<QString> folder = wanted.kind == VaultFilterKind::folder
                                              ? std::optional<QString>(wanted.folder)
                                              : std::nullopt;
    // Folder and option are set apart, and each only when it differs. For "All" the folder becomes
    // none and the option all, so both are cleared.
    if (v.selectedCategory() != folder)
        v.setCategory(folder);
    const FilterOption option = wanted.kind == VaultFilterKind::favourites ? FilterOption::favorites
                                : wanted.kind == VaultFilterKind::twoFactor ? FilterOption::totp
                                                                            : FilterOption::all;
    if (v.filterOption() != option)
        v.setFilterOption(option);
}

// The new folder has no entries yet, so it is handed to VaultFolders, where moveTargets() gets its
// choices, and then chosen. The option goes back to all, so that no other filter narrows the
// folder's list.
bool VaultListViewModel::createFolder(const QString& name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || !m_vault)
        return false;
    VaultFolders::of(*m_vault).remember(trimmed);
    m_vault->setCategory(trimmed);
    if (m_vault->filterOption() != FilterOption::all)
        m_vault->setFilterOption(FilterOption::all);
    return true;
}

// Counts everything in one pass and keeps the result until vaultChanged() drops it. One entry can
// count several times: a favourite with a code in "Work" adds one each to favourites, twoFactor,
// its template and that folder.
const VaultListViewModel::Counts& VaultListViewModel::counts() const {
    if (m_counts)
        return *m_counts;
    Counts n;
    QHash<QString, int> perFolder;
    for (const AccountRef& entry : all()) {
        n.favourites += entry->isFavorite() ? 1 : 0;
        n.twoFactor += entry->hasTotp() ? 1 : 0;
        ++n.templates[m_vault->templateOf(*entry).key];
        // Entries with a door code are left out of the folder counts, though they count for their
        // template.
        if (!entry->doorCode() && entry->category() && !entry->category()->isEmpty())
            ++perFolder[*entry->category()];
    }
    // Only the folders of the vault's folder list, in its order.
    for (const QString& folder : m_vault->categories())
        if (perFolder.contains(folder))
            n.folders.append({folder, perFolder.value(folder)});
    m_counts = std::move(n);
    return *m_counts;
}

QList<QPair<QString, int>> VaultListViewModel::folderCounts() const {
    return counts().folders;
}

QHash<QString, int> VaultListViewModel::templateCounts() const {
    return counts().templates;
}

QStringList VaultListViewModel::moveTargets() const {
    return m_vault ? VaultFolders::of(*m_vault).choices() : QStringList();
}

// Names the chosen folder only while at least one entry lies in it. It searches all entries, so a
// query that hides the folder's rows does not change the answer.
std::optional<QString> VaultListViewModel::shownFolder() const {
    const std::optional<QString>& chosen = m_vault->selectedCategory();
    if (!chosen)
        return std::nullopt;
    for (const AccountRef& entry : all())
        if (entry->category() == chosen)
            return chosen;
    return std::nullopt;
}

std::optional<OpenRule> VaultListViewModel::folderRule() const {
    const std::optional<QString>& chosen = m_vault->selectedCategory();
    return chosen ? m_vault->folderRule(*chosen) : std::nullopt;
}

// An unknown id gives false, and the policy is not asked.
bool VaultListViewModel::waitsForAdmission(const QString& id) const {
    const AccountRef entry = find(id);
    return entry && m_vault->storedPolicy().policy().waitsForAdmission(*entry);
}

// ---- selection --------------------------------------------------------------------------

void VaultListViewModel::select(const QString& id) {
    if (!m_selection || !m_vault)
        return;
    // The selection changes at once; the reload runs on its own, and select() does not wait for
    // it.
    m_selection->select(id);
    QCoro::connect(m_vault->reloadAccount(id), this, []() {});
}

void VaultListViewModel::deselect() {
    if (m_selection)
        m_selection->clear();
}

std::optional<QString> VaultListViewModel::selectFirst() {
    if (!m_selection || accounts().isEmpty())
        return std::nullopt;
    // The id is copied out first, since selecting can lead to a notice that resets the list it
    // came from.
    const QString id = accounts().first()->id();
    select(id);
    return id;
}

// ---- copies -----------------------------------------------------------------------------

void VaultListViewModel::valueCopied(const Account& entry) {
    // The clipboard now holds another value. Without a clipboard reader the next tick could not
    // tell, and would write a new code over it.
    stopFresh();
    recordCopy(entry);
}

void VaultListViewModel::codeCopied(const Account& entry, const QString& code) {
    if (m_keepCodesFresh)
        keepFresh(entry, code);
    else
        stopFresh();
    recordCopy(entry);
}

// Starts the store and returns without waiting. The inner lambda takes vault and id as parameters
// because those are copied into the coroutine; captures would be destroyed with the temporary
// lambda while it still runs.
void VaultListViewModel::recordCopy(const Account& entry) {
    if (!m_vault)
        return;
    // A copy time that cannot be stored is of no concern to the user.
    QCoro::connect(
        [](QPointer<VaultProvider> vault, QString id) -> QCoro::Task<> {
            try {
                if (vault)
                    co_await vault->trackCopy(id);
            } catch (...) {
            }
        }(m_vault, entry.id()),
        this, []() {});
}

// Copying another code replaces the entry and the code but keeps the one listener. A handle of 0
// stands for no listener.
void VaultListViewModel::keepFresh(const Account& entry, const QString& code) {
    m_freshId = entry.id();
    m_freshCode = code;
    if (!m_clockHandle)
        m_clockHandle = m_clock.addListener([this]() { tick(); });
}

void VaultListViewModel::stopFresh() {
    m_freshId.reset();
    m_freshCode.reset();
    if (m_clockHandle) {
        m_clock.removeListener(m_clockHandle);
        m_clockHandle = 0;
    }
}

// Renews the copied code when it has changed. With "111111" copied and "222222" now generated, the
// clipboard is rewritten if it still holds "111111"; if it holds anything else, the watch ends. A
// tick without a new code does nothing.
void VaultListViewModel::tick() {
    if (!m_freshId || !m_vault)
        return;
    // The entry is fetched anew at each tick, so one that was deleted or lost its code in the
    // meantime ends the watch.
    const AccountRef entry = m_vault->getAccount(*m_freshId);
    if (!entry || !entry->hasTotp()) {
        stopFresh();
        return;
    }
    const std::optional<QString> code = m_vault->generateTOTPCode(*entry);
    if (!code || code == m_freshCode)
        return;
    // The owner copied something else since (here or in another program): that stays.
    if (m_clipboardText && m_clipboardText() != m_freshCode) {
        stopFresh();
        return;
    }
    // Set only after the comparison above, which needs the old code, as that is what this object
    // last put on the clipboard.
    m_freshCode = code;
    if (m_clipboard)
        m_clipboard(*code); // a failed write is ignored; the next tick tries no more
}

// ---- entry actions ----------------------------------------------------------------------

QCoro::Task<> VaultListViewModel::deleteAccount(QString id) {
    // The object can be destroyed during the wait, so self is tested before m_selection is read.
    // If the deletion throws, the selection stays as it was.
    const QPointer<VaultListViewModel> self(this);
    co_await m_vault->deleteAccount(id);
    if (self && m_selection && m_selection->isSelected(id))
        m_selection->clear();
}

QCoro::Task<> VaultListViewModel::toggleFavourite(QString id) {
    co_await m_vault->toggleFavorite(std::move(id));
}

// The name is trimmed, so " Work " becomes "Work". No name, or one of blanks only, sends none to
// the vault as the folder.
QCoro::Task<> VaultListViewModel::moveToFolder(QString id, std::optional<QString> name) {
    std::optional<QString> folder;
    if (name && !name->trimmed().isEmpty())
        folder = name->trimmed();
    co_await m_vault->setAccountCategory(std::move(id), std::move(folder));
}

QCoro::Task<bool> VaultListViewModel::changeImage(QString id) {
    // There are two waits, for the picker and for the encoding, and after each one this object and
    // the vault are checked again before the next step uses them.
    const QPointer<VaultListViewModel> self(this);
    if (!m_picker)
        co_return false;
    const std::optional<QByteArray> bytes = co_await m_picker(nullptr);
    if (!bytes || !self || !m_vault)
        co_return false;
    const QString text = co_await encodeAccountImageAsync(*bytes);
    if (!self || !m_vault)
        co_return false;
    co_await m_vault->setAccountIcon(std::move(id), text);
    co_return true;
}

QCoro::Task<> VaultListViewModel::removeImage(QString id) {
    co_await m_vault->setAccountIcon(std::move(id), std::nullopt);
}

AccountRef VaultListViewModel::find(const QString& id) const {
    return m_vault ? m_vault->getAccount(id) : nullptr;
}

std::optional<QString> VaultListViewModel::codeFor(const Account& entry) const {
    return m_vault ? m_vault->generateTOTPCode(entry) : std::nullopt;
}

const ItemTemplate& VaultListViewModel::templateOf(const Account& entry) const {
    return m_vault->templateOf(entry);
}

const ItemTemplate& VaultListViewModel::templateById(const QString& key) const {
    return m_vault->templates().byId(key);
}

const QList<ItemTemplate>& VaultListViewModel::templates() const {
    return m_vault->templates().all();
}

QCoro::Task<std::optional<QString>> VaultListViewModel::loadGuide(QString id) {
    co_return co_await m_vault->getLoginGuide(std::move(id));
}

QCoro::Task<> VaultListViewModel::saveGuide(QString id, QString text) {
    co_await m_vault->saveLoginGuide(std::move(id), std::move(text));
}

// The user name wins over the e-mail, and that over the issuer. The website is the last resort,
// and for a login it is not used at all.
std::optional<QString> VaultListViewModel::subtitleOf(const Account& entry,
                                                      const ItemTemplate& itemTemplate) {
    // Its secrets do not open with this key: the owner can still see and delete it.
    if (entry.isUnreadable())
        return QStringLiteral("Cannot be read with this key");
    for (const std::optional<QString>& text : {entry.username(), entry.email(), entry.issuer()})
        if (const std::optional<QString> value = nonEmpty(text))
            return value;
    if (!isLogin(itemTemplate))
        if (const std::optional<QString> website = nonEmpty(entry.website())) {
            static const QRegularExpression scheme(QStringLiteral("^https?://"),
                                                   QRegularExpression::CaseInsensitiveOption);
            QString shown = *website;
            shown.remove(scheme);
            // A website that is nothing but its scheme gives no subtitle rather than an empty one.
            return shown.isEmpty() ? std::nullopt : std::optional<QString>(shown);
        }
    return std::nullopt;
}

} // namespace quillbox
