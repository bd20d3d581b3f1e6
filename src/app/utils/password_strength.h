#pragma once

#include <QString>

namespace quillbox {

// How strong a new master password is, for the meter under the password field.
class PasswordStrength {
public:
    enum Value : quint8 { none, weak, fair, good, strong };

    constexpr PasswordStrength(Value value = none) : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    // Filled bars of the four-bar meter.
    int bars() const { return int(m_value); }
    // "", "Weak", "Fair", "Good", "Strong".
    QString label() const;

    // Empty: none; 7 code points or fewer: weak; else by entropy bits (below 45 weak, below
    // 60 fair, below 80 good, else strong).
    static PasswordStrength of(const QString& password);
    // min(length, distinct code points) × log2(pool), the pool made of 26 lower-case, 26
    // upper-case, 10 digits and 33 other characters as far as the password uses them.
    static double entropyBits(const QString& password);

private:
    Value m_value;
};

} // namespace quillbox
