#pragma once

#include "utils/clock.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace quillbox {

// What an otpauth://totp link sets up.
struct TOTPUri {
    QString secret{};                // normalised Base32 key, never empty
    std::optional<QString> issuer{}; // service name
    QString account{};               // from the link's label; may be empty
    int digits = 6;                  // 6 or 8
    int period = 30;                 // 15 to 120 seconds

    bool operator==(const TOTPUri&) const = default;
};

// Time-based one-time passwords (HMAC-SHA-1 TOTP) and otpauth links. Stateless: codes are
// computed on demand from the clock.
class TOTPService {
public:
    explicit TOTPService(const Clock& clock = Clock::system()) : m_clock(&clock) {}

    // The key without white space, "=" and "-", upper-cased.
    static QString normalizeSecret(const QString& text);
    // The current code, `digits` characters long (6 when digits is not positive). Raises
    // TOTPException when the key cannot be used.
    QString generateCode(int digits, int period, const QString& secret) const;
    // Seconds until the current period ends, 1 to `period` (0 for a period that is not
    // positive).
    int getRemainingSeconds(int period) const;
    // Reads an otpauth://totp link; absent for anything that is not an acceptable one.
    static std::optional<TOTPUri> parseUri(const QString& text);
    // The otpauth://totp link of `uri` ("Issuer:account" label, the key, issuer, digits and
    // period), which parseUri reads back as the same settings.
    static QString linkOf(const TOTPUri& uri);

    // RFC 4648 Base32 of a normalised key (upper-case alphabet, no padding). Bits that do not
    // make a whole byte are dropped. Raises FormatError on a character outside the alphabet.
    static QByteArray decodeBase32(const QString& normalized);
    // RFC 4648 Base32 of `bytes`, upper-case, without padding.
    static QString encodeBase32(const QByteArray& bytes);

private:
    const Clock* m_clock;
};

} // namespace quillbox
