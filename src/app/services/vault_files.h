#pragma once

#include "services/import_file.h"

#include <QCoroTask>
#include <QString>
#include <optional>

namespace quillbox {

// The small file service through which import and export open and save files. The app's
// implementation asks the owner with the system's file dialogs; tests put in their own.
class VaultFiles {
public:
    virtual ~VaultFiles() = default;

    // The text of one file the owner picks, of the given file type ("csv", "json"); none when
    // the owner cancels. Raises FileError when the file cannot be read and FormatError when
    // it is not valid UTF-8.
    virtual QCoro::Task<std::optional<QString>> openText(QString fileType) = 0;
    // The file the owner picks for an import, of the given file type, to be read block by
    // block later; none when the owner cancels.
    virtual QCoro::Task<std::optional<ImportFile>> openFile(QString fileType) = 0;
    // Saves `text` as UTF-8 under a name the owner picks (suggested: `suggestedName`); the
    // path it was saved to, or none when the owner cancels. The file is private to the user
    // (it holds every secret in the clear). Raises FileError when it cannot be written.
    virtual QCoro::Task<std::optional<QString>> saveText(QString fileType, QString suggestedName,
                                                         QString text) = 0;
};

// The largest file read whole as text (an import reads its file block by block instead, up to
// kMaxImportFileBytes).
inline constexpr qint64 kMaxTextFileBytes = 16 * 1024 * 1024;

// The whole file decoded as UTF-8 (a leading byte-order mark is dropped). Raises FileError
// when it cannot be read or is larger than kMaxTextFileBytes, and FormatError when it is not
// valid UTF-8.
QString readUtf8File(const QString& path);

// Writes `text` as UTF-8 to `path` through a temporary file in the same folder that is made
// private to the user (0600) before anything is written, then renamed over the target; an
// earlier file of that name keeps its content when writing fails. Raises FileError.
void writePrivateFile(const QString& path, const QString& text);

} // namespace quillbox
