/*
 * Supplies the fixed wording and the dated file name for an export, choosing by format alone, with
 * no state and no file access.
 */
#include "services/export_format.h"

namespace quillbox {

QString exportFormatLabel(ExportFormat format) {
    return format == ExportFormat::csv ? QStringLiteral("CSV") : QStringLiteral("JSON");
}

QString exportFormatFileType(ExportFormat format) {
    return format == ExportFormat::csv ? QStringLiteral("csv") : QStringLiteral("json");
}

QString exportFormatDescription(ExportFormat format) {
    return format == ExportFormat::csv ? QStringLiteral("Opens in a spreadsheet.")
                                       : QStringLiteral("Every field, as a backup.");
}

QString exportFileName(ExportFormat format, const QDateTime& now) {
    // Converting to local time comes before taking the date: 23:30 UTC on the 1st, at UTC+2, gives
    // a name ending in 02.
    const QString date = now.toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
    return format == ExportFormat::json ? QStringLiteral("quillbox_backup_%1.json").arg(date)
                                        : QStringLiteral("quillbox_export_%1.csv").arg(date);
}

} // namespace quillbox
