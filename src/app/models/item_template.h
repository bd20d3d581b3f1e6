#pragma once

#include "models/item_kind.h"
#include "models/json_support.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace quillbox {

class Account;

// Texts per module (labels, example hints), iterated in canonical module order.
using ModuleTexts = QMap<ItemModule, QString>;

struct ItemTemplateChanges;

// What a kind of entry is called, looks like and starts with. Seven are built in, one per
// kind; a stored copy of a built-in overrides it, and users add their own ("t_" + 8 hex).
struct ItemTemplate {
    QString key{};
    ItemKind kind = ItemKind::login;
    QString name{};
    // Present only on built-ins whose name was not changed.
    std::optional<QString> plural{};
    QString icon = QStringLiteral("person");
    ModuleSet modules{};
    ModuleTexts labels{};
    ModuleTexts hints{};
    QString nameLabel = QStringLiteral("Name");
    QString nameHint{};
    ModuleSet unavailable{};
    bool builtIn = false;
    // True only for a stored override of a built-in.
    bool changed = false;

    // The seven built-ins, in the order the set lists them.
    static const QList<ItemTemplate>& builtIns();
    static const ItemTemplate& builtInOf(ItemKind kind);

    // Reads a stored row (its JSON text, or the decoded value); `base` is the built-in the
    // row overrides. Absent when the row is unreadable or names no template.
    static std::optional<ItemTemplate> fromRow(const QString& key, const QString& data,
                                               const ItemTemplate* base = nullptr);
    static std::optional<ItemTemplate> fromRow(const QString& key, const Json& data,
                                               const ItemTemplate* base = nullptr);

    // What is stored: name, icon, modules and labels. Everything else comes from the built-in.
    Json toJson() const;
    QString encode() const;
    // A copy with the given fields replaced; the plural survives only an unchanged name.
    ItemTemplate copyWith(const ItemTemplateChanges& changes) const;

    // The template's label for the module, else the module's default label.
    QString labelOf(ItemModule module) const;
    std::optional<QString> hintOf(ItemModule module) const;
    // The modules this template may have.
    ModuleSet available() const { return ModuleSet::all().minus(unavailable); }
    QList<ItemModule> orderedModules() const { return modules.toList(); }
    // The modules an entry of this template shows: every module holding data, the app-only
    // switch only when set, and the others as the template and the entry's own choices say.
    ModuleSet modulesOf(const Account& account, bool hasGuide = false) const;
    // The modules for which the entry holds data.
    static ModuleSet contentOf(const Account& account, bool hasGuide);

    bool operator==(const ItemTemplate&) const = default;
};

struct ItemTemplateChanges {
    std::optional<QString> icon{};
    std::optional<QString> name{};
    std::optional<ModuleTexts> labels{};
    std::optional<ModuleSet> modules{};
};

// The icons a template can have, by key. An unknown key (one written by a newer version,
// say) shows the person icon.
struct ItemTemplateIcon {
    // The 24 keys in the order they are offered.
    static const QStringList& keys();
    // The Material Icons glyph name of a key.
    static QString icon(const QString& key);
};

} // namespace quillbox
