/*
 * Holds the draft of a folder's open rule and of the entries ticked for it, until save() hands
 * both to the vault. The constructor loads the stored state, the edit methods change only the
 * draft, and hasChanges() compares the two. Ticks are kept as a plain set of ids and filtered
 * through the folder's current entries whenever they are counted, compared or saved. While a save
 * runs, the edit methods return without effect.
 */
#include "ui/features/open_limit/view_models/folder_rule_view_model.h"

#include "providers/vault_provider.h"
#include "ui/features/open_limit/views/open_limit_text.h"

#include <algorithm>

namespace quillbox {

namespace {
QString entriesNoun(int n) {
    return n == 1 ? QStringLiteral("entry") : QStringLiteral("entries");
}
} // namespace

FolderRuleViewModel::FolderRuleViewModel(VaultProvider& vault, QString folder,
                                         std::optional<QString> admit, QObject* parent)
    : Observable(parent), m_vault(&vault), m_folder(std::move(folder)) {
    // Passing an entry to admit preselects the "always" rule, ticks that entry and starts at the
    // entry step. This is only a draft; the vault is not changed. The code reads m_folder because
    // folder has been moved from.
    m_selected = admit ? std::optional<OpenRule>(OpenRule::always) : vault.folderRule(m_folder);
    const QStringList admitted = vault.admittedIn(m_folder);
    m_ticked = QSet<QString>(admitted.begin(), admitted.end());
    if (admit) {
        m_ticked.insert(*admit);
        m_step = Step::entries;
    }
}

FolderRuleViewModel::~FolderRuleViewModel() {
    dispose();
}

void FolderRuleViewModel::notify() {
    if (!m_disposed)
        notifyListeners();
}

QList<AccountRef> FolderRuleViewModel::entries() const {
    QList<AccountRef> list;
    if (!m_vault)
        return list;
    for (const AccountRef& entry : m_vault->allAccounts())
        if (entry->category() == m_folder)
            list.append(entry);
    // Names are compared without case, and the stable sort keeps the vault's order for names that
    // are equal that way.
    std::stable_sort(list.begin(), list.end(), [](const AccountRef& a, const AccountRef& b) {
        return a->name().toLower() < b->name().toLower();
    });
    return list;
}

AccountRef FolderRuleViewModel::entryOf(const QString& id) const {
    if (!m_vault)
        return nullptr;
    const AccountRef entry = m_vault->getAccount(id);
    return entry && entry->category() == m_folder ? entry : nullptr;
}

std::optional<OpenRule> FolderRuleViewModel::stored() const {
    return m_vault ? m_vault->folderRule(m_folder) : std::nullopt;
}

// Ticks count only for entries still in the folder and not app-only. With a, b and c ticked and c
// since moved elsewhere, the result holds a and b, though c stays in m_ticked.
QStringList FolderRuleViewModel::admittedIds() const {
    QStringList ids;
    for (const AccountRef& entry : entries())
        if (!entry->appOnly() && m_ticked.contains(entry->id()))
            ids.append(entry->id());
    return ids;
}

bool FolderRuleViewModel::hasChanges() const {
    if (m_selected != stored())
        return true;
    // Ticks matter only under "always"; with another rule, or none, a differing set is no change.
    if (m_selected != OpenRule::always || !m_vault)
        return false;
    const QStringList now = admittedIds();
    const QStringList before = m_vault->admittedIn(m_folder);
    // Compared as sets, since the two lists may be in different orders.
    return QSet<QString>(now.begin(), now.end()) != QSet<QString>(before.begin(), before.end());
}

bool FolderRuleViewModel::emptyWithRule() const {
    if (!stored())
        return false;
    const QList<AccountRef> list = entries();
    // True for a folder without entries too, and for one that holds nothing but door codes.
    return std::all_of(list.begin(), list.end(),
                       [](const AccountRef& entry) { return bool(entry->doorCode()); });
}

int FolderRuleViewModel::tickedCount() const {
    return int(admittedIds().size());
}

int FolderRuleViewModel::tickableCount() const {
    const QList<AccountRef> list = entries();
    return int(std::count_if(list.begin(), list.end(),
                             [](const AccountRef& entry) { return !entry->appOnly(); }));
}

bool FolderRuleViewModel::allTicked() const {
    // With nothing tickable this is 0 == 0, so it returns true.
    return tickedCount() == tickableCount();
}

QString FolderRuleViewModel::changeLabel() const {
    if (m_selected == OpenRule::always) {
        const int n = tickedCount();
        // One ticked entry in "Work" gives “Work”: never ask · 1 entry. Passing all arguments in
        // one call keeps a "%2" inside a folder name from being replaced.
        return QStringLiteral("“%1”: never ask · %2 %3")
            .arg(m_folder, QString::number(n), entriesNoun(n));
    }
    return QStringLiteral("“%1”: %2")
        .arg(m_folder, OpenLimitText::folderRule(m_selected).toLower());
}

void FolderRuleViewModel::select(std::optional<OpenRule> rule) {
    if (m_saving || m_selected == rule)
        return;
    m_selected = rule;
    notify();
}

void FolderRuleViewModel::chooseEntries(bool entries) {
    const Step step = entries ? Step::entries : Step::rules;
    if (m_saving || m_step == step)
        return;
    m_step = step;
    notify();
}

void FolderRuleViewModel::tick(const QString& id, bool on) {
    if (m_saving)
        return;
    const AccountRef entry = entryOf(id);
    if (!entry || entry->appOnly() || m_ticked.contains(id) == on)
        return;
    if (on)
        m_ticked.insert(id);
    else
        m_ticked.remove(id);
    notify();
}

void FolderRuleViewModel::tickAll(bool on) {
    if (m_saving)
        return;
    // Clearing first also drops ticks of entries that have left the folder.
    m_ticked.clear();
    if (on)
        for (const AccountRef& entry : entries())
            if (!entry->appOnly())
                m_ticked.insert(entry->id());
    notify();
}

QCoro::Task<> FolderRuleViewModel::save() {
    if (m_saving || !m_vault)
        co_return;
    m_saving = true;
    notify();
    // The model may be destroyed while the save is awaited, so members are touched afterwards only
    // if this pointer is still set.
    const QPointer<FolderRuleViewModel> self(this);
    // Stays empty unless the rule is "always", which sets "no list" apart from an empty list of
    // admitted entries.
    std::optional<QStringList> ids;
    if (m_selected == OpenRule::always)
        ids = admittedIds();
    std::exception_ptr failure;
    try {
        co_await m_vault->setFolderRule(m_folder, m_selected, ids);
    } catch (...) {
        // The failure is held back so that m_saving is reset and listeners are told before the
        // caller receives it. The draft is kept, so the save can be tried again.
        failure = std::current_exception();
    }
    if (self) {
        m_saving = false;
        notify();
    }
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace quillbox
