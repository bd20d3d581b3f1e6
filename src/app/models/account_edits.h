#pragma once

#include "models/account.h"

#include <QList>
#include <QString>
#include <optional>

// The small normalising steps every entry editor applies before it saves.
namespace quillbox {

// The text trimmed, or absent when it is absent or trims to empty.
std::optional<QString> trimToNull(const std::optional<QString>& text);

// The entry as an editor saves it: texts trimmed (empty ones absent), the password kept as
// typed (only an empty one becomes absent), blank questions dropped, backup codes kept only
// when there is at least one. Times, favourite, copy time and picture are not carried over;
// the merge takes them from the stored entry.
Account normalizedForSave(const Account& account);

// Each question trimmed (answers unchanged), then empty pairs dropped; order kept.
QList<SecurityQuestion> cleanQuestions(const QList<SecurityQuestion>& questions);

// True when the two addresses are equal after trimming and lower-casing (absent counts as "").
bool sameAddress(const QString& a, const std::optional<QString>& b);

} // namespace quillbox
