/*
 * Gives kinds and modules their stored ids and display data, and finds them again from an id.
 * Going from value to text is an index into a table; going back is a scan over values() that
 * compares ids. Enum, table and values() therefore have to change together and keep the same
 * order. Module sets are bit masks walked from the lowest bit up, which is what gives their lists
 * the canonical order.
 */
#include "models/item_kind.h"

namespace quillbox {

namespace {

struct ModuleInfo {
    const char* id;
    const char* label;
    const char* description;
    const char* icon;
    bool isField;
};

// In canonical module order.
constexpr ModuleInfo kModules[ItemModule::count] = {
    {"website", "Website", "A link or address", "link", true},
    {"username", "Username", "A name, email or number", "person_outline", true},
    {"password", "Password", "A hidden secret with a copy button", "password", true},
    {"totp", "2FA Secret Key", "Live 2FA codes from a setup key", "timer", true},
    {"expires", "Expires", "A date, with a warning before it passes", "event", true},
    {"guide", "Agent Login Guide", "How an AI agent signs in here", "smart_toy", false},
    {"questions", "Security questions", "Password-reset questions and answers", "help_outline",
     false},
    {"backupCodes", "Backup codes", "2FA recovery codes", "key", false},
    {"notes", "Notes", "Free text", "sticky_note_2", true},
    {"appOnly", "App only", "AI agents can't read, fill or copy it", "lock_person", false},
};

// Indexed by the enum's number. The array takes its size from this list, so the compiler does not
// notice a kind that has no id here.
constexpr const char* kKindIds[] = {"login",   "doorCode", "apiKey", "wifi",
                                    "license", "device",   "note"};

const ModuleInfo& info(ItemModule module) {
    // notes has the number 8 and picks the ninth row.
    return kModules[int(ItemModule::Value(module))];
}

} // namespace

QString ItemKind::id() const {
    return QString::fromLatin1(kKindIds[int(m_value)]);
}

const std::array<ItemKind, 7>& ItemKind::values() {
    // The size is fixed at 7; with fewer initialisers the remaining places would silently become
    // login, the default kind.
    static const std::array<ItemKind, 7> all = {login,   doorCode, apiKey, wifi,
                                                license, device,   note};
    return all;
}

std::optional<ItemKind> ItemKind::fromId(const Json& value) {
    if (!value.is_string())
        return std::nullopt;
    return fromId(jsonString(value));
}

// The comparison is exact, so "wifi" is found and "WiFi" is not.
std::optional<ItemKind> ItemKind::fromId(const QString& value) {
    for (ItemKind kind : values()) {
        if (kind.id() == value)
            return kind;
    }
    return std::nullopt;
}

QString ItemModule::id() const {
    return QString::fromLatin1(info(*this).id);
}

QString ItemModule::defaultLabel() const {
    return QString::fromUtf8(info(*this).label);
}

QString ItemModule::description() const {
    return QString::fromUtf8(info(*this).description);
}

QString ItemModule::iconName() const {
    return QString::fromLatin1(info(*this).icon);
}

bool ItemModule::isField() const {
    return info(*this).isField;
}

const std::array<ItemModule, ItemModule::count>& ItemModule::values() {
    static const std::array<ItemModule, count> all = {
        website, username, password, totp, expires, guide, questions, backupCodes, notes, appOnly};
    return all;
}

std::optional<ItemModule> ItemModule::fromId(const QString& value) {
    for (ItemModule module : values()) {
        if (module.id() == value)
            return module;
    }
    return std::nullopt;
}

QStringList ItemModule::idsOf(const ModuleSet& set) {
    QStringList ids;
    for (ItemModule module : set)
        ids << module.id();
    return ids;
}

// The order in the array is not kept: ["notes", "website", "notes", "x"] gives a set that idsOf
// lists as website, notes.
ModuleSet ItemModule::setFromIds(const Json& value) {
    ModuleSet set;
    if (!value.is_array())
        return set;
    for (const Json& element : value) {
        // Elements that are not text are passed over, so one bad element does not lose the others.
        if (!element.is_string())
            continue;
        if (auto module = fromId(jsonString(element)))
            set.insert(*module);
    }
    return set;
}

int ModuleSet::size() const {
    int n = 0;
    // Each round clears the lowest set bit, so the loop runs once per member. For website and totp
    // the bits are 9, then 8, then 0, which counts 2.
    for (quint16 b = m_bits; b; b &= b - 1)
        ++n;
    return n;
}

QList<ItemModule> ModuleSet::toList() const {
    QList<ItemModule> list;
    for (ItemModule module : *this)
        list << module;
    return list;
}

} // namespace quillbox
