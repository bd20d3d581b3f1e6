/*
 * Translates between accounts and database rows. On the way in, values() encrypts the secret
 * fields and lists everything in the order of columns(), the order saveStatement also uses, and
 * checkSizes finds its fields in that list by the same positions. On the way out, Reader takes the
 * common fields from fixed positions of the query result and finds the others by name. A row whose
 * secrets do not open can still become an entry through readUnreadable, with its plain fields
 * only.
 */
#include "services/account_row.h"

#include "models/errors.h"
#include "models/json_reader.h"
#include "services/totp_service.h"
#include "utils/logging.h"

#include <QHash>
#include <QLocale>
#include <limits>

namespace quillbox {

namespace {
Q_LOGGING_CATEGORY(lc, "MySQLService")

bool isSignedInteger(int type) {
    switch (type) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::SChar:
        return true;
    default:
        return false;
    }
}

bool isUnsignedInteger(int type) {
    switch (type) {
    case QMetaType::ULongLong:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

// A plain cast would turn 18446744073709551615 into -1; here it becomes 9223372036854775807, the
// largest signed value.
qint64 clampedUnsigned(quint64 value) {
    constexpr auto max = quint64(std::numeric_limits<qint64>::max());
    return value > max ? std::numeric_limits<qint64>::max() : qint64(value);
}

// Keeps an oversized number from wrapping: 3000000000 becomes 2147483647.
int clampedInt(qint64 value) {
    return int(std::clamp<qint64>(value, std::numeric_limits<int>::min(),
                                  std::numeric_limits<int>::max()));
}

// An invalid QVariant is bound as SQL NULL, which keeps an absent value apart from an empty text.
QVariant orNull(const std::optional<QString>& value) {
    return value ? QVariant(*value) : QVariant();
}

// An invalid time is stored as NULL too, just like an absent one.
QVariant utcOrNull(const std::optional<QDateTime>& at) {
    return at && at->isValid() ? QVariant(at->toUTC()) : QVariant();
}

// Blank questions are dropped, so a list of blanks gives an empty array, which values() then
// treats as no questions.
Json questionsJson(const QList<SecurityQuestion>& questions) {
    Json list = Json::array();
    for (const SecurityQuestion& q : questions) {
        if (!q.isEmpty())
            list.push_back(q.toJson());
    }
    return list;
}

// The decoded JSON of an encrypted JSON column's plaintext; FormatError when it is not JSON.
Json decodedOrRaise(std::string_view plain) {
    std::optional<Json> value = decodeJson(plain);
    if (!value)
        throw FormatError(QStringLiteral("The stored value is not JSON"));
    return std::move(*value);
}

} // namespace

// ---- stored values ---------------------------------------------------------------------

namespace stored {

// NULL gives no value while an empty text stays a text. Bytes are decoded as UTF-8; other types go
// through Qt's own text conversion.
std::optional<QString> text(const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QByteArray:
        return QString::fromUtf8(value.toByteArray());
    default:
        return value.toString();
    }
}

QString textOrEmpty(const QVariant& value) {
    return text(value).value_or(QString());
}

// Accepts the forms a flag may arrive in. As an integer, anything but 0 is true; as text, only "1"
// and "true" in any case are, so the number 2 is true but the text "2" is false.
bool boolean(const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return false;
    const int type = value.typeId();
    if (type == QMetaType::Bool)
        return value.toBool();
    if (isSignedInteger(type))
        return value.toLongLong() != 0;
    if (isUnsignedInteger(type))
        return value.toULongLong() != 0;
    const QString form = textOrEmpty(value);
    return form.toLower() == QLatin1String("true") || form == QLatin1String("1");
}

// NULL and text that is not a whole number give the fallback: " 8 " is read as 8, while "8.5" or
// an empty text gives the fallback.
qint64 integer(const QVariant& value, qint64 fallback) {
    if (!value.isValid() || value.isNull())
        return fallback;
    const int type = value.typeId();
    if (isSignedInteger(type))
        return value.toLongLong();
    if (isUnsignedInteger(type))
        return clampedUnsigned(value.toULongLong());
    bool ok = false;
    const qint64 parsed = textOrEmpty(value).trimmed().toLongLong(&ok);
    return ok ? parsed : fallback;
}

// A valid date-time from the driver is returned unchanged; anything else is parsed as text. NULL
// becomes an empty text and so raises FormatError, which means callers with an optional time must
// check first.
QDateTime dateTime(const QVariant& value) {
    if (value.typeId() == QMetaType::QDateTime) {
        const QDateTime at = value.toDateTime();
        if (at.isValid())
            return at;
    }
    QString form = textOrEmpty(value).trimmed();
    // The date part fills positions 0 to 9, so position 10 is the separator, which the ISO format
    // wants as T.
    if (form.size() > 10 && form[10] == u' ')
        form[10] = u'T'; // the server's own "YYYY-MM-DD hh:mm:ss"
    QDateTime at = QDateTime::fromString(form, Qt::ISODateWithMs);
    if (!at.isValid())
        throw FormatError(QStringLiteral("Not a date-time"));
    // Text without a zone is parsed as local time. Setting the spec keeps the clock reading, so
    // 10:00 becomes 10:00 UTC, where a conversion would shift it. Text with an offset skips this
    // and is converted below: 10:00+02:00 gives 08:00 UTC.
    if (at.timeSpec() == Qt::LocalTime)
        at.setTimeSpec(Qt::UTC); // stored times are UTC
    return at.toUTC();
}

} // namespace stored

// ---- the row ---------------------------------------------------------------------------

namespace accountRow {

// The order is binding: values() lists its entries by hand in the same order, and checkSizes looks
// positions up here. A column added, removed or moved here must change in values() as well, or
// data is bound to the wrong column.
const QStringList& columns() {
    static const QStringList list{
        QStringLiteral("id"),
        QStringLiteral("name"),
        QStringLiteral("username"),
        QStringLiteral("email"),
        QStringLiteral("issuer"),
        QStringLiteral("website"),
        QStringLiteral("totpDigits"),
        QStringLiteral("totpPeriod"),
        QStringLiteral("createdAt"),
        QStringLiteral("updatedAt"),
        QStringLiteral("category"),
        QStringLiteral("isFavorite"),
        QStringLiteral("lastCopied"),
        QStringLiteral("user_id"),
        QStringLiteral("icon"),
        QStringLiteral("itemMeta"),
        QStringLiteral("password"),
        QStringLiteral("totpSecret"),
        QStringLiteral("notes"),
        QStringLiteral("securityQuestions"),
        QStringLiteral("recoveryCodes"),
        QStringLiteral("doorCode"),
    };
    return list;
}

// These are the columns values() fills through encryptJson. The entry metadata is missing from the
// list because it is written unencrypted.
const QStringList& jsonColumns() {
    static const QStringList list{QStringLiteral("securityQuestions"),
                                  QStringLiteral("recoveryCodes"), QStringLiteral("doorCode")};
    return list;
}

// One statement serves new and existing rows. A column in kept is still inserted with a new row,
// but an existing row keeps its own value: with notes in kept, the update part has no "notes =
// VALUES(notes)".
QString saveStatement(const QStringList& kept) {
    // An update must not change a row's identity, its owner or its creation time.
    static const QStringList neverUpdated{QStringLiteral("id"), QStringLiteral("user_id"),
                                          QStringLiteral("createdAt")};
    QStringList placeholders;
    QStringList updates;
    for (const QString& column : columns()) {
        placeholders << QStringLiteral("?");
        if (!neverUpdated.contains(column) && !kept.contains(column))
            updates << QStringLiteral("%1 = VALUES(%1)").arg(column);
    }
    // All three texts go into one arg call, which replaces the markers in a single pass, so the
    // inserted texts are not searched for markers again.
    return QStringLiteral("INSERT INTO accounts (%1) VALUES (%2) ON DUPLICATE KEY UPDATE %3")
        .arg(columns().join(QStringLiteral(", ")), placeholders.join(QStringLiteral(", ")),
             updates.join(QStringLiteral(", ")));
}

// Builds the list to bind to saveStatement. The key is needed because the last six values are
// encrypted here; what comes before them is stored readable.
QList<QVariant> values(const Account& account, int userId, const EncryptionService& crypto,
                       const SecretKey& key) {
    std::optional<QString> totpSecret = account.totpSecret();
    // The secret is brought to its normal form before encryption, since the database cannot do so
    // on the encrypted text.
    if (totpSecret)
        totpSecret = TOTPService::normalizeSecret(*totpSecret);

    // The three JSON values stay unset when there is nothing to store, so an empty list is not
    // encrypted as if it were content.
    std::optional<Json> questions;
    if (Json list = questionsJson(account.securityQuestions()); !list.empty())
        questions = std::move(list);
    std::optional<Json> codes;
    if (account.hasRecoveryCodes())
        codes = account.recoveryCodes()->toJson();
    std::optional<Json> door;
    if (account.doorCode())
        door = account.doorCode()->toJson();

    // Times are converted to UTC because stored::dateTime reads a time without a zone as UTC.
    return {
        account.id(),
        account.name(),
        orNull(account.username()),
        orNull(account.email()),
        orNull(account.issuer()),
        orNull(account.website()),
        account.totpDigits(),
        account.totpPeriod(),
        account.createdAt().toUTC(),
        account.updatedAt().toUTC(),
        orNull(account.category()),
        account.isFavorite(),
        utcOrNull(account.lastCopied()),
        userId,
        orNull(account.icon()),
        orNull(account.meta() ? account.meta()->encode() : std::nullopt),
        orNull(crypto.encryptValue(account.password(), key)),
        orNull(crypto.encryptValue(totpSecret, key)),
        orNull(crypto.encryptValue(account.notes(), key)),
        orNull(crypto.encryptJson(questions, key)),
        orNull(crypto.encryptJson(codes, key)),
        orNull(crypto.encryptJson(door, key)),
    };
}

namespace {
constexpr qsizetype kShortColumn = 255;       // VARCHAR(255), in characters
constexpr qsizetype kTextColumnBytes = 65535; // TEXT, in bytes

// What the owner calls the fields whose size is checked.
QString fieldName(const QString& column) {
    static const QHash<QString, QString> names{
        {QStringLiteral("name"), QStringLiteral("name")},
        {QStringLiteral("username"), QStringLiteral("user name")},
        {QStringLiteral("email"), QStringLiteral("e-mail")},
        {QStringLiteral("issuer"), QStringLiteral("issuer")},
        {QStringLiteral("website"), QStringLiteral("website")},
        {QStringLiteral("category"), QStringLiteral("folder")},
        {QStringLiteral("password"), QStringLiteral("password")},
        {QStringLiteral("totpSecret"), QStringLiteral("two-factor key")},
        {QStringLiteral("notes"), QStringLiteral("notes")},
        {QStringLiteral("securityQuestions"), QStringLiteral("security questions")},
        {QStringLiteral("recoveryCodes"), QStringLiteral("backup codes")},
        {QStringLiteral("doorCode"), QStringLiteral("door code")},
        {QStringLiteral("itemMeta"), QStringLiteral("entry settings")},
    };
    // A column without an entry, such as id, is shown under its own name.
    return names.value(column, column);
}

// Characters as the server counts them (code points, not UTF-16 units).
qsizetype characters(const QString& text) {
    // A character outside the basic plane takes two UTF-16 units, so one is taken off for its
    // second half: a text of three emoji has size 6 and counts as 3.
    qsizetype count = text.size();
    for (const QChar c : text)
        if (c.isLowSurrogate())
            --count;
    return count;
}

// The UTF-16 length is never below the character count, so the slower count is needed only above
// 255 units. A text of 200 emoji has 400 units but 200 characters, and passes.
void checkShort(const QString& column, const std::optional<QString>& value) {
    if (value && value->size() > kShortColumn && characters(*value) > kShortColumn)
        throw FieldTooLongError(fieldName(column),
                                QStringLiteral("%1 characters").arg(kShortColumn));
}
} // namespace

qsizetype largestEncryptedText() {
    // "QB_EV1:" and base64 of nonce, ciphertext and tag.
    const qsizetype prefix = EncryptionService::kValuePrefix.size();
    // Base64 turns 3 bytes into 4 characters, and dividing first keeps to whole groups. With a
    // prefix of 7 bytes, 65528 / 4 * 3 gives 49146, and less 12 for the nonce and 16 for the tag
    // 49118 bytes of text remain.
    return (kTextColumnBytes - prefix) / 4 * 3 - 12 - 16;
}

// Expects the list made by values(), so the secrets are measured in their encrypted form, which is
// what has to fit. The first field that is too long raises FieldTooLongError.
void checkSizes(const QList<QVariant>& values) {
    static const QStringList shortColumns{QStringLiteral("id"),       QStringLiteral("name"),
                                          QStringLiteral("username"), QStringLiteral("email"),
                                          QStringLiteral("issuer"),   QStringLiteral("website"),
                                          QStringLiteral("category")};
    static const QStringList textColumns{
        QStringLiteral("itemMeta"),          QStringLiteral("password"),
        QStringLiteral("totpSecret"),        QStringLiteral("notes"),
        QStringLiteral("securityQuestions"), QStringLiteral("recoveryCodes"),
        QStringLiteral("doorCode")};
    const QStringList& all = columns();
    for (const QString& column : shortColumns)
        checkShort(column, stored::text(values.value(all.indexOf(column))));
    for (const QString& column : textColumns) {
        const std::optional<QString> value = stored::text(values.value(all.indexOf(column)));
        // A UTF-16 unit needs at most 3 bytes in UTF-8, so 16383 units or fewer cannot exceed
        // 49149 bytes, and the conversion is skipped for them. The limit named in the error is
        // that of the text the user typed; entry metadata is not encrypted and has the full column
        // size.
        if (value && value->size() > kTextColumnBytes / 4 &&
            value->toUtf8().size() > kTextColumnBytes)
            throw FieldTooLongError(
                fieldName(column),
                QStringLiteral("%1 bytes")
                    .arg(QLocale(QLocale::English)
                             .toString(qlonglong(column == QStringLiteral("itemMeta")
                                                     ? kTextColumnBytes
                                                     : largestEncryptedText()))));
    }
}

// Applies the limit checkSizes uses to a folder given by itself, without a whole list of values.
void checkFolder(const std::optional<QString>& folder) {
    checkShort(QStringLiteral("category"), folder);
}

// The positions are looked up once here and reused for the rows read later.
Reader::Reader(const QStringList& resultColumns, const EncryptionService& crypto,
               const SecretKey& key)
    : m_crypto(crypto), m_key(key) {
    // Names are compared without regard to case. A column the result does not have gets -1, which
    // the reading methods treat like NULL.
    const auto indexOf = [&](const char* name) {
        const QString wanted = QString::fromLatin1(name);
        for (int i = 0; i < resultColumns.size(); ++i) {
            if (resultColumns[i].compare(wanted, Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    };
    m_icon = indexOf("icon");
    m_securityQuestions = indexOf("securityQuestions");
    m_recoveryCodes = indexOf("recoveryCodes");
    m_doorCode = indexOf("doorCode");
    m_itemMeta = indexOf("itemMeta");
}

namespace {

// Accepts a position of -1, so a column missing from the result gives no value.
std::optional<QString> textAt(const db::Row& row, int column) {
    if (column < 0 || row.isNull(column))
        return std::nullopt;
    return QString::fromUtf8(row.bytes(column));
}

// Only a view of the row's own bytes, so it must not outlive the row. The caller checks for NULL
// and for a missing column.
std::string_view utf8At(const db::Row& row, int column) {
    const QByteArrayView bytes = row.bytes(column);
    return std::string_view(bytes.data(), std::size_t(bytes.size()));
}

QString textOrEmptyAt(const db::Row& row, int column) {
    return textAt(row, column).value_or(QString());
}

} // namespace

// A sealed text opened straight from the row's bytes; a plain one as it is.
std::optional<QString> Reader::opened(const db::Row& row, int column) const {
    // Errors from opening are not caught here, so a password or two-factor secret that raises one
    // ends read() for the whole row.
    if (row.isNull(column))
        return std::nullopt;
    return m_crypto.openStored(row.bytes(column), m_key);
}

// A failure here costs one field and not the whole entry: it is logged and the fallback returned.
// A missing column, a NULL, a value that is not encrypted and an empty plaintext give the fallback
// as well.
template <typename T, typename Parse>
T Reader::readJson(const db::Row& row, int index, const QString& id, const char* column, T fallback,
                   Parse parse) const {
    if (index < 0 || row.isNull(index) || !EncryptionService::isEncryptedValue(row.bytes(index)))
        return fallback;
    try {
        T value = fallback;
        // Parsing happens inside the callback, so the plaintext is used as a view and not copied
        // into a string first.
        m_crypto.openStoredBytes(row.bytes(index), m_key, [&](std::string_view plain) {
            if (!plain.empty())
                value = parse(decodedOrRaise(plain));
        });
        return value;
    } catch (...) {
        // The log names the entry, the column and the error type, but not the content.
        qCWarning(lc).noquote() << QStringLiteral("Account %1: cannot read %2 (%3)")
                                       .arg(id, QLatin1String(column),
                                            errorTypeName(std::current_exception()));
        return fallback;
    }
}

// Reads the fields that need no key, so it serves both the full read and readUnreadable. The
// numbers are positions in the query result, which differ from those in columns(): issuer is 6
// here and 4 there. A creation or update time that cannot be parsed raises an error.
AccountFields Reader::plainFields(const db::Row& row) const {
    AccountFields f;
    f.id = textOrEmptyAt(row, 0);
    f.name = textOrEmptyAt(row, 1);
    f.username = textAt(row, 2);
    f.email = textAt(row, 3);
    f.issuer = textAt(row, 6);
    f.website = textAt(row, 7);
    f.createdAt = stored::dateTime(row.value(11));
    f.updatedAt = stored::dateTime(row.value(12));
    f.category = textAt(row, 13);
    f.isFavorite = stored::boolean(row.value(14));
    if (m_itemMeta >= 0 && !row.isNull(m_itemMeta))
        f.meta = ItemMeta::tryParseUtf8(utf8At(row, m_itemMeta));
    return f;
}

// Opening the password, the two-factor secret and the notes may raise and end the read, whereas
// the JSON fields fall back one by one.
Account Reader::read(const db::Row& row) const {
    AccountFields f = plainFields(row);
    f.password = opened(row, 4);
    f.totpSecret = opened(row, 5);
    if (!row.isNull(8))
        m_crypto.openStoredBytes(row.bytes(8), m_key, [&](std::string_view plain) {
            // The view belongs to the callback, so the bytes are copied; they stay UTF-8 here
            // instead of becoming a QString.
            f.notesUtf8 = QByteArray(plain.data(), qsizetype(plain.size()));
        });
    // NULL or unusable text gives the usual 6 digits and 30 seconds, and numbers beyond the int
    // range are clamped.
    f.totpDigits = clampedInt(stored::integer(row.value(9), 6));
    f.totpPeriod = clampedInt(stored::integer(row.value(10), 30));
    // An optional time: anything but a valid date-time from the driver is left out, where
    // createdAt would raise an error.
    if (const QVariant copied = row.value(15);
        copied.typeId() == QMetaType::QDateTime && copied.toDateTime().isValid())
        f.lastCopied = copied.toDateTime();
    f.icon = textAt(row, m_icon);
    f.securityQuestions =
        readJson(row, m_securityQuestions, f.id, "securityQuestions", QList<SecurityQuestion>(),
                 [](const Json& v) { return SecurityQuestion::listFromJson(v); });
    f.recoveryCodes =
        readJson(row, m_recoveryCodes, f.id, "recoveryCodes", std::optional<RecoveryCodes>(),
                 [](const Json& v) { return RecoveryCodes::tryParse(v); });
    f.doorCode = readJson(row, m_doorCode, f.id, "doorCode", std::optional<DoorCode>(),
                          [](const Json& v) { return DoorCode::tryParse(v); });
    return Account(std::move(f));
}

// Makes an entry from the plain fields and marks it unreadable, the mark by which saveEdits
// refuses it and exportToJson sets it apart. If even those fields cannot be read, there is no
// entry at all.
std::optional<Account> Reader::readUnreadable(const db::Row& row) const {
    try {
        AccountFields f = plainFields(row);
        f.unreadable = true;
        return Account(std::move(f));
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace accountRow

} // namespace quillbox
