/*
 * Tests the password generator and the strength rating. For exact results a scripted byte source
 * feeds the generator: bytesFor turns a wanted password into alphabet indices, scripted hands them
 * out in order, and the generator maps them back to the same characters. The invariant test
 * instead calls generate without a source and checks 2000 results. The strength tests compare
 * ratings and entropy with worked values.
 */
#include "support/qt_printers.h"
#include "utils/password_generator.h"
#include "utils/password_strength.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace quillbox;

namespace {

// A random source that hands out the given bytes in order.
PasswordGenerator::RandomBytes scripted(QList<unsigned char> bytes) {
    // Copies of the callable share the queue, so bytes used by one draw are gone for the next.
    auto queue = std::make_shared<QList<unsigned char>>(std::move(bytes));
    return [queue](unsigned char* buffer, size_t length) {
        for (size_t i = 0; i < length; ++i) {
            ASSERT_FALSE(queue->isEmpty()) << "random source exhausted";
            buffer[i] = queue->takeFirst();
        }
    };
}

// The bytes that draw `text` (each character's index in the alphabet).
QList<unsigned char> bytesFor(const QString& text) {
    // Indices run from 0 to 35, below the 252 where redraws begin, so each byte yields its
    // character at the first try. A character outside the alphabet would give -1, cast to 255, a
    // byte that is drawn again.
    QList<unsigned char> bytes;
    for (QChar c : text)
        bytes << static_cast<unsigned char>(PasswordGenerator::alphabet().indexOf(c));
    return bytes;
}

} // namespace

TEST(PasswordGeneratorTest, AlphabetIsTheFourLookAlikeGroups) {
    EXPECT_EQ(PasswordGenerator::alphabet(), "IOQDSBZGlioszgqrnm10235689|!$`'\";:.,");
    EXPECT_EQ(PasswordGenerator::alphabet().size(), 36);
}

TEST(PasswordGeneratorTest, EveryDrawHoldsTheInvariants) {
    static const QRegularExpression triple(QStringLiteral("(.)\\1\\1"));
    QSet<QString> seen;
    QSet<QChar> used;
    for (int i = 0; i < 2000; ++i) {
        const QString password = PasswordGenerator::generate();
        ASSERT_EQ(password.size(), 40);
        for (const QString& group : PasswordGenerator::groups()) {
            EXPECT_TRUE(std::any_of(password.cbegin(), password.cend(), [&](QChar c) {
                return group.contains(c);
            })) << password.toStdString();
        }
        for (QChar c : password) {
            ASSERT_TRUE(PasswordGenerator::alphabet().contains(c)) << password.toStdString();
            used.insert(c);
        }
        EXPECT_FALSE(triple.match(password).hasMatch()) << password.toStdString();
        seen.insert(password);
    }
    EXPECT_EQ(seen.size(), 2000);
    EXPECT_EQ(used.size(), 36);
}

TEST(PasswordGeneratorTest, BoundedDrawHasNoModuloBias) {
    // Every byte value once: each of the 36 results must come up exactly 7 times, and the
    // four bytes 252..255 must be drawn again rather than folded onto 0..3.
    QList<unsigned char> all;
    for (int b = 0; b < 256; ++b)
        all << static_cast<unsigned char>(b);
    all << 5 << 5 << 5 << 5; // what the four redraws get
    const auto random = scripted(all);
    QList<int> counts(36, 0);
    // The 256 calls use 260 bytes. The first 252 take 0 to 251; the next passes over 252 to 255
    // and takes the first 5, and the last three take the remaining fives, hence 7 + 4 below.
    for (int i = 0; i < 256; ++i) {
        const int value = PasswordGenerator::uniformBelow(36, random);
        ASSERT_GE(value, 0);
        ASSERT_LT(value, 36);
        ++counts[value];
    }
    EXPECT_EQ(counts[5], 7 + 4);
    for (int v = 0; v < 36; ++v) {
        if (v != 5) {
            EXPECT_EQ(counts[v], 7) << v;
        }
    }
}

