/*
 * Converts security questions to and from JSON. Reading a single question is strict and throws
 * FormatError on a wrong type, while reading a list first filters out whatever is not an object.
 */
#include "models/security_question.h"

#include "models/errors.h"

namespace quillbox {

namespace {

QString textMember(const Json& object, const char* key) {
    auto it = object.find(key);
    // Null counts as missing, so both give an empty text instead of an error.
    if (it == object.end() || it->is_null())
        return QString();
    if (!it->is_string())
        throw FormatError(
            QStringLiteral("Security question field \"%1\" is not text").arg(QLatin1String(key)));
    return jsonString(*it);
}

} // namespace

Json SecurityQuestion::toJson() const {
    Json json = Json::object();
    json["question"] = question.toStdString();
    json["answer"] = answer.toStdString();
    return json;
}

SecurityQuestion SecurityQuestion::fromJson(const Json& object) {
    if (!object.is_object())
        throw FormatError(QStringLiteral("Security question is not an object"));
    return SecurityQuestion{textMember(object, "question"), textMember(object, "answer")};
}

QList<SecurityQuestion> SecurityQuestion::listFromJson(const Json& value) {
    QList<SecurityQuestion> list;
    if (!value.is_array())
        return list;
    for (const Json& element : value) {
        if (!element.is_object())
            continue;
        // A member that is not text throws out of the whole list here. A pair whose answer is only
        // spaces is kept, since isEmpty does not trim the answer.
        SecurityQuestion q = fromJson(element);
        if (!q.isEmpty())
            list << std::move(q);
    }
    return list;
}

} // namespace quillbox
