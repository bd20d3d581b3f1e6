#pragma once

#include "models/errors.h"
#include "models/json_support.h"

#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillbox {

// The bounds of every JSON text read from outside (files, database columns, bridge lines):
// nesting deeper than this or text longer than this is refused before a tree is built, so
// nothing later (copies, dumps, comparisons) can recurse without end.
inline constexpr int kMaxJsonDepth = 64;
inline constexpr std::size_t kMaxJsonBytes = 64u * 1024 * 1024;

// JSON text past the reader's depth or size bound.
class JsonLimitError : public FormatError {
public:
    using FormatError::FormatError;
    QString typeName() const override { return QStringLiteral("JsonLimitError"); }
};

// The one reader of JSON from outside the program (decodeJson of QString text is the same):
// absent when the text is not JSON, JsonLimitError past the bounds above.
std::optional<Json> decodeJson(std::string_view utf8);

// A stream that is not JSON; `byte()` is where the reading found it out.
class JsonSyntaxError : public FormatError {
public:
    explicit JsonSyntaxError(std::size_t byte)
        : FormatError(QStringLiteral("Not valid JSON")), m_byte(byte) {}
    std::size_t byte() const { return m_byte; }
    QString typeName() const override { return QStringLiteral("JsonSyntaxError"); }

private:
    std::size_t m_byte;
};

// The same reader for a document too large to hold as one tree: every element of an array
// found at one of `streamed` (the member names from the top object down, such as {"db",
// "entries"}) is handed to `element` as soon as it is complete, with that path, and is not
// kept; the rest of the document is returned as a tree, those arrays empty in it. Nesting
// past kMaxJsonDepth raises JsonLimitError, text that is not JSON JsonSyntaxError.
using JsonPath = std::vector<std::string>;
Json readJsonStreaming(std::istream& in, const std::vector<JsonPath>& streamed,
                       const std::function<void(const JsonPath& path, Json element)>& element);

} // namespace quillbox
