/*
 * Supplies the built-in templates, turns stored rows into templates and back, and works out which
 * modules an entry shows. A row is read over an optional base: toJson writes only part of a
 * template, so fromRow takes the rest from that base and needs it again on each read of an
 * override. For display, modulesOf joins the data found by contentOf, the template's own modules,
 * and the added and removed sets in the entry's metadata. The built-in list and the icon keys are
 * created on first use and shared afterwards.
 */
#include "models/item_template.h"

#include "models/account.h"
#include "models/json_reader.h"

namespace quillbox {

namespace {

// Text made only of white space counts as none, so a field holding just blanks does not make its
// module appear.
bool hasText(const std::optional<QString>& text) {
    return text && !text->trimmed().isEmpty();
}

// Fills in what is the same for each built-in, so the table below can leave it out: the key is the
// id of the kind, not a separate name.
ItemTemplate builtIn(ItemTemplate t) {
    t.key = t.kind.id();
    t.builtIn = true;
    return t;
}

QList<ItemTemplate> makeBuiltIns() {
    using M = ItemModule;
    // Designated initializers have to follow the member order of ItemTemplate; members left out
    // keep their defaults, such as the "Name" label. Login has to stay first because builtInOf
    // falls back to the first element. A label may belong to a module the template does not start
    // with: License names the username module "Registered to", ready for an entry that shows it.
    return {
        builtIn({.kind = ItemKind::login,
                 .name = "Login",
                 .plural = "Logins",
                 .icon = "person",
                 .modules = {M::website, M::username, M::password, M::totp, M::guide, M::questions,
                             M::backupCodes, M::notes},
                 .hints = {{M::website, "https://github.com"}, {M::username, "Username or email"}},
                 .nameLabel = "Account Name",
                 .nameHint = "e.g. GitHub"}),
        builtIn({.kind = ItemKind::apiKey,
                 .name = "API key",
                 .plural = "API keys",
                 .icon = "key",
                 .modules = {M::website, M::password, M::expires},
                 .labels = {{M::password, "Key"}, {M::website, "Dashboard"}},
                 .hints = {{M::website, "platform.openai.com"}},
                 .nameHint = "e.g. OpenAI API key",
                 .unavailable = {M::username, M::totp}}),
        builtIn({.kind = ItemKind::wifi,
                 .name = "Wi-Fi",
                 .plural = "Wi-Fi",
                 .icon = "wifi",
                 .modules = {M::username, M::password},
                 .labels = {{M::username, "Network name"}},
                 .hints = {{M::username, "SSID"}},
                 .nameHint = "e.g. Home Wi-Fi"}),
        builtIn({.kind = ItemKind::license,
                 .name = "License",
                 .plural = "Licenses",
                 .icon = "license",
                 .modules = {M::password},
                 .labels = {{M::password, "License key"}, {M::username, "Registered to"}},
                 .nameHint = "e.g. Windows 11 Home"}),
        builtIn({.kind = ItemKind::device,
                 .name = "Device",
                 .plural = "Devices",
                 .icon = "device",
                 .modules = {M::website, M::username, M::password},
                 .labels = {{M::website, "Address"}, {M::username, "User"}},
                 .hints = {{M::website, "192.168.0.10 or host name"}},
                 .nameHint = "e.g. Raspberry Pi"}),
        builtIn({.kind = ItemKind::note,
                 .name = "Note",
                 .plural = "Notes",
                 .icon = "note",
                 .modules = {M::notes, M::appOnly},
                 .labels = {{M::notes, "Text"}, {M::password, "Secret"}},
                 .nameHint = "e.g. Recovery phrase"}),
        builtIn({.kind = ItemKind::doorCode,
                 .name = "Door code",
                 .plural = "Door codes",
                 .icon = "door"}),
    };
}

struct IconEntry {
    const char* key;
    const char* glyph;
};

// The first row doubles as the glyph for unknown keys, and the row order is the order keys()
// returns. Templates store the key, so renaming one here makes templates that already use it show
// the person glyph.
constexpr IconEntry kIcons[] = {
    {"person", "person_outline"},
    {"key", "key"},
    {"wifi", "wifi"},
    {"license", "workspace_premium"},
    {"device", "dns"},
    {"note", "sticky_note_2"},
    {"door", "door_front"},
    {"id", "badge"},
    {"card", "credit_card"},
    {"bank", "account_balance"},
    {"home", "home"},
    {"work", "work"},
    {"school", "school"},
    {"health", "medical_services"},
    {"car", "directions_car"},
    {"travel", "flight"},
    {"phone", "smartphone"},
    {"mail", "mail"},
    {"cloud", "cloud"},
    {"code", "code"},
    {"game", "sports_esports"},
    {"shop", "shopping_bag"},
    {"lock", "lock"},
    {"star", "star"},
};

} // namespace

const QList<ItemTemplate>& ItemTemplate::builtIns() {
    static const QList<ItemTemplate> all = makeBuiltIns();
    return all;
}

const ItemTemplate& ItemTemplate::builtInOf(ItemKind kind) {
    for (const ItemTemplate& t : builtIns()) {
        if (t.kind == kind)
            return t;
    }
    // Reached only for a kind that no built-in has; the login template stands in, so the returned
    // reference is valid in either case.
    return builtIns().first();
}

std::optional<ItemTemplate> ItemTemplate::fromRow(const QString& key, const QString& data,
                                                  const ItemTemplate* base) {
    std::optional<Json> decoded;
    try {
        // Passing the depth or size bound throws, while text that is not JSON gives an empty
        // result; both end as an absent template here, so the caller has one failure case to
        // handle.
        decoded = decodeJson(data);
    } catch (const JsonLimitError&) {
        return std::nullopt;
    }
    if (!decoded || !decoded->is_object())
        return std::nullopt;
    return fromRow(key, *decoded, base);
}

std::optional<ItemTemplate> ItemTemplate::fromRow(const QString& key, const Json& data,
                                                  const ItemTemplate* base) {
    // A JSON string is taken as the row's text and goes through the other overload, which comes
    // back here only with an object. A string that decodes to another string is refused there, so
    // the detour happens once at most.
    if (data.is_string())
        return fromRow(key, jsonString(data), base);
    if (!data.is_object())
        return std::nullopt;

    ItemTemplate t;
    t.key = key;
    const Json name = data.contains("name") ? data["name"] : Json();
    const QString trimmedName = jsonString(name).trimmed();
    // A name that is missing, blank or not a string falls back to the base: {"name": "  "} over
    // the login built-in reads as "Login", and without a base the whole row is refused.
    if (!trimmedName.isEmpty())
        t.name = trimmedName;
    else if (base)
        t.name = base->name;
    else
        return std::nullopt;

    const QString icon = data.contains("icon") ? jsonString(data["icon"]) : QString();
    // An unknown but non-empty key is kept as it is, so writing the template back does not lose
    // it; the fallback glyph is chosen only on lookup.
    t.icon = !icon.isEmpty() ? icon : base ? base->icon : QStringLiteral("person");

    const ModuleSet unavailable = base ? base->unavailable : ModuleSet();
    // An empty array is a real choice and gives a template without modules; only a missing or
    // non-array value takes the base's set. Modules the base rules out are dropped, so an override
    // of "API key" cannot gain the username module.
    if (data.contains("modules") && data["modules"].is_array())
        t.modules = ItemModule::setFromIds(data["modules"]).minus(unavailable);
    else
        t.modules = base ? base->modules : ModuleSet();

    // Stored labels are laid over the base's one by one. An "API key" row that relabels only the
    // password module still calls the website module "Dashboard"; unknown modules and blank labels
    // are skipped.
    t.labels = base ? base->labels : ModuleTexts();
    if (data.contains("labels") && data["labels"].is_object()) {
        const Json& labels = data["labels"];
        for (auto it = labels.begin(); it != labels.end(); ++it) {
            const auto module = ItemModule::fromId(QString::fromStdString(it.key()));
            const QString label = jsonString(it.value()).trimmed();
            if (module && !label.isEmpty())
                t.labels[*module] = label;
        }
    }

    if (base) {
        t.kind = base->kind;
        t.hints = base->hints;
        t.nameLabel = base->nameLabel;
        t.nameHint = base->nameHint;
        t.unavailable = base->unavailable;
        // The plural belongs to the built-in's name: an override that keeps "Login" keeps
        // "Logins", while a renamed one has no plural.
        if (t.name == base->name)
            t.plural = base->plural;
    }
    t.builtIn = base != nullptr;
    t.changed = base != nullptr;
    return t;
}

Json ItemTemplate::toJson() const {
    Json json = Json::object();
    json["name"] = name.toStdString();
    json["icon"] = icon.toStdString();
    Json ids = Json::array();
    for (const QString& id : ItemModule::idsOf(modules))
        ids.push_back(id.toStdString());
    json["modules"] = std::move(ids);
    if (!labels.isEmpty()) {
        Json labelObject = Json::object();
        for (auto it = labels.cbegin(); it != labels.cend(); ++it)
            labelObject[it.key().id().toStdString()] = it.value().toStdString();
        json["labels"] = std::move(labelObject);
    }
    return json;
}

QString ItemTemplate::encode() const {
    return encodeJson(toJson());
}

ItemTemplate ItemTemplate::copyWith(const ItemTemplateChanges& changes) const {
    ItemTemplate copy = *this;
    if (changes.icon)
        copy.icon = *changes.icon;
    if (changes.name) {
        copy.name = *changes.name;
        // Compared with the old name, so passing the same name again keeps the plural.
        if (copy.name != name)
            copy.plural.reset();
    }
    if (changes.labels)
        copy.labels = *changes.labels;
    if (changes.modules)
        copy.modules = *changes.modules;
    return copy;
}

QString ItemTemplate::labelOf(ItemModule module) const {
    return labels.value(module, module.defaultLabel());
}

std::optional<QString> ItemTemplate::hintOf(ItemModule module) const {
    const auto it = hints.constFind(module);
    if (it == hints.cend())
        return std::nullopt;
    return it.value();
}

ModuleSet ItemTemplate::contentOf(const Account& account, bool hasGuide) {
    using M = ItemModule;
    const std::optional<ItemMeta>& meta = account.meta();
    ModuleSet content;
    if (hasText(account.website()))
        content.insert(M::website);
    // An email alone is enough, so an entry without a username still shows the module when it has
    // an email.
    if (hasText(account.username()) || hasText(account.email()))
        content.insert(M::username);
    if (account.hasPassword())
        content.insert(M::password);
    if (account.hasTotp())
        content.insert(M::totp);
    if (meta && meta->expires)
        content.insert(M::expires);
    // Comes from the caller because the guide is not read from the account here.
    if (hasGuide)
        content.insert(M::guide);
    if (account.hasSecurityQuestions())
        content.insert(M::questions);
    if (account.hasRecoveryCodes())
        content.insert(M::backupCodes);
    if (hasText(account.notes()))
        content.insert(M::notes);
    if (meta && meta->appOnly)
        content.insert(M::appOnly);
    return content;
}

// Goes through the modules in the order of ItemModule::values(). For an "API key" entry that holds
// a username and a password and has website in its removed set, the result is username, password
// and expires; if the website held text, it would be shown as well, since removal affects empty
// modules only. A module in both added and removed stays hidden while it is empty.
ModuleSet ItemTemplate::modulesOf(const Account& account, bool hasGuide) const {
    const ModuleSet content = contentOf(account, hasGuide);
    const std::optional<ItemMeta>& meta = account.meta();
    const ModuleSet added = meta ? meta->added : ModuleSet();
    const ModuleSet removed = meta ? meta->removed : ModuleSet();
    ModuleSet shown;
    for (ItemModule module : ItemModule::values()) {
        bool show;
        // Only the entry's own flag counts here: the Note template lists this module, yet a note
        // without the flag does not show it.
        if (module == ItemModule::appOnly)
            show = content.contains(module);
        else if (content.contains(module))
            show = true; // data is never hidden
        else
            show =
                (modules.contains(module) || added.contains(module)) && !removed.contains(module);
        if (show)
            shown.insert(module);
    }
    return shown;
}

const QStringList& ItemTemplateIcon::keys() {
    static const QStringList all = [] {
        QStringList list;
        for (const IconEntry& e : kIcons)
            list << QString::fromLatin1(e.key);
        return list;
    }();
    return all;
}

QString ItemTemplateIcon::icon(const QString& key) {
    for (const IconEntry& e : kIcons) {
        if (key == QLatin1String(e.key))
            return QString::fromLatin1(e.glyph);
    }
    return QString::fromLatin1(kIcons[0].glyph);
}

} // namespace quillbox
