/*
 * Parses a JSON stream into a tree while passing the elements of chosen arrays to a callback, so
 * the builder holds at most one such element at a time. The library's parser calls the event
 * methods, which work through scalar, open and close; place attaches each value and deliver passes
 * on a finished element. The stack of open containers gives both the attachment point and the
 * current path.
 */
#include "models/json_reader.h"

namespace quillbox {

namespace {

// Builds the tree as the library's own builder does, but hands each element of a streamed
// array on as soon as it is complete instead of keeping it.
class StreamingTreeBuilder {
public:
    StreamingTreeBuilder(const std::vector<JsonPath>& streamed,
                         const std::function<void(const JsonPath&, Json)>& element)
        : m_streamed(streamed), m_element(element) {}

    Json root;

    bool null() { return scalar(Json(nullptr)); }
    bool boolean(bool value) { return scalar(Json(value)); }
    bool number_integer(Json::number_integer_t value) { return scalar(Json(value)); }
    bool number_unsigned(Json::number_unsigned_t value) { return scalar(Json(value)); }
    bool number_float(Json::number_float_t value, const Json::string_t&) {
        return scalar(Json(value));
    }
    bool string(Json::string_t& value) { return scalar(Json(std::move(value))); }
    bool binary(Json::binary_t& value) { return scalar(Json(std::move(value))); }

    bool start_object(std::size_t) {
        open(Json::object(), false);
        return true;
    }
    bool key(Json::string_t& name) {
        m_stack.back().key = name;
        return true;
    }
    bool end_object() {
        close();
        return true;
    }
    bool start_array(std::size_t) {
        // Nothing streams inside an element, since m_elementValue has room for just one.
        open(Json::array(), !m_building && isStreamed());
        return true;
    }
    bool end_array() {
        close();
        return true;
    }
    bool parse_error(std::size_t byte, const std::string&, const nlohmann::detail::exception&) {
        // Elements completed before this byte have already reached the callback.
        throw JsonSyntaxError(byte);
    }

private:
    struct Frame {
        // Stays valid while the frame is on the stack: a parent gets no new value until its open
        // child has closed, so its storage does not move.
        Json* value;
        bool streams; // an array whose elements are handed on
        std::string key;
    };

    // The path of member names down to the array about to open; arrays on the way do not count.
    bool isStreamed() const {
        JsonPath path;
        for (const Frame& frame : m_stack) {
            // With {"db", "entries"} streamed, {"db":{"entries":[1]}} matches but
            // {"db":[{"entries":[1]}]} does not.
            if (!frame.value->is_object())
                return false;
            path.push_back(frame.key);
        }
        for (const JsonPath& streamed : m_streamed)
            if (streamed == path)
                return true;
        return false;
    }

    JsonPath streamedPath() const {
        JsonPath path;
        for (const Frame& frame : m_stack)
            if (frame.value->is_object())
                path.push_back(frame.key);
        return path;
    }

    // Puts a value where the document has it; the element being built, when it is the first
    // value of a streamed array's element.
    Json* place(Json value) {
        if (m_stack.empty()) {
            root = std::move(value);
            return &root;
        }
        Frame& top = m_stack.back();
        if (top.streams) {
            m_elementValue = std::move(value);
            m_building = true;
            // The size before the element's own frame is pushed. For {"db":{"entries":[{"a":1}]}}
            // it is 3: the 1 arrives at size 4 and stays in the element, then the closing brace
            // brings the stack back to 3 and the element is delivered.
            m_elementDepth = m_stack.size();
            return &m_elementValue;
        }
        if (top.value->is_array()) {
            top.value->push_back(std::move(value));
            return &top.value->back();
        }
        // A repeated name finds the existing member, so its last value wins.
        Json& member = (*top.value)[top.key];
        member = std::move(value);
        return &member;
    }

    bool scalar(Json value) {
        place(std::move(value));
        if (m_building && m_stack.size() == m_elementDepth)
            deliver();
        return true;
    }

    void open(Json container, bool streams) {
        // Checked before the push: 64 open containers pass and the 65th is refused, streamed
        // arrays included.
        if (m_stack.size() >= std::size_t(kMaxJsonDepth))
            throw JsonLimitError(
                QStringLiteral("JSON nested deeper than %1 levels").arg(kMaxJsonDepth));
        Json* at = place(std::move(container));
        m_stack.push_back({at, streams, {}});
    }

    void close() {
        m_stack.pop_back();
        if (m_building && m_stack.size() == m_elementDepth)
            deliver();
    }

    void deliver() {
        m_building = false;
        Json element = std::move(m_elementValue);
        m_elementValue = Json();
        m_element(streamedPath(), std::move(element));
    }

    const std::vector<JsonPath>& m_streamed;
    const std::function<void(const JsonPath&, Json)>& m_element;
    std::vector<Frame> m_stack;
    Json m_elementValue;
    bool m_building = false;
    std::size_t m_elementDepth = 0;
};

} // namespace

Json readJsonStreaming(std::istream& in, const std::vector<JsonPath>& streamed,
                       const std::function<void(const JsonPath&, Json)>& element) {
    StreamingTreeBuilder builder(streamed, element);
    // Failures leave as exceptions from the handlers, which otherwise return true, so the result
    // needs no check.
    Json::sax_parse(in, &builder);
    // A member is not moved implicitly; without std::move the whole tree would be copied.
    return std::move(builder.root);
}

} // namespace quillbox
