/*
 * Turns an otpauth-migration link into a list of accounts. The link's data parameter is
 * percent-decoded, then Base64-decoded, and the bytes are walked as protocol-buffer fields, with
 * one nested message for each account. Malformed input is passed up as nullopt from every level,
 * so one broken field refuses the whole list instead of returning part of it. An account of an
 * unsupported kind is not a failure: it stays in the list without a uri, so it can still be named
 * by its label.
 */
#include "services/otp_migration.h"

#include "utils/percent_encoding.h"

#include <QUrl>

namespace quillbox {

namespace {

// The export's enumerations (0 is "unspecified" in each).
constexpr quint64 kAlgorithmSha1 = 1;
// An enumeration value, not a count: 2 in the digits field gives 8-digit codes, anything else
// gives 6.
constexpr quint64 kDigitsEight = 2;
constexpr quint64 kTypeHotp = 1;

// The most accounts one export is read with; a QR code has room for a few dozen.
constexpr int kMaxMigrationAccounts = 1000;

// A reader of protocol-buffer wire format over bytes it does not own.
class WireReader {
public:
    // The bytes must outlive the reader and also the views that bytes() hands out, which point
    // into them.
    explicit WireReader(QByteArrayView bytes) : m_bytes(bytes) {}

    bool atEnd() const { return m_at >= m_bytes.size(); }

    // Seven bits come from each byte, lowest group first, and a set high bit means another
    // follows: AC 02 is 44 + (2 << 7) = 300. The output is written only on success.
    bool varint(quint64* value) {
        quint64 result = 0;
        // Ten bytes at most (shifts 0 to 63), since a shift by 64 would be undefined.
        for (int shift = 0; shift < 64; shift += 7) {
            if (atEnd())
                return false;
            const quint8 byte = quint8(m_bytes[m_at++]);
            result |= quint64(byte & 0x7f) << shift;
            if (!(byte & 0x80)) {
                *value = result;
                return true;
            }
        }
        return false;
    }

    bool bytes(QByteArrayView* out) {
        quint64 length = 0;
        // Compared unsigned and before the cast, because a huge length would turn negative as
        // qsizetype and pass a signed check.
        if (!varint(&length) || length > quint64(m_bytes.size() - m_at))
            return false;
        *out = m_bytes.sliced(m_at, qsizetype(length));
        m_at += qsizetype(length);
        return true;
    }

    // The next field's number and wire type.
    bool tag(quint64* field, int* wireType) {
        quint64 key = 0;
        // The low three bits are the wire type and the rest is the field number: 0x0A is field 1,
        // type 2. Field number 0 is not valid in this format.
        if (!varint(&key) || (key >> 3) == 0)
            return false;
        *field = key >> 3;
        *wireType = int(key & 7);
        return true;
    }

    // Steps over a field of a type this reader does not need.
    bool skip(int wireType) {
        quint64 ignored = 0;
        QByteArrayView view;
        // Group markers (3 and 4) fall to the default and fail the parse, as no length is known to
        // step over.
        switch (wireType) {
        case 0:
            return varint(&ignored);
        case 1:
            return advance(8);
        case 2:
            return bytes(&view);
        case 5:
            return advance(4);
        default:
            return false;
        }
    }

private:
    bool advance(qsizetype n) {
        if (m_bytes.size() - m_at < n)
            return false;
        m_at += n;
        return true;
    }