TEST(PasswordGeneratorTest, UnacceptableDrawsAreRedrawn) {
    const QString noSymbol = QStringLiteral("IOQDSBZGlioszgqrnm10235689IOQDSBZGlioszg");
    // Has characters from each group, so the three leading I's are the sole reason for its
    // refusal.
    const QString withTriple = QStringLiteral("III|OQDSBZGlioszgqrnm10235689IOQDSBZGlio");
    const QString good = QStringLiteral("IlO0|!$`'\";:.,QDSBZGlioszgqrnm10235689IO");
    for (const QString& draw : {noSymbol, withTriple, good})
        ASSERT_EQ(draw.size(), 40) << draw.toStdString();
    EXPECT_FALSE(PasswordGenerator::acceptable(noSymbol));
    EXPECT_FALSE(PasswordGenerator::acceptable(withTriple));
    EXPECT_TRUE(PasswordGenerator::acceptable(good));
    // A refused draw must use up its 40 bytes whole. Stopping after III would start the next draw
    // at the | and return withTriple's tail plus the first three characters of good.
    EXPECT_EQ(PasswordGenerator::generate(
                  scripted(bytesFor(noSymbol) + bytesFor(withTriple) + bytesFor(good))),
              good);
}

TEST(PasswordStrengthTest, RatesByLengthThenEntropy) {
    // Entropy is the number of distinct characters × log2 of the pool: 26 per letter case, 10 for
    // digits, 33 for others, 95 together. Twelve distinct give 12 × 6.57 = 78.84, good; a
    // thirteenth reaches strong. Repeats add nothing, so a run of twenty stays at 4.70.
    const struct {
        const char* password;
        PasswordStrength expected;
        double bits; // 0: not checked
    } cases[] = {
        {"", PasswordStrength::none, 0},
        {"aB3$xY9", PasswordStrength::weak, 0},      // seven characters, every kind
        {"Password", PasswordStrength::weak, 39.90}, // 7 distinct × log2 52
        {"abcdefgh", PasswordStrength::weak, 37.60}, // 8 × log2 26
        {"aaaaaaaaaaaaaaaaaaaa", PasswordStrength::weak, 4.70},
        {"correcthorse", PasswordStrength::weak, 32.90}, // 7 distinct of 12
        {"abcdefg12", PasswordStrength::fair, 46.53},    // 9 × log2 36
        {"aB3$cD4%eF5^", PasswordStrength::good, 78.84}, // 12 distinct of all kinds
        {"aB3$cD4%eF5^g", PasswordStrength::strong, 85.41},
        {"Straße-Köln-42", PasswordStrength::strong, 85.41}, // non-ASCII letters count as other
    };
    for (const auto& c : cases) {
        const QString password = QString::fromUtf8(c.password);
        EXPECT_EQ(PasswordStrength::of(password), c.expected) << c.password;
        if (c.bits > 0) {
            EXPECT_NEAR(PasswordStrength::entropyBits(password), c.bits, 0.01) << c.password;
        }
    }
}

TEST(PasswordStrengthTest, CountsCodePointsNotCodeUnits) {
    // Seven emoji are fourteen UTF-16 units but seven code points: weak by length.
    EXPECT_EQ(PasswordStrength::of(QString::fromUtf8("😀😁😂🤣😃😄😅")),
              PasswordStrength::weak);
    // Eight distinct code points from the pool of 33 give about 40.36 bits. Counting UTF-16 units
    // would find ten distinct ones, eight low and two high surrogates.
    EXPECT_NEAR(
        PasswordStrength::entropyBits(QString::fromUtf8("😀😁😂🤣😃😄😅😆")),
        8 * std::log2(33.0), 0.001);
    EXPECT_EQ(PasswordStrength(PasswordStrength::good).bars(), 3);
    EXPECT_EQ(PasswordStrength(PasswordStrength::strong).label(), "Strong");
    EXPECT_EQ(PasswordStrength(PasswordStrength::none).label(), "");
}
