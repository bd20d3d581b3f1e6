/*
 * Computes time-based codes from a Base32 secret and converts between otpauth links and TOTPUri
 * settings. generateCode normalises and decodes the secret, derives a counter from the clock,
 * signs it with HMAC-SHA-1 and cuts digits out of the result. parseUri checks a link step by step
 * and gives nothing at the first unacceptable part, while linkOf builds such a link. Secrets pass
 * through normalizeSecret before they are decoded or returned, because decodeBase32 takes just the
 * upper-case alphabet.
 */
#include "services/totp_service.h"

#include "services/totp_limits.h"

#include "models/errors.h"
#include "utils/percent_encoding.h"

#include <QHash>
#include <QRegularExpression>
#include <QUrl>
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace quillbox {

namespace {

constexpr int kDefaultDigits = 6;

// An integer parameter; absent or empty gives the default.
std::optional<int> intParameter(const std::optional<QString>& value, int fallback) {
    // Text that is not an integer gives an absent result instead of the fallback, so parseUri
    // refuses "digits=abc" but takes "digits=" as 6.
    if (!value || value->isEmpty())
        return fallback;
    bool ok = false;
    const int n = value->toInt(&ok);
    if (!ok)
        return std::nullopt;
    return n;
}

} // namespace

QString TOTPService::normalizeSecret(const QString& text) {
    // The Unicode option makes \s match spaces beyond ASCII too, such as a non-breaking space
    // pasted along with the key.
    static const QRegularExpression separators(QStringLiteral("[\\s=-]"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    QString normalized = text;
    normalized.remove(separators);
    return normalized.toUpper();
}

// Each character adds five bits to the buffer, and a byte is taken from the top once eight are
// waiting. "MY" is 12 and 24, bits 01100 11000, which gives the byte 0x66 and leaves two bits that
// are dropped. Older bits shift out of the unsigned buffer harmlessly, as at most 12 are pending
// at a time.
QByteArray TOTPService::decodeBase32(const QString& normalized) {
    QByteArray bytes;
    bytes.reserve(normalized.size() * 5 / 8);
    quint32 buffer = 0;
    int bits = 0;
    for (QChar ch : normalized) {
        const char16_t c = ch.unicode();
        int value;
        if (c >= u'A' && c <= u'Z')
            value = c - u'A';
        else if (c >= u'2' && c <= u'7')
            value = c - u'2' + 26;
        else
            throw FormatError(QStringLiteral("Invalid Base32 character"));
        buffer = (buffer << 5) | quint32(value);
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            bytes.append(char((buffer >> bits) & 0xff));
        }
    }
    return bytes;
}

QString TOTPService::generateCode(int digits, int period, const QString& secret) const {
    try {
        const QByteArray key = decodeBase32(normalizeSecret(secret));
        if (key.isEmpty())
            throw FormatError(QStringLiteral("Empty secret"));
        // The period is checked before the division below, which a zero would break.
        if (period <= 0)
            throw FormatError(QStringLiteral("Period must be positive"));
        if (!isUsableTotpPeriod(period))
            throw FormatError(QStringLiteral("Period must be at most one day"));
        const int width = digits > 0 ? digits : kDefaultDigits;
        if (!isUsableTotpDigits(width))
            throw FormatError(QStringLiteral("Digits must be 6 to 10"));

        const qint64 seconds = m_clock->msSinceEpoch() / 1000;
        // With a period of 30, seconds 30 to 59 share the counter 1, so the code stays the same
        // throughout the period.
        const quint64 counter = quint64(seconds / period);
        unsigned char message[8];
        // The counter is signed as eight bytes, most significant first, whatever the machine's own
        // byte order.
        for (int i = 7; i >= 0; --i)
            message[7 - i] = static_cast<unsigned char>((counter >> (8 * i)) & 0xff);

        unsigned char mac[EVP_MAX_MD_SIZE];
        unsigned int macLength = 0;
        if (!HMAC(EVP_sha1(), key.constData(), int(key.size()), message, sizeof message, mac,
                  &macLength) ||
            macLength < 20)
            throw FormatError(QStringLiteral("HMAC-SHA-1 failed"));

        // The low four bits of the last byte choose where to read. The offset is at most 15 and
        // four bytes are read, so index 18 is the furthest, within the 20 bytes required above.
        const int offset = mac[macLength - 1] & 0x0f;
        const quint64 binary = (quint64(mac[offset] & 0x7f) << 24) |
                               (quint64(mac[offset + 1]) << 16) | (quint64(mac[offset + 2]) << 8) |
                               quint64(mac[offset + 3]);
        // The modulus stops growing once it exceeds the value, as a larger one would not change
        // the remainder. 1234567890 with width 6 gives 567890; 42 stops at modulus 100, stays 42
        // and is padded to "000042".
        quint64 modulus = 1;
        for (int i = 0; i < width && modulus <= binary; ++i)
            modulus *= 10;
        const quint64 code = binary % modulus;
        return QString::number(code).rightJustified(width, QLatin1Char('0'));
    } catch (const Error& e) {
        // Failures above reach callers as one type, with the cause kept in the message.
        throw TOTPException(QStringLiteral("Failed to generate TOTP code: ") + e.message());
    }
}

QString TOTPService::encodeBase32(const QByteArray& bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    QString text;
    text.reserve((bytes.size() * 8 + 4) / 5);
    quint32 buffer = 0;
    int bits = 0;
    for (const char byte : bytes) {
        // The cast to quint8 matters where char is signed: a byte of 0x80 or more would otherwise
        // set bits above its own eight and spoil those still waiting.
        buffer = (buffer << 8) | quint8(byte);
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            text.append(QLatin1Char(kAlphabet[(buffer >> bits) & 0x1f]));
        }
    }
    // Leftover bits are filled with zeros on the right to make a last character: 0x66 gives "M",
    // then 110 becomes 11000, "Y".
    if (bits > 0)
        text.append(QLatin1Char(kAlphabet[(buffer << (5 - bits)) & 0x1f]));
    return text;
}

int TOTPService::getRemainingSeconds(int period) const {
    if (period <= 0)
        return 0;
    const qint64 seconds = m_clock->msSinceEpoch() / 1000;
    // On a boundary the full period remains: with period 30, second 60 gives 30 and second 59
    // gives 1. The remainder is negative for a clock before 1970, hence the correction.
    qint64 into = seconds % period;
    if (into < 0)
        into += period;
    return int(period - into);
}

std::optional<TOTPUri> TOTPService::parseUri(const QString& text) {
    const QUrl url(text.trimmed());
    if (!url.isValid())
        return std::nullopt;
    if (url.scheme().toLower() != QLatin1String("otpauth") ||
        url.host().toLower() != QLatin1String("totp"))
        return std::nullopt;

    // Query parameters, percent-decoded; a repeated name keeps its last value.
    QHash<QString, QString> params;
    // The query is split while still encoded, so a "%26" inside a value is not taken for a
    // separator.
    const QString query = url.query(QUrl::FullyEncoded);
    if (!query.isEmpty()) {
        for (const QString& pair : query.split(QLatin1Char('&'))) {
            if (pair.isEmpty())
                continue;
            const qsizetype eq = pair.indexOf(QLatin1Char('='));
            const auto name = percentDecode(eq < 0 ? pair : pair.left(eq), true);
            const auto value = percentDecode(eq < 0 ? QString() : pair.mid(eq + 1), true);
            if (!name || !value)
                return std::nullopt;
            params.insert(*name, *value);
        }
    }
    auto param = [&params](const char* name) -> std::optional<QString> {
        const auto it = params.constFind(QLatin1String(name));
        if (it == params.cend())
            return std::nullopt;
        return it.value();
    };

    TOTPUri uri;
    uri.secret = normalizeSecret(param("secret").value_or(QString()));
    if (uri.secret.isEmpty())
        return std::nullopt;

    const std::optional<QString> algorithm = param("algorithm");
    const QString algorithmName =
        algorithm && !algorithm->isEmpty() ? *algorithm : QStringLiteral("SHA1");
    if (algorithmName.toUpper() != QLatin1String("SHA1"))
        return std::nullopt;

    const std::optional<int> digits = intParameter(param("digits"), 6);
    // Links are held to 6 or 8 digits, a narrower choice than generateCode accepts.
    if (!digits || (*digits != 6 && *digits != 8))
        return std::nullopt;
    uri.digits = *digits;

    const std::optional<int> period = intParameter(param("period"), 30);
    if (!period || *period < 15 || *period > 120)
        return std::nullopt;
    uri.period = *period;

    QString path = url.path(QUrl::FullyEncoded);
    if (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    // Decoding comes before the split, so "Shop%3Aann" and "Shop:ann" both give the issuer "Shop"
    // and the account "ann".
    const std::optional<QString> label = percentDecode(path, false);
    if (!label)
        return std::nullopt;
    std::optional<QString> labelIssuer;
    const qsizetype colon = label->indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        labelIssuer = label->left(colon).trimmed();
        uri.account = label->mid(colon + 1).trimmed();
    } else {
        uri.account = label->trimmed();
    }

    const std::optional<QString> issuer = param("issuer");
    // An issuer parameter wins over the label's issuer even when it is empty.
    uri.issuer = issuer ? issuer : labelIssuer;
    return uri;
}

QString TOTPService::linkOf(const TOTPUri& uri) {
    // Everything but letters, digits and "-._~" is percent-encoded, so the link is plain
    // ASCII. The label is split at its first ":" once decoded, so an issuer holding one stays
    // out of the label (the issuer parameter names it).
    const auto encoded = [](const QString& text) {
        return QString::fromLatin1(QUrl::toPercentEncoding(text));
    };
    const bool hasIssuer = uri.issuer && !uri.issuer->isEmpty();
    QString label = encoded(uri.account);
    // An account holding ":" with no issuer in front gets a leading ":", so that parseUri splits
    // there and keeps the whole account: ":a%3Ab" reads back as "a:b".
    if (hasIssuer && !uri.issuer->contains(QLatin1Char(':')))
        label = encoded(*uri.issuer) + QLatin1Char(':') + label;
    else if (uri.account.contains(QLatin1Char(':')))
        label.prepend(QLatin1Char(':'));
    // Both values go into a single arg call, because the label may contain sequences such as "%20"
    // that a second call would take for place markers.
    QString link = QStringLiteral("otpauth://totp/%1?secret=%2").arg(label, encoded(uri.secret));
    if (hasIssuer)
        link += QStringLiteral("&issuer=") + encoded(*uri.issuer);
    link += QStringLiteral("&algorithm=SHA1&digits=%1&period=%2").arg(uri.digits).arg(uri.period);
    return link;
}

} // namespace quillbox
