#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace quillbox {

// The outside sources entries can be imported from, in the order the import dialog lists them.
enum class ImportSource {
    chrome,
    firefox,
    bitwarden,
    bitwardenJson,
    onePassword,
    keepassxc,
    aegis
};

// Every source, in that order.
const QList<ImportSource>& importSources();
// "Chrome", "Firefox", "Bitwarden", "Bitwarden JSON", "1Password", "KeePassXC", "Aegis".
QString importSourceLabel(ImportSource source);
// The line under the label in the import dialog: how to make that export in the other program.
QString importSourceHint(ImportSource source);
// The file type the file picker offers: "csv" or "json".
QString importSourceFileType(ImportSource source);
// The name on the command line: "chrome", "firefox", "bitwarden", "bitwarden-json",
// "1password", "keepassxc", "aegis".
QString importSourceCommandName(ImportSource source);
std::optional<ImportSource> importSourceNamed(const QString& commandName);

} // namespace quillbox
