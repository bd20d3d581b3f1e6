#pragma once

#include "models/errors.h"
#include "models/json_support.h"

#include <optional>
#include <string_view>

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

} // namespace quillbox
