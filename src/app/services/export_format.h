#pragma once

#include <QDateTime>
#include <QString>
#include <exception>
#include <optional>

namespace quillbox {

// The two export files, in the order the export dialog offers them.
enum class ExportFormat { csv, json };

// "CSV", "JSON".
QString exportFormatLabel(ExportFormat format);
// "csv", "json".
QString exportFormatFileType(ExportFormat format);
// The line the export dialog shows under the choice.
QString exportFormatDescription(ExportFormat format);
// "quillbox_export_{date}.csv" or "quillbox_backup_{date}.json", with the local date of `now`
// as YYYY-MM-DD.
QString exportFileName(ExportFormat format, const QDateTime& now);

// How an export run ended: the path it was saved to, or the error that stopped it; neither
// when the owner cancelled the save.
struct ExportResult {
    std::optional<QString> path;
    std::exception_ptr error;
    // Entries the backup left out because they do not open (only when the owner agreed).
    qsizetype leftOut = 0;

    static ExportResult saved(QString path) { return {std::move(path), nullptr}; }
    static ExportResult failed(std::exception_ptr error) { return {std::nullopt, error}; }
    static ExportResult cancelled() { return {}; }

    bool isSaved() const { return path.has_value(); }
    bool isError() const { return error != nullptr; }
    bool isCancelled() const { return !path && !error; }
};

} // namespace quillbox