    QByteArrayView m_bytes;
    // Offset of the next unread byte; it never passes the end, so the remaining size is never
    // negative.
    qsizetype m_at = 0;
};

QString utf8(QByteArrayView bytes) {
    return QString::fromUtf8(bytes).trimmed();
}

// One account message: key 1, name 2, issuer 3, algorithm 4, digits 5, type 6.
std::optional<MigrationAccount> readAccount(QByteArrayView message) {
    WireReader reader(message);
    QByteArray secret;
    MigrationAccount account;
    // A field absent from the message keeps 0, which is read below as SHA-1, six digits and not
    // HOTP.
    quint64 algorithm = 0, digits = 0, type = 0;
    while (!reader.atEnd()) {
        quint64 field = 0;
        int wireType = 0;
        if (!reader.tag(&field, &wireType))
            return std::nullopt;
        QByteArrayView value;
        // A known field number with another wire type goes to skip() and is ignored, not misread.
        if (field >= 1 && field <= 3 && wireType == 2) {
            if (!reader.bytes(&value))
                return std::nullopt;
            if (field == 1)
                secret = value.toByteArray();
            else if (field == 2)
                account.name = utf8(value);
            else
                account.issuer = utf8(value);
        } else if (field >= 4 && field <= 6 && wireType == 0) {
            quint64* target = field == 4 ? &algorithm : field == 5 ? &digits : &type;
            if (!reader.varint(target))
                return std::nullopt;
        } else if (!reader.skip(wireType)) {
            return std::nullopt;
        }
    }
    // The name is often "Issuer:account", as an otpauth label is.
    QString accountName = account.name;
    // Only the first colon splits: "Acme:bob" gives the name "bob", and "Acme" becomes the issuer
    // only if none was sent.
    const qsizetype colon = accountName.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        if (account.issuer.isEmpty())
            account.issuer = accountName.left(colon).trimmed();
        accountName = accountName.mid(colon + 1).trimmed();
        account.name = accountName;
    }
    const bool sha1 = algorithm == 0 || algorithm == kAlgorithmSha1;
    if (type != kTypeHotp && sha1 && !secret.isEmpty()) {
        // Through the link reader, so the limits of a scanned link hold here too.
        TOTPUri wanted{.secret = TOTPService::encodeBase32(secret),
                       .issuer =
                           account.issuer.isEmpty() ? std::nullopt : std::optional(account.issuer),
                       .account = accountName,
                       .digits = digits == kDigitsEight ? 8 : 6,
                       .period = 30};
        account.uri = TOTPService::parseUri(TOTPService::linkOf(wanted));
    }
    return account;
}

} // namespace

QString MigrationAccount::label() const {
    if (issuer.isEmpty())
        return name;
    if (name.isEmpty())
        return issuer;
    // One call fills both places, so a "%2" inside the issuer stays plain text.
    return QStringLiteral("%1 (%2)").arg(issuer, name);
}

bool isMigrationLink(const QString& text) {
    return text.trimmed().startsWith(QLatin1String("otpauth-migration:"), Qt::CaseInsensitive);
}

std::optional<QList<MigrationAccount>> parseMigrationPayload(const QByteArray& data) {
    WireReader reader(data);
    QList<MigrationAccount> accounts;
    while (!reader.atEnd()) {
        quint64 field = 0;
        int wireType = 0;
        if (!reader.tag(&field, &wireType))
            return std::nullopt;
        if (field == 1 && wireType == 2) {
            QByteArrayView message;
            // The 1001st account refuses the whole payload; the list is never cut short silently.
            if (!reader.bytes(&message) || accounts.size() >= kMaxMigrationAccounts)
                return std::nullopt;
            std::optional<MigrationAccount> account = readAccount(message);
            if (!account)
                return std::nullopt;
            accounts.append(std::move(*account));
        } else if (!reader.skip(wireType)) {
            return std::nullopt;
        }
    }
    return accounts;
}

std::optional<QList<MigrationAccount>> parseMigrationLink(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.size() > kMaxMigrationLinkChars || !isMigrationLink(trimmed))
        return std::nullopt;
    const QUrl url(trimmed);
    if (!url.isValid() || url.host().toLower() != QLatin1String("offline"))
        return std::nullopt;
    // "+" is a Base64 character here, never a space.
    std::optional<QString> data;
    // Split while still encoded, so a %26 inside a value is not taken for a separator. If data is
    // repeated, the last one counts.
    for (const QString& pair : url.query(QUrl::FullyEncoded).split(QLatin1Char('&'))) {
        if (pair.startsWith(QLatin1String("data=")))
            data = percentDecode(pair.mid(5), false);
    }
    if (!data || data->isEmpty())
        return std::nullopt;
    const QByteArray base64 = data->toLatin1();
    // The abort option makes the second alphabet reachable: without it, "-" and "_" would be
    // skipped under the first and give wrong bytes.
    for (const auto options : {QByteArray::Base64Encoding, QByteArray::Base64UrlEncoding}) {
        const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
            base64, options | QByteArray::AbortOnBase64DecodingErrors);
        if (decoded)
            return parseMigrationPayload(*decoded);
    }
    return std::nullopt;
}

} // namespace quillbox
