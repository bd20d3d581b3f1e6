/*
 * Maps each import source to the fixed texts and the file type shown for it, and keeps no state.
 */
#include "services/import_source.h"

namespace quillbox {

QString importSourceLabel(ImportSource source) {
    switch (source) {
    case ImportSource::chrome:
        return QStringLiteral("Chrome");
    case ImportSource::bitwarden:
        return QStringLiteral("Bitwarden");
    case ImportSource::aegis:
        return QStringLiteral("Aegis");
    }
    // Reached only by a value outside the enum. Without a default case, a compiler can warn when a
    // new source is not handled here.
    return {};
}

QString importSourceHint(ImportSource source) {
    switch (source) {
    case ImportSource::chrome:
        return QStringLiteral("CSV from Chrome or Google Passwords");
    case ImportSource::bitwarden:
        return QStringLiteral("CSV export");
    case ImportSource::aegis:
        return QStringLiteral("JSON export without a password");
    }
    return {};
}

QString importSourceFileType(ImportSource source) {
    return source == ImportSource::aegis ? QStringLiteral("json") : QStringLiteral("csv");
}

} // namespace quillbox
