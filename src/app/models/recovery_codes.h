#pragma once

#include "models/json_support.h"
#include "utils/clock.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace quillbox {

// One backup code. Unknown keys of its stored object are kept in `extra`.
struct RecoveryCode {
    QString code{};                  // as typed or pasted, trimmed; never empty
    bool used = false;               // crossed off
    std::optional<QString> usedAt{}; // UTC, ISO 8601 with milliseconds and "Z"
    Json extra = Json::object();

    Json toJson() const;
    // A copy with `used` set; `usedAt` is stamped with the current UTC time when used.
    RecoveryCode markedUsed(bool used, const Clock& clock = Clock::system()) const;
    // `usedAt` as a local date-time; absent when missing or unreadable.
    std::optional<QDateTime> usedAtTime() const;
    // Reads a text, a number or an object; absent for anything else or an empty code.
    static std::optional<RecoveryCode> tryParse(const Json& value);

    bool operator==(const RecoveryCode&) const = default;
};

// The backup codes of one site. Unknown keys of the stored object are kept in `extra`.
struct RecoveryCodes {
    QString site{};
    QString saved{}; // YYYY-MM-DD, or ""
    QList<RecoveryCode> codes{};
    Json extra = Json::object();

    Json toJson() const;
    // Absent unless the value is an object holding at least one readable code.
    static std::optional<RecoveryCodes> tryParse(const Json& value);

    // Number of codes not yet used.
    int remaining() const;
    // "{site} · saved {saved}", either part left out when empty.
    QString source() const;
    // Appends each trimmed text whose code key is new; empty texts are skipped.
    RecoveryCodes withAdded(const QStringList& texts) const;
    // Drops every code whose text equals `code` exactly.
    RecoveryCodes without(const QString& code) const;
    // Marks the first code whose text equals `code`; unchanged when there is none.
    RecoveryCodes withUsed(const QString& code, bool used,
                           const Clock& clock = Clock::system()) const;
    RecoveryCodes copyWith(QList<RecoveryCode> newCodes) const;

    // Two codes with the same key are the same code: white space and "-" removed,
    // lower-cased.
    static QString codeKey(const QString& code);
    // Pasted text as a list of codes (list markers dropped, short groups joined, repeats
    // dropped).
    static QStringList parseCodes(const QString& text);
    // Today's local date as YYYY-MM-DD.
    static QString todayString(const Clock& clock = Clock::system());

    bool operator==(const RecoveryCodes&) const = default;
};

} // namespace quillbox
