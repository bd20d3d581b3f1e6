/*
 * Turns agent rules, folder names and entry names into the sentences and icon names that the
 * screens show. The functions keep no state and work from their arguments alone. Where a rule or
 * folder is optional, its absence has a wording or icon of its own.
 */
#include "ui/features/open_limit/views/open_limit_text.h"

namespace quillbox::OpenLimitText {

QString folderRule(std::optional<OpenRule> rule) {
    return OpenRule::folderLabelOf(rule);
}

std::optional<QString> entryLine(const QString& folder, OpenRule rule, bool waits) {
    const auto needs = [&](const char* often) {
        // Both values go into one arg() call, which fills the places in a single pass, so a folder
        // named "%2" stays as it is. Folder "Work" with the day rule gives: Folder “Work”: AI
        // agents need the master password once a day.
        return QStringLiteral("Folder “%1”: AI agents need the master password %2")
            .arg(folder, QString::fromUtf8(often));
    };
    switch (rule.value()) {
    case OpenRule::each:
        return needs("every time");
    case OpenRule::hour:
        // No line at all, which callers must tell apart from an empty text.
        return std::nullopt;
    case OpenRule::day:
        return needs("once a day");
    case OpenRule::week:
        return needs("once a week");
    case OpenRule::month:
        return needs("once a month");
    case OpenRule::always:
        // Only here does waiting for admission matter; the other rules ignore the flag.
        return waits ? QStringLiteral("Folder “%1” never asks, but this entry is waiting to be "
                                      "admitted")
                           .arg(folder)
                     : QStringLiteral("Folder “%1”: AI agents use this entry without asking")
                           .arg(folder);
    }
    // The switch has no default, so a value outside the enumerators ends here without a line.
    return std::nullopt;
}

QString emptyFolder(const QString& folder) {
    return QStringLiteral("No entries are in “%1” now. The rule stays, for entries moved into it.")
        .arg(folder);
}

QString move(const QString& name, const std::optional<QString>& folder) {
    // A missing and an empty folder both mean that the entry belongs to no folder.
    if (!folder || folder->isEmpty())
        return QStringLiteral("Move “%1” out of its folder").arg(name);
    return QStringLiteral("Move “%1” to “%2”").arg(name, *folder);
}

QString icon(std::optional<OpenRule> rule) {
    // No rule means that the folder follows the vault, which is not the same as any of the rules
    // below.
    if (!rule)
        return QStringLiteral("shield");
    switch (rule->value()) {
    case OpenRule::each:
        return QStringLiteral("password");
    case OpenRule::hour:
        return QStringLiteral("hourglass_empty");
    case OpenRule::day:
        return QStringLiteral("nightlight_round");
    case OpenRule::week:
        return QStringLiteral("date_range");
    case OpenRule::month:
        return QStringLiteral("calendar_month");
    case OpenRule::always:
        return QStringLiteral("all_inclusive");
    }
    return QStringLiteral("shield");
}

QString keyNote() {
    return QStringLiteral(
        "The key for the whole vault is kept on the computer where your agent module runs.");
}

QString neverAskNote() {
    return QStringLiteral("Agents use these entries without asking, also after a restart. The "
                          "key for the whole vault is kept on the computer where your agent "
                          "module runs.");
}

QString unreadableNote() {
    return QStringLiteral("The saved rules can't be read, so AI agents are asked for the master "
                          "password every time. Choose an open limit to set them again.");
}

QString moduleOutdatedNote() {
    return QStringLiteral("The agent module on this computer is out of date. It ignores the open "
                          "limit and the folder rules until it is updated.");
}

} // namespace quillbox::OpenLimitText
