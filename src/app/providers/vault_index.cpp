/*
 * Holds the vault's entries in load order beside their pre-lowered search texts, and answers list,
 * search, folder and count requests from them. The two lists share positions, so every change has
 * to touch both in step. A filtered request takes the cached list order, narrows cached matches of
 * earlier queries for the new one, and maps the matching positions onto list places. Both caches
 * are built on first use inside const methods and dropped by the mutators, so a change that skips
 * the reset would leave positions pointing at the wrong entries.
 */
#include "providers/vault_index.h"

#include <QHash>
#include <algorithm>
#include <bit>
#include <numeric>

namespace quillbox {

// The switch has no default; a value outside the four enumerators falls through to the null
// string.
QString filterOptionName(FilterOption option) {
    switch (option) {
    case FilterOption::all:
        return QStringLiteral("all");
    case FilterOption::totp:
        return QStringLiteral("totp");
    case FilterOption::favorites:
        return QStringLiteral("favorites");
    case FilterOption::template_:
        return QStringLiteral("template");
    }
    return {};
}

// Tries each option's own name, so the two directions cannot disagree. The comparison is
// case-sensitive, and a new option has to be added to this list to be found.
std::optional<FilterOption> filterOptionFromName(const QString& name) {
    for (FilterOption option : {FilterOption::all, FilterOption::totp, FilterOption::favorites,
                                FilterOption::template_}) {
        if (filterOptionName(option) == name)
            return option;
    }
    return std::nullopt;
}

namespace {
QString lowered(const std::optional<QString>& text) {
    return text ? text->toLower() : QString();
}
constexpr QChar kSeparator = QChar(u'\0');
} // namespace

// The name has to stay first: SearchText takes the length of element 0 to cut the name back out of
// the joined string.
std::array<QString, 6> searchedTexts(const Account& account) {
    return {account.name().toLower(),
            lowered(account.username()),
            lowered(account.issuer()),
            lowered(account.email()),
            lowered(account.website()),
            account.doorCode() ? account.doorCode()->door.toLower() : QString()};
}

SearchText::SearchText(const Account& account) {
    // Each text lowered on its own, as the search has always lowered them: QString::toLower
    // is not the same over a joined string (a lone surrogate after a changed letter becomes
    // U+FFFD).
    const std::array<QString, 6> texts = searchedTexts(account);
    // Each text counts one extra unit for its separator, absent ones too: a four-letter name with
    // five absent texts needs 4 + 6 = 10.
    qsizetype length = 0;
    bool separatorInside = false;
    for (const QString& text : texts) {
        length += text.size() + 1;
        separatorInside = separatorInside || text.contains(kSeparator);
    }
    m_text.reserve(length);
    for (const QString& text : texts) {
        m_text += text;
        m_text += kSeparator;
    }
    // The name is recovered by length rather than by looking for the separator, so a name that
    // itself holds U+0000 still comes back whole.
    m_nameLength = texts[0].size();
    if (separatorInside)
        m_withSeparator = std::make_unique<const std::array<QString, 6>>(texts);
}

// The query must already be lower-cased, as nothing is folded here. An empty query is found in
// every entry.
bool SearchText::contains(QStringView loweredQuery) const {
    if (!loweredQuery.contains(kSeparator))
        return QStringView(m_text).contains(loweredQuery);
    // A query holding the separator could match across two texts: each text on its own.
    if (m_withSeparator) {
        return std::any_of(m_withSeparator->begin(), m_withSeparator->end(),
                           [&](const QString& text) { return text.contains(loweredQuery); });
    }
    // Here no text holds U+0000, so each token is exactly one of the texts.
    for (const QStringView text : QStringView(m_text).tokenize(kSeparator)) {
        if (text.contains(loweredQuery))
            return true;
    }
    return false;
}

// Surrogates sort by their own values: U+1F600, stored as D83D DE00, comes before U+FF21 although
// its code point is higher. A text that is a prefix of another comes first.
bool codeUnitLess(QStringView a, QStringView b) {
    return std::lexicographical_compare(a.utf16(), a.utf16() + a.size(), b.utf16(),
                                        b.utf16() + b.size());
}

bool listedBefore(const Account& a, QStringView aLoweredName, const Account& b,
                  QStringView bLoweredName) {
    if (a.isFavorite() != b.isFavorite())
        return a.isFavorite();
    const std::optional<QDateTime>& copiedA = a.lastCopied();
    const std::optional<QDateTime>& copiedB = b.lastCopied();
    if (copiedA || copiedB) {
        // Two equal copy times make neither entry come first; the names are not consulted, and the
        // stable sort then keeps load order.
        if (copiedA && copiedB)
            return *copiedA > *copiedB;
        return copiedA.has_value();
    }
    return codeUnitLess(aLoweredName, bLoweredName);
}

// Matches are stored as positions, so they lose their meaning once entries are added, removed or
// replaced.
void VaultIndex::entriesChanged() {
    m_listed.reset();
    m_matches.clear();
}

void VaultIndex::setEntries(QList<Entry> entries) {
    QHash<const Account*, std::shared_ptr<const SearchText>> known;
    known.reserve(m_entries.size());
    for (qsizetype i = 0; i < m_entries.size(); ++i)
        known.insert(m_entries[i].get(), m_texts[i]);
    QList<std::shared_ptr<const SearchText>> texts;
    texts.reserve(entries.size());
    for (const Entry& entry : entries) {
        // An object not held before yields a null pointer here and gets new texts. Entries must
        // not be null, as they are dereferenced.
        auto text = known.value(entry.get());
        texts.append(text ? std::move(text) : std::make_shared<const SearchText>(*entry));
    }
    // The old objects stay alive until here, so no new object can share an old one's address.
    m_entries = std::move(entries);
    m_texts = std::move(texts);
    entriesChanged();
}

void VaultIndex::setEntries(QList<std::shared_ptr<Account>> entries) {
    QList<Entry> held;
    held.reserve(entries.size());
    // Only the pointers move into the read-only list; the accounts themselves are not copied.
    for (std::shared_ptr<Account>& entry : entries)
        held.append(std::move(entry));
    setEntries(std::move(held));
}

VaultIndex::Entry VaultIndex::update(const QString& id,
                                     const std::function<void(Account&)>& change) {
    const qsizetype at = indexOf(id);
    if (at < 0)
        return nullptr;
    auto copy = std::make_shared<Account>(*m_entries[at]);
    // The change runs on the copy before anything held is touched, so if it throws, the index is
    // as it was.
    change(*copy);
    m_entries[at] = copy;
    // The searched texts stay, and with them the matches; the order may move.
    m_listed.reset();
    return copy;
}

void VaultIndex::append(Entry entry) {
    // The texts are made first, because the next line moves the entry away.
    m_texts.append(std::make_shared<const SearchText>(*entry));
    m_entries.append(std::move(entry));
    entriesChanged();
}

void VaultIndex::replaceAt(qsizetype index, Entry entry) {
    // Compares object identity, not contents: the same object keeps both caches, while an equal
    // but separate one replaces it. The index must be in range.
    if (m_entries[index] == entry)
        return;
    m_texts[index] = std::make_shared<const SearchText>(*entry);
    m_entries[index] = std::move(entry);
    entriesChanged();
}

qsizetype VaultIndex::removeAll(const QString& id) {
    qsizetype removed = 0;
    // Goes backwards so that a removal shifts only positions already visited; going forwards, the
    // second of two adjacent duplicates would be skipped.
    for (qsizetype i = m_entries.size() - 1; i >= 0; --i) {
        if (m_entries[i]->id() == id) {
            m_entries.removeAt(i);
            m_texts.removeAt(i);
            ++removed;
        }
    }
    if (removed > 0)
        entriesChanged();
    return removed;
}

qsizetype VaultIndex::indexOf(const QString& id) const {
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i]->id() == id)
            return i;
    }
    return -1;
}

