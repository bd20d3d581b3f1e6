/*
 * Exercises passphrases, readable passwords, the bounded draw and the word-list parser. Randomness
 * goes in as a callback that fills a byte buffer, so the tests pass a repeatable sequence or exact
 * bytes and get the same result on each run. The last test reads the installed word list instead
 * and is skipped when that is empty.
 */
#include "utils/password_styles.h"

#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

using namespace quillbox;

namespace {

// A repeatable byte source (not secure; for tests only).
PasswordGenerator::RandomBytes counterBytes() {
    // Copies of the returned callable share this state through the pointer, so handing it on by
    // value continues the sequence instead of restarting it.
    auto state = std::make_shared<quint32>(12345);
    return [state](unsigned char* buffer, size_t length) {
        for (size_t i = 0; i < length; ++i) {
            *state = *state * 1103515245u + 12345u;
            // Bits 16 to 23 are taken because the low bits of such a generator repeat quickly; the
            // lowest one merely alternates between 0 and 1.
            buffer[i] = static_cast<unsigned char>(*state >> 16);
        }
    };
}

// Seven lower-case words, so phrases of eight to ten must repeat some. None holds a separator used
// below, which keeps the split counts exact.
const QStringList kWords = {"abacus", "badge", "cactus", "dandelion", "eagle", "fable", "gadget"};

} // namespace

TEST(PasswordStylesTest, PassphraseOfNWordsHasNWordsFromTheList) {
    const auto random = counterBytes();
    for (int n = PasswordStyles::minWords; n <= PasswordStyles::maxWords; ++n) {
        for (const QString& separator :
             {QStringLiteral("-"), QStringLiteral(" "), QStringLiteral(".")}) {
            for (const bool capitalise : {false, true}) {
                const QString phrase =
                    PasswordStyles::passphrase(kWords, n, separator, capitalise, random);
                const QStringList parts = phrase.split(separator);
                ASSERT_EQ(parts.size(), n) << phrase.toStdString();
                for (const QString& part : parts) {
                    EXPECT_EQ(part.at(0).isUpper(), capitalise) << phrase.toStdString();
                    EXPECT_TRUE(kWords.contains(part.toLower())) << part.toStdString();
                }
            }
        }
    }
    // Counts outside 4–10 are brought inside; no words is an error, not an empty password.
    EXPECT_EQ(PasswordStyles::passphrase(kWords, 2, "-", false, random).split('-').size(), 4);
    EXPECT_EQ(PasswordStyles::passphrase(kWords, 50, "-", false, random).split('-').size(), 10);
    EXPECT_THROW(PasswordStyles::passphrase({}, 6, "-", false, random), std::invalid_argument);
}

TEST(PasswordStylesTest, ReadableUsesNoLookAlikesAndEveryGroup) {
    const auto random = counterBytes();
    const QRegularExpression lookAlike(QStringLiteral("[Il1iOo0QDS5B8Z2G6]"));
    // Requested and expected length: 8 is raised to 20 and 99 lowered to 64, while values between
    // pass unchanged.
    const std::pair<int, int> lengths[] = {{20, 20}, {33, 33}, {64, 64}, {8, 20}, {99, 64}};
    for (const auto& [asked, length] : lengths) {
        for (int i = 0; i < 50; ++i) {
            const QString password = PasswordStyles::readable(asked, random);
            ASSERT_EQ(password.size(), length);
            EXPECT_FALSE(lookAlike.match(password).hasMatch()) << password.toStdString();
            for (const QString& group : PasswordStyles::readableGroups())
                EXPECT_TRUE(std::any_of(password.cbegin(), password.cend(), [&](QChar c) {
                    return group.contains(c);
                })) << password.toStdString();
        }
    }
}

// 7777 × 552265 = 4294964905, so the 2391 values from there up would favour the results 0 to 2390.
// The second draw, 5, 0, 0, 0, is 5 with the low byte first.
TEST(PasswordStylesTest, UniformDrawRejectsTheBiasedTopOfTheRange) {
    // 2^32 - 1 lies above the largest multiple of 7777 below 2^32 and must be drawn again.
    std::vector<unsigned char> bytes = {0xff, 0xff, 0xff, 0xff, 5, 0, 0, 0};
    size_t at = 0;
    const PasswordGenerator::RandomBytes source = [&](unsigned char* buffer, size_t length) {
        for (size_t i = 0; i < length; ++i)
            buffer[i] = bytes[at++];
    };
    EXPECT_EQ(PasswordStyles::uniformBelow(7777, source), 5u);
    EXPECT_EQ(at, 8u);
}

TEST(WordListTest, ReadsNumberedAndPlainListsKeepingOnlyPlainLowerCaseWordsOnce) {
    // t-shirt falls for its hyphen, Äpfel and Big for their first letters, the second abacus as a
    // duplicate; spaced is kept once trimmed.
    const QString text = QStringLiteral("11111\tabacus\n11112\tabdomen\n\n66664\tt-shirt\n"
                                        "zoom\nabacus\nÄpfel\nBig\n  spaced  \n");
    EXPECT_EQ(WordList::parse(text), QStringList({"abacus", "abdomen", "zoom", "spaced"}));
}

TEST(WordListTest, TheListOfTheSetUpIsThere) {
    const QStringList& words = WordList::standard();
    if (words.isEmpty())
        GTEST_SKIP() << "the set-up has not copied the word list";
    EXPECT_GT(words.size(), 7700);
    EXPECT_EQ(QSet<QString>(words.cbegin(), words.cend()).size(), words.size());
}
