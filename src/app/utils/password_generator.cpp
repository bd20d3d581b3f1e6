/*
 * Makes passwords by drawing whole candidates and discarding those that break the rules. Random
 * bytes pass through `uniformBelow` to become alphabet positions, and `acceptable` judges the
 * finished string. The byte source is a parameter, so a predictable one gives repeatable results.
 */
#include "utils/password_generator.h"

#include <QRegularExpression>
#include <limits>
#include <openssl/rand.h>
#include <stdexcept>

namespace quillbox {

const QStringList& PasswordGenerator::groups() {
    static const QStringList all = {
        QStringLiteral("IOQDSBZG"),
        QStringLiteral("lioszgqrnm"),
        QStringLiteral("10235689"),
        QStringLiteral("|!$`'\";:.,"),
    };
    return all;
}

const QString& PasswordGenerator::alphabet() {
    static const QString joined = groups().join(QString());
    return joined;
}

void PasswordGenerator::secureRandomBytes(unsigned char* buffer, size_t length) {
    // RAND_bytes takes an int, so a longer length is refused before the cast could cut it short.
    if (length > size_t(std::numeric_limits<int>::max()) || RAND_bytes(buffer, int(length)) != 1)
        throw std::runtime_error("The secure random source failed");
}

int PasswordGenerator::uniformBelow(int bound, const RandomBytes& random) {
    if (bound <= 0 || bound > 256)
        throw std::invalid_argument("bound must be 1 to 256");
    // For the 36-character alphabet, 256 % 36 is 4, so the limit is 252: bytes 252 to 255 are
    // redrawn and each position is reached by exactly 7 byte values.
    const int limit = 256 - 256 % bound;
    for (;;) {
        unsigned char byte = 0;
        random(&byte, 1);
        if (byte < limit)
            return byte % bound;
    }
}

bool PasswordGenerator::acceptable(const QString& candidate) {
    static const QRegularExpression triple(QStringLiteral("(.)\\1\\1"));
    for (const QString& group : groups()) {
        const bool present = std::any_of(candidate.cbegin(), candidate.cend(),
                                         [&group](QChar c) { return group.contains(c); });
        if (!present)
            return false;
    }
    return !triple.match(candidate).hasMatch();
}

QString PasswordGenerator::generate() {
    return generate(&PasswordGenerator::secureRandomBytes);
}

QString PasswordGenerator::generate(const RandomBytes& random) {
    const QString& chars = alphabet();
    // A failed candidate is dropped whole; patching in a missing group would make some passwords
    // likelier than others.
    for (;;) {
        QString candidate;
        candidate.reserve(kLength);
        for (int i = 0; i < kLength; ++i)
            candidate += chars[uniformBelow(int(chars.size()), random)];
        if (acceptable(candidate))
            return candidate;
    }
}

} // namespace quillbox