VaultIndex::Entry VaultIndex::find(const QString& id) const {
    const qsizetype i = indexOf(id);
    return i < 0 ? nullptr : m_entries[i];
}

const VaultIndex::Listed& VaultIndex::listed() const {
    if (!m_listed) {
        std::vector<qint32> order(size_t(m_entries.size()));
        std::iota(order.begin(), order.end(), qint32(0));
        // Sorts positions instead of entries, so each comparison can reach both the entry and its
        // lowered name. Stability keeps ties in load order.
        std::stable_sort(order.begin(), order.end(), [this](qint32 a, qint32 b) {
            return listedBefore(*m_entries[a], m_texts[a]->name(), *m_entries[b],
                                m_texts[b]->name());
        });
        Listed listed;
        listed.entries.reserve(m_entries.size());
        listed.placeOf.resize(order.size());
        for (size_t place = 0; place < order.size(); ++place) {
            listed.entries.append(m_entries[order[place]]);
            // Inverts the order: with order {2, 0, 1}, the entry at position 2 is listed first, so
            // placeOf becomes {1, 2, 0}.
            listed.placeOf[size_t(order[place])] = qint32(place);
        }
        m_listed = std::move(listed);
    }
    return *m_listed;
}

// Keeps a stack of queries, each containing the one below. After "g", "gi", "git", going back to
// "gi" drops "git" and returns the stored positions without a scan; "gx" then drops "gi" and tests
// only the matches of "g". The returned reference holds until the next call or change.
const std::vector<qint32>& VaultIndex::matching(const QString& loweredQuery) const {
    // Matches of a query the new one does not contain say nothing about it.
    while (!m_matches.isEmpty() && !loweredQuery.contains(m_matches.last().query))
        m_matches.removeLast();
    if (!m_matches.isEmpty() && m_matches.last().query == loweredQuery)
        return m_matches.last().positions;
    // Every match of the new query is a match of one it contains: only those are looked at.
    std::vector<qint32> found;
    const auto test = [&](qint32 at) {
        if (m_texts[at]->contains(loweredQuery))
            found.push_back(at);
    };
    if (m_matches.isEmpty()) {
        found.reserve(size_t(m_texts.size()));
        for (qint32 at = 0; at < qint32(m_texts.size()); ++at)
            test(at);
    } else {
        // This refers into the stack, so the new matches are collected separately and appended
        // only after the loop; appending may move the stack's elements.
        const std::vector<qint32>& narrower = m_matches.last().positions;
        found.reserve(narrower.size());
        for (const qint32 at : narrower)
            test(at);
    }
    // The reserve was for the worst case, and the result may stay on the stack for long, so the
    // spare room is given back.
    found.shrink_to_fit();
    m_matches.append({loweredQuery, std::move(found)});
    return m_matches.last().positions;
}

