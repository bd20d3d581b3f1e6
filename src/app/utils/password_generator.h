#pragma once

#include <QString>
#include <QStringList>
#include <cstddef>
#include <functional>

namespace quillbox {

// New entry passwords: 40 characters drawn uniformly from an alphabet of 36 look-alike
// characters (I l 1 |, O Q D 0, S 5, B 8, Z 2, G 6, quotes and backtick, : ;, . ,), with
// every group present and no character three times in a row.
class PasswordGenerator {
public:
    static constexpr int kLength = 40;
    // Fills the buffer with random bytes.
    using RandomBytes = std::function<void(unsigned char* buffer, size_t length)>;

    // Upper case, lower case, digits, symbols.
    static const QStringList& groups();
    static const QString& alphabet();

    // A new password from the operating system's secure random source.
    static QString generate();
    // The same from the given source; draws again until the result is acceptable.
    static QString generate(const RandomBytes& random);

    // A uniform integer in [0, bound) for bound ≤ 256, without modulo bias: bytes at or above
    // the largest multiple of `bound` are drawn again.
    static int uniformBelow(int bound, const RandomBytes& random);
    // Every group present and no character three times in a row.
    static bool acceptable(const QString& candidate);
    // OpenSSL's secure random bytes; raises std::runtime_error when the source fails.
    static void secureRandomBytes(unsigned char* buffer, size_t length);
};

} // namespace quillbox
