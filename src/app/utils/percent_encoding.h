#pragma once

#include <QString>
#include <optional>

namespace quillbox {

// Strict percent-decoding: every "%" must start two hexadecimal digits and the decoded bytes
// must be UTF-8; absent otherwise. With `plusIsSpace` a "+" decodes to a space, as in form
// query values.
std::optional<QString> percentDecode(const QString& text, bool plusIsSpace = false);

} // namespace quillbox
