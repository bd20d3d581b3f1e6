/*
 * Looks up what the program shows and accepts for each import source: label, export hint, file
 * type and command-line name. These are plain lookups whose only shared state is one constant
 * list. Command-line names are mostly derived from the labels, and the reverse lookup walks the
 * list and compares those names, so a source left out of the list cannot be chosen by name.
 */
#include "services/import_source.h"

namespace quillbox {

const QList<ImportSource>& importSources() {
    // Built on the first call and shared by later ones, so callers may keep the reference. Nothing
    // ties the list to the enum: a new source must be added here by hand.
    static const QList<ImportSource> all{ImportSource::chrome,      ImportSource::firefox,
                                         ImportSource::bitwarden,   ImportSource::bitwardenJson,
                                         ImportSource::onePassword, ImportSource::keepassxc,
                                         ImportSource::aegis};
    return all;
}

QString importSourceLabel(ImportSource source) {
    switch (source) {
    case ImportSource::chrome:
        return QStringLiteral("Chrome");
    case ImportSource::firefox:
        return QStringLiteral("Firefox");
    case ImportSource::bitwarden:
        return QStringLiteral("Bitwarden");
    case ImportSource::bitwardenJson:
        return QStringLiteral("Bitwarden JSON");
    case ImportSource::onePassword:
        return QStringLiteral("1Password");
    case ImportSource::keepassxc:
        return QStringLiteral("KeePassXC");
    case ImportSource::aegis:
        return QStringLiteral("Aegis");
    }
    // Reached only by a value outside the enum. Without a default case, the compiler can warn when
    // a new source has no label.
    return {};
}

QString importSourceHint(ImportSource source) {
    switch (source) {
    case ImportSource::chrome:
        return QStringLiteral("CSV from Chrome or Google Passwords: Settings › Export passwords");
    case ImportSource::firefox:
        return QStringLiteral("CSV from about:logins: menu ••• › Export passwords");
    case ImportSource::bitwarden:
        return QStringLiteral("CSV export: Tools › Export vault › File format .csv");
    case ImportSource::bitwardenJson:
        return QStringLiteral("Tools › Export vault › File format .json (not the encrypted one)");
    case ImportSource::onePassword:
        return QStringLiteral("File › Export › your account › File format CSV");
    case ImportSource::keepassxc:
        return QStringLiteral("Database › Export › CSV File");
    case ImportSource::aegis:
        return QStringLiteral("JSON export without a password: Settings › Import & Export › "
                              "Export, encryption off");
    }
    return {};
}

QString importSourceFileType(ImportSource source) {
    // Any source not named here counts as CSV, so a new JSON source must be added to the
    // condition.
    return source == ImportSource::aegis || source == ImportSource::bitwardenJson
               ? QStringLiteral("json")
               : QStringLiteral("csv");
}

QString importSourceCommandName(ImportSource source) {
    switch (source) {
    case ImportSource::bitwardenJson:
        return QStringLiteral("bitwarden-json");
    default:
        // "KeePassXC" becomes "keepassxc", so changing a label also changes what the command line
        // accepts. "Bitwarden JSON" has its own case because its lower-cased label would contain a
        // space.
        return importSourceLabel(source).toLower();
    }
}

std::optional<ImportSource> importSourceNamed(const QString& commandName) {
    for (ImportSource source : importSources())
        if (importSourceCommandName(source) == commandName)
            return source;
    return std::nullopt;
}

} // namespace quillbox
