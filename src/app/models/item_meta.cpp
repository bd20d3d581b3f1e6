/*
 * Stores an entry's extra settings as compact JSON and works out how near its expiry is. Text and
 * JSON input end up in the same tryParse, which replaces malformed members with defaults and keeps
 * unknown ones in extra. Default metadata is treated as no metadata in both directions: parsing
 * and encode both return nothing for it. The expiry status is computed separately, from the expiry
 * text and a given day.
 */
#include "models/item_meta.h"

#include "models/json_reader.h"

#include <QDateTime>

namespace quillbox {

namespace {

// Blank text counts as absent, so a member holding just spaces does not keep otherwise default
// metadata alive.
std::optional<QString> trimmedText(const Json& value) {
    if (!value.is_string())
        return std::nullopt;
    const QString text = jsonString(value).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

Json idArray(const ModuleSet& set) {
    Json array = Json::array();
    for (const QString& id : ItemModule::idsOf(set))
        array.push_back(id.toStdString());
    return array;
}

} // namespace

// Unknown members count as content: metadata with nothing but an unrecognised member is not
// default, so it is kept and encoded.
bool ItemMeta::isDefault() const {
    return kind == ItemKind::login && !templateKey && !expires && !appOnly && !ask &&
           added.isEmpty() && removed.isEmpty() && (extra.is_null() || extra.empty());
}

Json ItemMeta::toJson() const {
    // Starting from the unknown members lets the known ones written below win over any of the same
    // name. Known members are written only when they differ from the default.
    Json json = extra.is_object() ? extra : Json::object();
    if (kind != ItemKind::login)
        json["kind"] = kind.id().toStdString();
    if (templateKey)
        json["tpl"] = templateKey->toStdString();
    if (expires)
        json["expires"] = expires->toStdString();
    if (appOnly)
        json["appOnly"] = true;
    if (ask)
        json["ask"] = true;
    if (!added.isEmpty())
        json["add"] = idArray(added);
    if (!removed.isEmpty())
        json["del"] = idArray(removed);
    return json;
}

std::optional<QString> ItemMeta::encode() const {
    if (isDefault())
        return std::nullopt;
    return encodeJson(toJson());
}

// A change that is not set keeps the current value, and extra is carried over untouched.
ItemMeta ItemMeta::copyWith(const ItemMetaChanges& changes) const {
    ItemMeta copy = *this;
    copy.kind = changes.kind.value_or(kind);
    copy.templateKey = applyOpt(changes.templateKey, templateKey);
    copy.expires = applyOpt(changes.expires, expires);
    copy.appOnly = changes.appOnly.value_or(appOnly);
    copy.ask = changes.ask.value_or(ask);
    copy.added = changes.added.value_or(added);
    copy.removed = changes.removed.value_or(removed);
    return copy;
}

std::optional<ItemMeta> ItemMeta::tryParse(const QString& text) {
    // The bytes need a named variable because the string_view below does not own them.
    const QByteArray utf8 = text.toUtf8();
    return tryParseUtf8(std::string_view(utf8.constData(), std::size_t(utf8.size())));
}

std::optional<ItemMeta> ItemMeta::tryParseUtf8(std::string_view text) {
    std::optional<Json> decoded;
    try {
        decoded = decodeJson(text);
    } catch (const JsonLimitError&) {
        // Text that exceeds the decoder's limits is treated like text that is not valid JSON, so
        // callers see no exception for it.
        return std::nullopt;
    }
    if (!decoded || !decoded->is_object())
        return std::nullopt;
    return tryParse(*decoded);
}

// A string is decoded as JSON text first. That path accepts just an object, so a string inside a
// string is not unwrapped again and the recursion ends.
std::optional<ItemMeta> ItemMeta::tryParse(const Json& value) {
    if (value.is_string())
        return tryParse(jsonString(value));
    if (!value.is_object())
        return std::nullopt;

    Json rest = value;
    const Json kindValue = takeMember(rest, "kind");
    const Json tpl = takeMember(rest, "tpl");
    const Json expiresValue = takeMember(rest, "expires");
    const Json appOnlyValue = takeMember(rest, "appOnly");
    const Json askValue = takeMember(rest, "ask");
    const Json add = takeMember(rest, "add");
    const Json del = takeMember(rest, "del");

    ItemMeta meta;
    const std::optional<ItemKind> kind = ItemKind::fromId(kindValue);
    // A door-code kind is not accepted from metadata: "doorCode", an unknown id and a value that
    // is not text all become login, while "wifi" stays wifi.
    meta.kind = (!kind || *kind == ItemKind::doorCode) ? ItemKind(ItemKind::login) : *kind;
    meta.templateKey = trimmedText(tpl);
    meta.expires = trimmedText(expiresValue);
    // Only a real JSON true sets a flag; 1 or "true" leaves it off. The type check comes first
    // because get<bool> throws on other types.
    meta.appOnly = appOnlyValue.is_boolean() && appOnlyValue.get<bool>();
    meta.ask = askValue.is_boolean() && askValue.get<bool>();
    meta.added = ItemModule::setFromIds(add);
    meta.removed = ItemModule::setFromIds(del);
    meta.extra = std::move(rest);
    // An object such as {"kind":"login"} says nothing beyond the defaults and gives no metadata.
    if (meta.isDefault())
        return std::nullopt;
    return meta;
}

std::optional<ExpiryStatus> expiryStatus(const std::optional<QString>& expires,
                                         const QDate& today) {
    if (!expires)
        return std::nullopt;
    const QString stored = expires->trimmed();
    ExpiryStatus status;
    const QDate date = QDate::fromString(stored, Qt::ISODate);
    if (date.isValid()) {
        // Calendar days, so a daylight-saving change between the two dates never loses one.
        status.days = int(today.daysTo(date));
    } else {
        // Text that does not read as a date is tried as a date with time; if that fails too, there
        // is no status at all.
        const QDateTime at = QDateTime::fromString(stored, Qt::ISODateWithMs);
        if (!at.isValid())
            return std::nullopt;
        const QDateTime midnight = today.startOfDay();
        // The division drops the part of a day: 36 hours after today's midnight counts as 1 day.
        status.days = int(midnight.msecsTo(at) / (24LL * 60 * 60 * 1000));
    }
    // At 30 days the warning appears, while from 31 on the note stays empty and the tone keeps its
    // initial value.
    if (status.days < 0) {
        status.note = QStringLiteral("Expired");
        status.tone = ExpiryTone::danger;
    } else if (status.days == 0) {
        status.note = QStringLiteral("Expires today");
        status.tone = ExpiryTone::warning;
    } else if (status.days <= 30) {
        status.note = QStringLiteral("%1 days left").arg(status.days);
        status.tone = ExpiryTone::warning;
    }
    // With today at 2030-01-01, "2030-01-05" gives 4 days and the text "2030-01-05 · 4 days left".
    // Without a note the stored text stands alone.
    status.text = status.note.isEmpty() ? *expires : *expires + QStringLiteral(" · ") + status.note;
    return status;
}

} // namespace quillbox
