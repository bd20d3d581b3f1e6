/*
 * Rates a password by an estimate of its entropy. `of` settles empty and short passwords first,
 * then compares the bits from `entropyBits` with fixed thresholds.
 */
#include "utils/password_strength.h"

#include <QSet>
#include <algorithm>
#include <cmath>

namespace quillbox {

QString PasswordStrength::label() const {
    switch (m_value) {
    case none:
        return QString();
    case weak:
        return QStringLiteral("Weak");
    case fair:
        return QStringLiteral("Fair");
    case good:
        return QStringLiteral("Good");
    case strong:
        return QStringLiteral("Strong");
    }
    return QString();
}

double PasswordStrength::entropyBits(const QString& password) {
    bool lower = false, upper = false, digit = false, other = false;
    // Anything outside ASCII letters and digits, accented letters and spaces included, counts as
    // other.
    for (QChar c : password) {
        const char16_t u = c.unicode();
        if (u >= u'a' && u <= u'z')
            lower = true;
        else if (u >= u'A' && u <= u'Z')
            upper = true;
        else if (u >= u'0' && u <= u'9')
            digit = true;
        else
            other = true;
    }
    const int pool = (lower ? 26 : 0) + (upper ? 26 : 0) + (digit ? 10 : 0) + (other ? 33 : 0);
    // Code points keep a surrogate pair as one character.
    const QList<uint> codePoints = password.toUcs4();
    const qsizetype distinct = QSet<uint>(codePoints.cbegin(), codePoints.cend()).size();
    const qsizetype counted = std::min(codePoints.size(), distinct);
    // Repeats add nothing: "aaaaaaaa" counts one character, about 4.7 bits. The floor of 2 keeps
    // an empty password at 0 instead of multiplying 0 by minus infinity.
    return double(counted) * std::log2(double(std::max(pool, 2)));
}

PasswordStrength PasswordStrength::of(const QString& password) {
    if (password.isEmpty())
        return none;
    if (password.toUcs4().size() <= 7)
        return weak;
    // Twelve different lower-case letters give 12 × 4.7, about 56 bits, hence fair.
    const double bits = entropyBits(password);
    if (bits < 45)
        return weak;
    if (bits < 60)
        return fair;
    if (bits < 80)
        return good;
    return strong;
}

} // namespace quillbox
