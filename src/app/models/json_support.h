#pragma once

#include <QDateTime>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace quillbox {

// Every JSON form of the vault keeps its keys in the order they were read or written.
using Json = nlohmann::ordered_json;

inline Json jsonValue(const QString& text) {
    return Json(text.toStdString());
}
inline Json jsonValue(const std::optional<QString>& text) {
    return text ? Json(text->toStdString()) : Json(nullptr);
}

// The text of a JSON string value; "" for any other value.
QString jsonString(const Json& value);

// A value's text form: the text itself, a number's decimal text, "" for anything else.
QString jsonTextForm(const Json& value);

// Any value converted to text: a string as it is, a number in decimal, true/false, null as
// "", arrays and objects as their JSON text.
QString jsonAnyText(const Json& value);

// Removes a member from an object and returns its value (null when it is missing).
Json takeMember(Json& object, const char* key);

// Appends every member of the object `extra` to `json`, in order.
void appendMembers(Json& json, const Json& extra);

// The JSON text of a value (compact, keys in their order).
QString encodeJson(const Json& value);

// Decodes JSON text; absent when it is not JSON.
std::optional<Json> decodeJson(const QString& text);

// ISO 8601 text of a date-time: "2025-03-01T10:20:30.123", with "Z" for UTC values and no
// offset for local ones.
QString isoDateTimeText(const QDateTime& at);

} // namespace quillbox
