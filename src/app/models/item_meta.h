#pragma once

#include "models/item_kind.h"
#include "models/json_support.h"
#include "models/opt.h"

#include <QDate>
#include <QString>
#include <optional>
#include <string_view>

namespace quillbox {

struct ItemMetaChanges;

// Per-entry metadata, stored as one JSON text per entry. Unknown keys of the stored JSON are
// kept in `extra` and written back unchanged. An entry whose metadata would be the default
// has none.
struct ItemMeta {
    // Never doorCode: an entry is a door code exactly when it has a door-code body.
    ItemKind kind = ItemKind::login;
    // Key of the template the entry follows, when it is not the kind's own ("tpl").
    std::optional<QString> templateKey{};
    // Expiry date as YYYY-MM-DD.
    std::optional<QString> expires{};
    // AI agents may never read, fill or copy the entry.
    bool appOnly = false;
    // AI agents must ask before each use.
    bool ask = false;
    // Modules shown although the template does not have them.
    ModuleSet added{};
    // Modules hidden although the template has them.
    ModuleSet removed{};
    Json extra = Json::object();

    bool isDefault() const;
    Json toJson() const;
    // The JSON text of toJson(), or absent for the default metadata.
    std::optional<QString> encode() const;
    ItemMeta copyWith(const ItemMetaChanges& changes) const;

    // Reads stored metadata (an object, or the JSON text of one); absent when it is not an
    // object or reads as the default.
    static std::optional<ItemMeta> tryParse(const Json& value);
    static std::optional<ItemMeta> tryParse(const QString& text);
    // The same from the UTF-8 bytes of the text.
    static std::optional<ItemMeta> tryParseUtf8(std::string_view text);

    bool operator==(const ItemMeta&) const = default;
};

// Arguments of ItemMeta::copyWith. For templateKey and expires, not given keeps the value and
// givenAbsent<QString>() clears it.
struct ItemMetaChanges {
    std::optional<ItemKind> kind{};
    Opt<QString> templateKey{};
    Opt<QString> expires{};
    std::optional<bool> appOnly{};
    std::optional<bool> ask{};
    std::optional<ModuleSet> added{};
    std::optional<ModuleSet> removed{};
};

enum class ExpiryTone { normal, warning, danger };

// What the entry screen shows about an expiry date.
struct ExpiryStatus {
    int days = 0;   // whole days from today to the expiry date
    QString note{}; // "Expired", "Expires today", "{days} days left", or "" after 30 days
    ExpiryTone tone = ExpiryTone::normal;
    QString text{}; // the date as stored, then " · " and the note when there is one
};

// The status of an expiry date seen from `today`; absent when the date does not parse.
std::optional<ExpiryStatus> expiryStatus(const std::optional<QString>& expires, const QDate& today);

} // namespace quillbox
