#pragma once

#include "models/item_template.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

namespace quillbox {

class Account;

// Every template in force: the seven built-in slots (each the built-in or its stored
// override), then the user templates by lower-cased name, ties by key.
class TemplateSet {
public:
    // `rows` maps template keys to their stored JSON texts. A row for the door-code template
    // is ignored; an unreadable override falls back to the built-in; an unreadable user
    // template is skipped.
    explicit TemplateSet(const QMap<QString, QString>& rows = {});

    const QList<ItemTemplate>& all() const { return m_all; }
    // The template an entry follows: the door-code one for door codes, else the one its
    // metadata names when it exists, else its kind's, else the login template.
    const ItemTemplate& of(const Account& account) const;
    std::optional<ItemTemplate> find(const QString& key) const;
    // The template with that key, or the login template.
    const ItemTemplate& byId(const QString& key) const;
    const ItemTemplate& login() const { return m_all.first(); }

private:
    const ItemTemplate* lookup(const QString& key) const;

    QList<ItemTemplate> m_all;
    QHash<QString, qsizetype> m_index;
};

} // namespace quillbox
