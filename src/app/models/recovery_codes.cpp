/*
 * Reads the backup codes of a site from JSON or pasted text, writes them back, and makes changed
 * copies as codes are added, removed or crossed off. Two kinds of sameness are at work: adding and
 * pasting compare codeKey, which ignores spacing, dashes and case, while removing and marking
 * compare the exact text. The editing methods are const and leave their object as it was, so a
 * caller must keep the returned copy.
 */
#include "models/recovery_codes.h"

#include <QRegularExpression>
#include <QSet>

namespace quillbox {

namespace {

// The Unicode option makes \s match spaces beyond ASCII too, such as the no-break space that
// pasted text may carry.
const QRegularExpression& whiteSpaceOrDash() {
    static const QRegularExpression re(QStringLiteral("[\\s-]"),
                                       QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

} // namespace

Json RecoveryCode::toJson() const {
    Json json = Json::object();
    json["code"] = code.toStdString();
    json["used"] = used;
    json["usedAt"] = jsonValue(usedAt);
    appendMembers(json, extra);
    return json;
}

// Clearing the mark also drops the stamp, and marking a used code again replaces its stamp with
// the present time.
RecoveryCode RecoveryCode::markedUsed(bool nowUsed, const Clock& clock) const {
    RecoveryCode copy = *this;
    copy.used = nowUsed;
    if (nowUsed) {
        // The stamp keeps whole milliseconds only.
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(clock.msSinceEpoch(), Qt::UTC);
        copy.usedAt = isoDateTimeText(at);
    } else {
        copy.usedAt.reset();
    }
    return copy;
}

std::optional<QDateTime> RecoveryCode::usedAtTime() const {
    if (!usedAt)
        return std::nullopt;
    // A text ending in "Z" is read as UTC, which is what the conversion to local time below relies
    // on.
    QDateTime at = QDateTime::fromString(*usedAt, Qt::ISODateWithMs);
    if (!at.isValid())
        return std::nullopt;
    return at.toLocalTime();
}

std::optional<RecoveryCode> RecoveryCode::tryParse(const Json& value) {
    RecoveryCode result;
    // A bare text or number carries nothing but the code, so the result starts unused, without a
    // stamp or extra members.
    if (value.is_string() || value.is_number()) {
        result.code = jsonTextForm(value).trimmed();
    } else if (value.is_object()) {
        // The known members are taken out of a copy, so what is left in rest is the unknown ones,
        // which extra carries back to toJson.
        Json rest = value;
        const Json code = takeMember(rest, "code");
        const Json used = takeMember(rest, "used");
        const Json usedAt = takeMember(rest, "usedAt");
        result.code = jsonAnyText(code).trimmed();
        // Only a JSON true counts as used; 1 or "true" reads as unused.
        result.used = used.is_boolean() && used.get<bool>();
        if (usedAt.is_string() && !jsonString(usedAt).isEmpty())
            result.usedAt = jsonString(usedAt);
        result.extra = std::move(rest);
    } else {
        return std::nullopt;
    }
    if (result.code.isEmpty())
        return std::nullopt;
    return result;
}

Json RecoveryCodes::toJson() const {
    Json json = Json::object();
    json["site"] = site.toStdString();
    json["saved"] = saved.toStdString();
    Json array = Json::array();
    for (const RecoveryCode& code : codes)
        array.push_back(code.toJson());
    json["codes"] = std::move(array);
    appendMembers(json, extra);
    return json;
}

std::optional<RecoveryCodes> RecoveryCodes::tryParse(const Json& value) {
    if (!value.is_object())
        return std::nullopt;
    RecoveryCodes result;
    Json rest = value;
    result.site = jsonString(takeMember(rest, "site"));
    result.saved = jsonString(takeMember(rest, "saved"));
    const Json codes = takeMember(rest, "codes");
    if (codes.is_array()) {
        // An unreadable element is skipped without failing the set: ["ab12", null] gives one code.
        for (const Json& element : codes) {
            if (auto code = RecoveryCode::tryParse(element))
                result.codes << std::move(*code);
        }
    }
    if (result.codes.isEmpty())
        return std::nullopt;
    result.extra = std::move(rest);
    return result;
}

int RecoveryCodes::remaining() const {
    int n = 0;
    for (const RecoveryCode& code : codes)
        n += code.used ? 0 : 1;
    return n;
}

QString RecoveryCodes::source() const {
    QStringList parts;
    if (!site.isEmpty())
        parts << site;
    if (!saved.isEmpty())
        parts << QStringLiteral("saved ") + saved;
    return parts.join(QStringLiteral(" · "));
}

RecoveryCodes RecoveryCodes::withAdded(const QStringList& texts) const {
    RecoveryCodes copy = *this;
    // The keys of the present codes go in first and each added key joins them, so repeats within
    // texts are dropped too. With "AB-12" present, "ab12" is skipped.
    QSet<QString> known;
    for (const RecoveryCode& code : codes)
        known.insert(codeKey(code.code));
    for (const QString& text : texts) {
        const QString trimmed = text.trimmed();
        if (trimmed.isEmpty())
            continue;
        const QString key = codeKey(trimmed);
        if (known.contains(key))
            continue;
        known.insert(key);
        RecoveryCode added;
        added.code = trimmed;
        copy.codes << added;
    }
    return copy;
}

RecoveryCodes RecoveryCodes::without(const QString& code) const {
    RecoveryCodes copy = *this;
    copy.codes.removeIf([&code](const RecoveryCode& c) { return c.code == code; });
    return copy;
}

// The exact text is needed here: "ab12" does not mark "AB-12". Later codes with the same text stay
// as they are.
RecoveryCodes RecoveryCodes::withUsed(const QString& code, bool used, const Clock& clock) const {
    for (qsizetype i = 0; i < codes.size(); ++i) {
        if (codes[i].code == code) {
            RecoveryCodes copy = *this;
            copy.codes[i] = codes[i].markedUsed(used, clock);
            return copy;
        }
    }
    return *this;
}

RecoveryCodes RecoveryCodes::copyWith(QList<RecoveryCode> newCodes) const {
    RecoveryCodes copy = *this;
    copy.codes = std::move(newCodes);
    return copy;
}

QString RecoveryCodes::codeKey(const QString& code) {
    QString key = code;
    key.remove(whiteSpaceOrDash());
    return key.toLower();
}

QStringList RecoveryCodes::parseCodes(const QString& text) {
    static const QRegularExpression pieceBreak(QStringLiteral("[\\r\\n,;\\t]+"));
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression listMarker(QStringLiteral("^([0-9]{1,3}[.):]|[-*•])$"));

    QStringList result;
    QSet<QString> seen;
    // Keeps the first spelling of each key, in the order of the pasted text.
    auto append = [&](const QString& code) {
        const QString key = codeKey(code);
        if (seen.contains(key))
            return;
        seen.insert(key);
        result << code;
    };
    for (const QString& piece : text.split(pieceBreak)) {
        QStringList tokens = piece.trimmed().split(whiteSpace, Qt::SkipEmptyParts);
        // A marker is dropped only when something follows it: "1. abcd efgh" loses its "1.", but a
        // piece that is just "1." stays as a code.
        if (tokens.size() >= 2 && listMarker.match(tokens.first()).hasMatch())
            tokens.removeFirst();
        if (tokens.isEmpty())
            continue;
        // Two or more tokens of at most five characters each are taken as one code printed in
        // groups: "abcd efgh" stays one code, joined by single spaces, while "abcd1234 efgh5678"
        // gives two. A single longer token is enough to split the whole piece into separate codes.
        const bool grouped =
            tokens.size() >= 2 && std::all_of(tokens.cbegin(), tokens.cend(),
                                              [](const QString& t) { return t.size() <= 5; });
        if (grouped) {
            append(tokens.join(QLatin1Char(' ')));
        } else {
            for (const QString& token : tokens)
                append(token);
        }
    }
    return result;
}

QString RecoveryCodes::todayString(const Clock& clock) {
    // The clock's time is converted first, because near midnight the local date can differ from
    // the UTC date.
    const QDate today = clock.now().toLocalTime().date();
    return QString::asprintf("%04d-%02d-%02d", today.year(), today.month(), today.day());
}

} // namespace quillbox
