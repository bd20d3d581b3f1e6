#include "models/json_support.h"

namespace quillbox {

QString jsonString(const Json& value) {
    return value.is_string() ? QString::fromStdString(value.get_ref<const std::string&>())
                             : QString();
}

QString jsonTextForm(const Json& value) {
    if (value.is_string())
        return jsonString(value);
    if (value.is_number())
        return QString::fromStdString(value.dump());
    return QString();
}

QString jsonAnyText(const Json& value) {
    if (value.is_null())
        return QString();
    if (value.is_string())
        return jsonString(value);
    return QString::fromStdString(value.dump());
}

Json takeMember(Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end())
        return Json();
    Json value = std::move(*it);
    object.erase(it);
    return value;
}

void appendMembers(Json& json, const Json& extra) {
    if (!extra.is_object())
        return;
    for (auto it = extra.begin(); it != extra.end(); ++it)
        json[it.key()] = it.value();
}

QString encodeJson(const Json& value) {
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::optional<Json> decodeJson(const QString& text) {
    Json value = Json::parse(text.toStdString(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

QString isoDateTimeText(const QDateTime& at) {
    const QDate d = at.date();
    const QTime t = at.time();
    QString text = QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d.%03d", d.year(), d.month(),
                                     d.day(), t.hour(), t.minute(), t.second(), t.msec());
    if (at.timeSpec() == Qt::UTC)
        text += QLatin1Char('Z');
    return text;
}

} // namespace quillbox
