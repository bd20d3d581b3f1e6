#pragma once

#include <QString>

namespace quillbox {

// The outside sources entries can be imported from, in the order the import dialog lists them.
enum class ImportSource { chrome, bitwarden, aegis };

// "Chrome", "Bitwarden", "Aegis".
QString importSourceLabel(ImportSource source);
// The line under the label in the import dialog.
QString importSourceHint(ImportSource source);
// The file type the file picker offers: "csv" or "json".
QString importSourceFileType(ImportSource source);

} // namespace quillbox