bool keptByOption(const Account& account, const VaultFilter& filter, const TemplateSet& templates) {
    switch (filter.option) {
    case FilterOption::all:
        return true;
    case FilterOption::totp:
        return account.hasTotp();
    case FilterOption::favorites:
        return account.isFavorite();
    case FilterOption::template_:
        return templates.of(account).key == filter.templateFilter;
    }
    return true;
}

namespace {
bool keptByFilter(const Account& account, const VaultFilter& filter, const TemplateSet& templates) {
    // An entry without a folder never equals a chosen one, so it is kept only when no folder is
    // chosen.
    if (filter.folder && account.category() != filter.folder)
        return false;
    return keptByOption(account, filter, templates);
}
} // namespace

QList<AccountRef> VaultIndex::filtered(const VaultFilter& filter,
                                       const TemplateSet& templates) const {
    const Listed& list = listed();
    const bool everyEntry = !filter.folder && filter.option == FilterOption::all;
    const QString query = filter.searchQuery.toLower();
    if (query.isEmpty()) {
        if (everyEntry)
            return list.entries; // shared, not copied
        QList<AccountRef> kept;
        for (const Entry& entry : list.entries) {
            if (keptByFilter(*entry, filter, templates))
                kept.append(entry);
        }
        return kept;
    }
    // The matches are in load order: their places in the list, marked in a bit set, give
    // them in list order in one pass.
    const std::vector<qint32>& matches = matching(query);
    // Rounds up to whole 64-bit words: 65 entries need (65 + 63) / 64 = 2.
    std::vector<quint64> marked((size_t(list.entries.size()) + 63) / 64);
    for (const qint32 at : matches) {
        const auto place = size_t(list.placeOf[size_t(at)]);
        // Place 70 becomes bit 6 of word 1, and the loop below turns it back into 1 * 64 + 6.
        marked[place / 64] |= quint64(1) << (place % 64);
    }
    QList<AccountRef> kept;
    kept.reserve(qsizetype(matches.size()));
    for (size_t word = 0; word < marked.size(); ++word) {
        // Clearing the lowest set bit each round makes the places come out ascending: 1100 gives
        // bit 2, then 1000 gives bit 3.
        for (quint64 bits = marked[word]; bits != 0; bits &= bits - 1) {
            const Entry& entry =
                list.entries[qsizetype(word * 64 + size_t(std::countr_zero(bits)))];
            // Folder and option are tested here, not in the cached matches, which depend on the
            // query alone and so survive a switch of filter.
            if (everyEntry || keptByFilter(*entry, filter, templates))
                kept.append(entry);
        }
    }
    return kept;
}

QStringList VaultIndex::folders() const {
    QStringList names;
    QHash<QString, std::optional<QDateTime>> latest;
    for (const Entry& entry : m_entries) {
        const std::optional<QString>& folder = entry->category();
        if (!folder || folder->isEmpty())
            continue;
        // Keeps the latest copy time per folder; a folder whose entries were never copied stays
        // without one and sorts after the others.
        auto it = latest.find(*folder);
        if (it == latest.end()) {
            names.append(*folder);
            latest.insert(*folder, entry->lastCopied());
        } else if (entry->lastCopied() && (!*it || **it < *entry->lastCopied())) {
            *it = entry->lastCopied();
        }
    }
    std::stable_sort(names.begin(), names.end(), [&](const QString& a, const QString& b) {
        // Every name was inserted above, so these lookups add nothing to the hash and the first
        // reference stays valid during the second.
        const std::optional<QDateTime>& copiedA = latest[a];
        const std::optional<QDateTime>& copiedB = latest[b];
        if (copiedA || copiedB) {
            if (copiedA && copiedB)
                return *copiedA > *copiedB;
            return copiedA.has_value();
        }
        return codeUnitLess(a, b);
    });
    return names;
}

// Counted anew on each call, so no cache has to be dropped for it; a favourite with a code counts
// in both figures.
VaultStats VaultIndex::stats() const {
    VaultStats stats;
    stats.total = m_entries.size();
    for (const Entry& entry : m_entries) {
        if (entry->hasTotp())
            ++stats.withTotp;
        if (entry->isFavorite())
            ++stats.favorites;
    }
    return stats;
}

} // namespace quillbox
