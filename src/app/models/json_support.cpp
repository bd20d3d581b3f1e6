/*
 * Converts between JSON values and Qt text, moves members between objects, and decodes JSON text
 * within fixed bounds. Both decodeJson overloads end in the UTF-8 one, which checks the length
 * first and then parses through BoundedTreeBuilder, which counts the nesting while the tree grows.
 * Malformed text gives an absent result, whereas passing a bound throws JsonLimitError.
 */
#include "models/json_support.h"

#include "models/json_reader.h"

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

// The value is moved out before the erase, which invalidates the iterator. The remaining members
// keep their order.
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
    // A key that `json` already has gets the new value but keeps its old position.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        json[it.key()] = it.value();
}

QString encodeJson(const Json& value) {
    // Invalid UTF-8 inside a string is written as the replacement character; the default handler
    // would throw instead.
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

namespace {

// The library's tree builder with a count of open arrays and objects: the tree never gets
// deeper than the bound, so nothing later (copies, dumps, comparisons) recurses without end.
class BoundedTreeBuilder : public nlohmann::detail::json_sax_dom_parser<Json> {
    using Base = nlohmann::detail::json_sax_dom_parser<Json>;

public:
    explicit BoundedTreeBuilder(Json& root) : Base(root, /*allow_exceptions=*/false) {}

    // Hides the base method rather than overriding it. sax_parse is a template on the handler's
    // type, so it has to receive a BoundedTreeBuilder pointer for the count to run.
    bool start_object(std::size_t size) {
        enter();
        return Base::start_object(size);
    }
    bool end_object() {
        --m_depth;
        return Base::end_object();
    }
    bool start_array(std::size_t size) {
        enter();
        return Base::start_array(size);
    }
    bool end_array() {
        --m_depth;
        return Base::end_array();
    }

private:
    void enter() {
        // Level 64 is still accepted; the 65th throws before the base class adds it to the tree.
        if (++m_depth > kMaxJsonDepth)
            throw JsonLimitError(
                QStringLiteral("JSON nested deeper than %1 levels").arg(kMaxJsonDepth));
    }

    int m_depth = 0;
};

} // namespace

std::optional<Json> decodeJson(std::string_view utf8) {
    if (utf8.size() > kMaxJsonBytes)
        throw JsonLimitError(
            QStringLiteral("JSON text longer than %1 MiB").arg(kMaxJsonBytes / (1024 * 1024)));
    Json value;
    BoundedTreeBuilder builder(value);
    if (!Json::sax_parse(utf8.begin(), utf8.end(), &builder))
        return std::nullopt;
    return value;
}

std::optional<Json> decodeJson(const QString& text) {
    // The view below points into this buffer, so it has to live until parsing ends. The size bound
    // thus counts UTF-8 bytes, not characters.
    const QByteArray utf8 = text.toUtf8();
    return decodeJson(std::string_view(utf8.constData(), std::size_t(utf8.size())));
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
