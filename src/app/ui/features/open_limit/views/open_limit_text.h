#pragma once

#include "models/open_rule.h"

#include <QString>
#include <optional>

namespace quillbox {

// The texts that describe agent rules, shared by the screens that show them.
namespace OpenLimitText {

// The folder-rule label ("Every time" … "Never ask"); a folder without a rule reads "Same as
// the vault".
QString folderRule(std::optional<OpenRule> rule);
// The entry detail's line about the rule of the entry's folder; none for hour.
std::optional<QString> entryLine(const QString& folder, OpenRule rule, bool waits);
// "No entries are in “{folder}” now. The rule stays, for entries moved into it."
QString emptyFolder(const QString& folder);
// "Move “{name}” to “{folder}”", or "… out of its folder" with no (or an empty) folder.
QString move(const QString& name, const std::optional<QString>& folder);
// The icon of a rule (Material Icons name); none gives the shield of "Same as the vault".
QString icon(std::optional<OpenRule> rule);

// The note shown where a change keeps the vault key with the agent module.
QString keyNote();
// The note shown where entries are to be used without asking.
QString neverAskNote();
// Why a pill warns, and the danger note of the agent-rules group.
QString unreadableNote();
QString moduleOutdatedNote();

} // namespace OpenLimitText

} // namespace quillbox
