/*
 * Keeps the template rows, the set parsed from them and the entries' app-only flags in step with
 * the database. A template change first re-reads the stored metadata and rows, then works out
 * which entries must change their flag, and writes flags and template in an order that depends on
 * whether the template gains or loses appOnly. The helpers write to the database first and change
 * the held state after. Saving and deleting a template tell listeners once at the end, also after
 * a failure.
 */
#include "providers/vault_provider.h"

#include "models/errors.h"
#include "utils/logging.h"

#include <QSet>
#include <QUuid>

namespace quillbox {

namespace {
Q_LOGGING_CATEGORY(lc, "VaultProvider")

bool hasAppOnly(const ItemTemplate& itemTemplate) {
    return itemTemplate.modules.contains(ItemModule::appOnly);
}

// Reads the flag stored on the entry itself, which can differ from its template's modules; an
// entry without metadata counts as not flagged.
bool flaggedAppOnly(const Account& entry) {
    return entry.meta() && entry.meta()->appOnly;
}
} // namespace

const ItemTemplate& VaultProvider::templateOf(const Account& account) const {
    return m_templates.of(account);
}

qsizetype VaultProvider::entriesOf(const QString& key) const {
    qsizetype count = 0;
    for (const Held& entry : m_index.entries()) {
        if (m_templates.of(*entry).key == key)
            ++count;
    }
    return count;
}

// The first eight characters of a UUID come before its first dash, so an id looks like t_3f2a9c01.
QString VaultProvider::newTemplateId() {
    return QStringLiteral("t_") + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
}

// Rows and parsed set are replaced together here, so a caller hands over the complete map, not
// just the changed row.
void VaultProvider::_setTemplateRows(QMap<QString, QString> rows) {
    m_templateRows = std::move(rows);
    m_templates = TemplateSet(m_templateRows);
    m_filtered.reset(); // the template filter reads the set
}

QCoro::Task<> VaultProvider::readTemplatesAfterLoad() {
    co_await readTemplateRows(QStringLiteral("Cannot read the templates (%1)"));
}

QCoro::Task<> VaultProvider::_readTemplates() {
    co_await readTemplateRows(QStringLiteral("Cannot re-read the templates (%1)"));
}

// A failed read is logged and swallowed, so the rows held before stay in use; the failure text
// needs a %1 for the error's type name.
QCoro::Task<> VaultProvider::readTemplateRows(QString failure) {
    const QPointer<VaultProvider> self(this);
    try {
        QMap<QString, QString> rows = co_await m_database.getTemplates();
        if (self)
            _setTemplateRows(std::move(rows));
    } catch (...) {
        qCWarning(lc).noquote() << failure.arg(errorTypeName(std::current_exception()));
    }
}

QCoro::Task<> VaultProvider::reloadTemplates() {
    const QPointer<VaultProvider> self(this);
    const QMap<QString, QString> before = m_templateRows;
    co_await _readTemplates();
    if (self && m_templateRows != before)
        notifyListeners();
}

QCoro::Task<> VaultProvider::_readLayouts() {
    const QPointer<VaultProvider> self(this);
    // Everything is read into locals first and the index is replaced only at the end, so a read
    // that throws leaves the held entries and templates as they were.
    const QHash<QString, MySQLService::StoredMeta> metas = co_await m_database.getItemMetas();
    QMap<QString, QString> rows = co_await m_database.getTemplates();
    ensureAlive(self);

    QSet<QString> heldIds;
    for (const Held& entry : m_index.entries())
        heldIds.insert(entry->id());
    QList<Held> added;
    for (auto it = metas.constBegin(); it != metas.constEnd(); ++it) {
        if (heldIds.contains(it.key()))
            continue;
        const std::optional<Account> stored = co_await m_database.getAccount(it.key());
        ensureAlive(self);
        if (stored)
            added.append(std::make_shared<Account>(*stored));
    }

    QList<Held> next;
    next.reserve(m_index.size() + added.size());
    QSet<QString> nextIds;
    for (const Held& entry : m_index.entries()) {
        const auto meta = metas.constFind(entry->id());
        if (meta == metas.constEnd())
            continue; // deleted elsewhere
        if (entry->meta() == meta->meta) {
            next.append(entry);
        } else {
            // Held entries are shared pointers that others may hold too, so a changed one is
            // copied instead of altered. Its own update time is passed along, because reading
            // metadata is not an edit.
            auto changed = std::make_shared<Account>(*entry);
            changed->setMeta(meta->meta, entry->updatedAt());
            next.append(std::move(changed));
        }
        nextIds.insert(entry->id());
    }
    // A poll that ran while the new entries were read may have brought them in already.
    for (const Held& entry : added) {
        if (!nextIds.contains(entry->id())) {
            nextIds.insert(entry->id());
            next.append(entry);
        }
    }
    m_index.setEntries(std::move(next));
    _setTemplateRows(std::move(rows));
}

QCoro::Task<> VaultProvider::refreshLayouts() {
    const QPointer<VaultProvider> self(this);
    co_await _readLayouts();
    if (self)
        notifyListeners();
}

// An entry that names appOnly in its own added or removed modules has decided for itself, so
// template changes leave its flag alone.
bool VaultProvider::_ownAppOnly(const Account& entry) {
    return entry.meta() && (entry.meta()->added.contains(ItemModule::appOnly) ||
                            entry.meta()->removed.contains(ItemModule::appOnly));
}

// Picks the entries whose flag must follow the template. If the current template lacks appOnly and
// the new one has it, these are the key's entries with no door code, no choice of their own and a
// flag still false. An unknown key counts as lacking appOnly, and a template that does not change
// in this respect gives an empty list.
QList<VaultProvider::Held> VaultProvider::flippingEntries(const QString& key, bool appOnly) const {
    const std::optional<ItemTemplate> current = m_templates.find(key);
    const bool before = current && hasAppOnly(*current);
    if (appOnly == before)
        return {};
    QList<Held> flipping;
    for (const Held& entry : m_index.entries()) {
        if (m_templates.of(*entry).key == key && !entry->doorCode() && !_ownAppOnly(*entry) &&
            flaggedAppOnly(*entry) == before)
            flipping.append(entry);
    }
    return flipping;
}

QList<AccountRef> VaultProvider::appOnlyChanges(const QString& key, bool appOnly) const {
    QList<AccountRef> changes;
    for (const Held& entry : flippingEntries(key, appOnly))
        changes.append(entry);
    return changes;
}

// Metadata equal to the default is stored as none. The same time goes to the database and the held
// entry, which changes only after the write succeeded. Telling listeners is left to the caller.
QCoro::Task<> VaultProvider::_setMeta(Held entry, std::optional<ItemMeta> meta) {
    const QPointer<VaultProvider> self(this);
    const QDateTime time = m_clock.now();
    if (meta && meta->isDefault())
        meta.reset();
    co_await m_database.setItemMeta(entry->id(), meta, time);
    ensureAlive(self);
    m_index.update(entry->id(), [&](Account& held) { held.setMeta(meta, time); });
}

QCoro::Task<> VaultProvider::_setAppOnly(QList<Held> entries, bool value) {
    for (const Held& entry : entries) {
        const ItemMeta meta = entry->meta().value_or(ItemMeta{}).copyWith({.appOnly = value});
        co_await _setMeta(entry, meta);
    }
}

// Without json the stored row is deleted, and itemTemplate then says which template applies
// afterwards.
QCoro::Task<> VaultProvider::_replaceTemplate(QString key, ItemTemplate itemTemplate,
                                              std::optional<QString> json) {
    const QPointer<VaultProvider> self(this);
    std::exception_ptr failure;
    try {
        // Decide on the stored state, not on what this desktop last saw.
        co_await _readLayouts();
        ensureAlive(self);
        const bool after = hasAppOnly(itemTemplate);
        const std::optional<ItemTemplate> current = m_templates.find(key);
        const bool before = current && hasAppOnly(*current);
        // Worked out before the first write, since both the flags and m_templates it compares
        // change further down.
        const QList<Held> flipping = flippingEntries(key, after);

        // Agents never get an entry earlier than the template change that grants it: flags
        // are set before a tightening template is stored ...
        if (after && !before) {
            // A separate list is walked because _setMeta changes the index between iterations.
            const QList<Held> entries = m_index.entries();
            for (const Held& entry : entries) {
                if (m_templates.of(*entry).key != key || entry->doorCode() || _ownAppOnly(*entry) ||
                    !flaggedAppOnly(*entry))
                    continue;
                // Already app-only: that becomes the entry's own choice, so it stays app-only
                // when the template is loosened again later.
                ItemMeta meta = *entry->meta();
                ModuleSet own = meta.added;
                own.insert(ItemModule::appOnly);
                const ItemMeta ownChoice = meta.copyWith({.added = own});
                co_await _setMeta(entry, ownChoice);
            }
            co_await _setAppOnly(flipping, true);
        }

        // The change goes into a copy, which replaces the held rows only once the database has
        // accepted it.
        QMap<QString, QString> rows = m_templateRows;
        if (!json) {
            co_await m_database.deleteTemplate(key);
            rows.remove(key);
        } else {
            co_await m_database.saveTemplate(key, *json);
            rows.insert(key, *json);
        }
        ensureAlive(self);
        _setTemplateRows(std::move(rows));

        // ... and cleared only after a loosening template is stored.
        if (!after)
            co_await _setAppOnly(flipping, false);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        notifyListeners();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> VaultProvider::saveTemplate(ItemTemplate itemTemplate) {
    const QString key = itemTemplate.key;
    // Encoded ahead of the call, which moves the template away.
    const QString json = itemTemplate.encode();
    co_await _replaceTemplate(key, std::move(itemTemplate), json);
}

// A key that names an item kind falls back to the built-in template, and _replaceTemplate adjusts
// the flags for it. For other keys, the entries that name the template are released from it.
QCoro::Task<> VaultProvider::deleteTemplate(QString key) {
    if (const std::optional<ItemKind> kind = ItemKind::fromId(key)) {
        co_await _replaceTemplate(key, ItemTemplate::builtInOf(*kind), std::nullopt);
        co_return;
    }
    const QPointer<VaultProvider> self(this);
    std::exception_ptr failure;
    try {
        co_await _readLayouts();
        ensureAlive(self);
        QList<Held> following;
        for (const Held& entry : m_index.entries()) {
            if (entry->meta() && entry->meta()->templateKey == key)
                following.append(entry);
        }
        co_await m_database.deleteTemplate(key);
        ensureAlive(self);
        QMap<QString, QString> rows = m_templateRows;
        rows.remove(key);
        _setTemplateRows(std::move(rows));
        // The entries go back to their kind's template; everything else in their metadata,
        // the app-only flag too, stays.
        for (const Held& entry : following) {
            const ItemMeta meta = entry->meta()->copyWith({.templateKey = givenAbsent<QString>()});
            co_await _setMeta(entry, meta);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        notifyListeners();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace quillbox
