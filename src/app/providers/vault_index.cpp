#include "providers/vault_index.h"

#include <QHash>
#include <algorithm>
#include <numeric>

namespace quillbox {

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
} // namespace

SearchText::SearchText(const Account& account)
    : texts{account.name().toLower(),
            lowered(account.username()),
            lowered(account.issuer()),
            lowered(account.email()),
            lowered(account.website()),
            account.doorCode() ? account.doorCode()->door.toLower() : QString()} {}

bool SearchText::contains(const QString& loweredQuery) const {
    for (const QString& text : texts) {
        if (text.contains(loweredQuery))
            return true;
    }
    return false;
}

bool codeUnitLess(QStringView a, QStringView b) {
    return std::lexicographical_compare(a.utf16(), a.utf16() + a.size(), b.utf16(),
                                        b.utf16() + b.size());
}

bool listedBefore(const Account& a, const QString& aLoweredName, const Account& b,
                  const QString& bLoweredName) {
    if (a.isFavorite() != b.isFavorite())
        return a.isFavorite();
    const std::optional<QDateTime>& copiedA = a.lastCopied();
    const std::optional<QDateTime>& copiedB = b.lastCopied();
    if (copiedA || copiedB) {
        if (copiedA && copiedB)
            return *copiedA > *copiedB;
        return copiedA.has_value();
    }
    return codeUnitLess(aLoweredName, bLoweredName);
}

void VaultIndex::setEntries(QList<Entry> entries) {
    QHash<const Account*, std::shared_ptr<const SearchText>> known;
    known.reserve(m_entries.size());
    for (qsizetype i = 0; i < m_entries.size(); ++i)
        known.insert(m_entries[i].get(), m_texts[i]);
    QList<std::shared_ptr<const SearchText>> texts;
    texts.reserve(entries.size());
    for (const Entry& entry : entries) {
        auto text = known.value(entry.get());
        texts.append(text ? std::move(text) : std::make_shared<const SearchText>(*entry));
    }
    // The old objects stay alive until here, so no new object can share an old one's address.
    m_entries = std::move(entries);
    m_texts = std::move(texts);
    m_order.reset();
}

void VaultIndex::setEntries(QList<std::shared_ptr<Account>> entries) {
    QList<Entry> held;
    held.reserve(entries.size());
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
    change(*copy);
    m_entries[at] = copy;
    m_order.reset();
    return copy;
}

void VaultIndex::append(Entry entry) {
    m_texts.append(std::make_shared<const SearchText>(*entry));
    m_entries.append(std::move(entry));
    m_order.reset();
}

void VaultIndex::replaceAt(qsizetype index, Entry entry) {
    if (m_entries[index] == entry)
        return;
    m_texts[index] = std::make_shared<const SearchText>(*entry);
    m_entries[index] = std::move(entry);
    m_order.reset();
}

qsizetype VaultIndex::removeAll(const QString& id) {
    qsizetype removed = 0;
    for (qsizetype i = m_entries.size() - 1; i >= 0; --i) {
        if (m_entries[i]->id() == id) {
            m_entries.removeAt(i);
            m_texts.removeAt(i);
            ++removed;
        }
    }
    if (removed > 0)
        m_order.reset();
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

const QList<qsizetype>& VaultIndex::order() const {
    if (!m_order) {
        QList<qsizetype> order(m_entries.size());
        std::iota(order.begin(), order.end(), qsizetype(0));
        std::stable_sort(order.begin(), order.end(), [this](qsizetype a, qsizetype b) {
            return listedBefore(*m_entries[a], m_texts[a]->name(), *m_entries[b],
                                m_texts[b]->name());
        });
        m_order = std::move(order);
    }
    return *m_order;
}

QList<AccountRef> VaultIndex::filtered(const VaultFilter& filter,
                                       const TemplateSet& templates) const {
    const QString query = filter.searchQuery.toLower();
    const bool searching = !query.isEmpty();
    QList<AccountRef> kept;
    kept.reserve(m_entries.size());
    for (const qsizetype i : order()) {
        const Account& account = *m_entries[i];
        if (filter.folder && account.category() != filter.folder)
            continue;
        switch (filter.option) {
        case FilterOption::all:
            break;
        case FilterOption::totp:
            if (!account.hasTotp())
                continue;
            break;
        case FilterOption::favorites:
            if (!account.isFavorite())
                continue;
            break;
        case FilterOption::template_:
            if (templates.of(account).key != filter.templateFilter)
                continue;
            break;
        }
        if (searching && !m_texts[i]->contains(query))
            continue;
        kept.append(m_entries[i]);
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
        auto it = latest.find(*folder);
        if (it == latest.end()) {
            names.append(*folder);
            latest.insert(*folder, entry->lastCopied());
        } else if (entry->lastCopied() && (!*it || **it < *entry->lastCopied())) {
            *it = entry->lastCopied();
        }
    }
    std::stable_sort(names.begin(), names.end(), [&](const QString& a, const QString& b) {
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
