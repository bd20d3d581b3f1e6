/*
 * Tidies an entry before it is saved and compares addresses typed by hand. normalizedForSave
 * rebuilds the entry, sending optional text through trimToNull and questions through
 * cleanQuestions, so that blank input is stored as absent.
 */
#include "models/account_edits.h"

namespace quillbox {

// "  a b " gives "a b" and "   " gives nullopt; inner spaces and line breaks stay.
std::optional<QString> trimToNull(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// The password is not trimmed, since spaces can be part of it; only an empty one becomes absent.
// Times, favourite, copy time and picture are not carried over: the result has fresh times and
// defaults for the rest, and mergeEdits takes all but the update time from the current entry.
Account normalizedForSave(const Account& account) {
    std::optional<QString> password = account.password();
    if (password && password->isEmpty())
        password.reset();
    std::optional<RecoveryCodes> codes = account.recoveryCodes();
    if (codes && codes->codes.isEmpty())
        codes.reset();
    return Account(AccountFields{
        .id = account.id(),
        .name = account.name().trimmed(),
        .username = trimToNull(account.username()),
        .email = trimToNull(account.email()),
        .password = password,
        .totpSecret = trimToNull(account.totpSecret()),
        .issuer = trimToNull(account.issuer()),
        .website = trimToNull(account.website()),
        .notes = trimToNull(account.notes()),
        .totpDigits = account.totpDigits(),
        .totpPeriod = account.totpPeriod(),
        .category = trimToNull(account.category()),
        .securityQuestions = cleanQuestions(account.securityQuestions()),
        .recoveryCodes = codes,
        .doorCode = account.doorCode(),
        .meta = account.meta(),
    });
}

QList<SecurityQuestion> cleanQuestions(const QList<SecurityQuestion>& questions) {
    QList<SecurityQuestion> cleaned;
    for (const SecurityQuestion& q : questions) {
        // Trimmed before the emptiness test, so a question of spaces counts as blank; the answer
        // stays exactly as typed.
        SecurityQuestion trimmed{q.question.trimmed(), q.answer};
        if (!trimmed.isEmpty())
            cleaned << trimmed;
    }
    return cleaned;
}

// Ignores case and outer spaces. An absent b counts as empty, so it matches a blank a.
bool sameAddress(const QString& a, const std::optional<QString>& b) {
    return a.trimmed().toLower() == b.value_or(QString()).trimmed().toLower();
}

} // namespace quillbox
