/*
 * Builds the ordered list of templates once, from the built-ins and the stored rows, then answers
 * lookups by key or by entry. The index holds positions in that list, and neither changes after
 * the constructor. References returned by of and byId point into the set, so they must not outlive
 * it.
 */
#include "models/template_set.h"

#include "models/account.h"

#include <algorithm>

namespace quillbox {

TemplateSet::TemplateSet(const QMap<QString, QString>& rows) {
    for (const ItemTemplate& builtIn : ItemTemplate::builtIns()) {
        std::optional<ItemTemplate> stored;
        const auto row = rows.constFind(builtIn.key);
        if (row != rows.cend() && builtIn.kind != ItemKind::doorCode)
            stored = ItemTemplate::fromRow(builtIn.key, row.value(), &builtIn);
        m_all << stored.value_or(builtIn);
    }

    QList<ItemTemplate> user;
    for (auto row = rows.cbegin(); row != rows.cend(); ++row) {
        // Rows keyed by a kind's id belong to the built-in slots filled above; reading them here
        // would list an override a second time.
        if (ItemKind::fromId(row.key()))
            continue;
        if (auto t = ItemTemplate::fromRow(row.key(), row.value()))
            user << std::move(*t);
    }
    std::sort(user.begin(), user.end(), [](const ItemTemplate& a, const ItemTemplate& b) {
        const QString an = a.name.toLower();
        const QString bn = b.name.toLower();
        return an != bn ? an < bn : a.key < b.key;
    });
    m_all << user;

    // Positions are final only after the sort and the append, so the index is filled last. The
    // built-ins stay in front, which login() needs because it returns the first element.
    for (qsizetype i = 0; i < m_all.size(); ++i)
        m_index.insert(m_all[i].key, i);
}

const ItemTemplate* TemplateSet::lookup(const QString& key) const {
    const auto it = m_index.constFind(key);
    return it == m_index.cend() ? nullptr : &m_all[it.value()];
}

const ItemTemplate& TemplateSet::of(const Account& account) const {
    if (account.doorCode())
        return byId(ItemKind(ItemKind::doorCode).id());
    const std::optional<ItemMeta>& meta = account.meta();
    if (meta && meta->templateKey) {
        if (const ItemTemplate* t = lookup(*meta->templateKey))
            return *t;
    }
    return byId(account.kind().id());
}

std::optional<ItemTemplate> TemplateSet::find(const QString& key) const {
    if (const ItemTemplate* t = lookup(key))
        return *t;
    return std::nullopt;
}

const ItemTemplate& TemplateSet::byId(const QString& key) const {
    const ItemTemplate* t = lookup(key);
    return t ? *t : login();
}

} // namespace quillbox
