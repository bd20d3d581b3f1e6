/*
 * Checks how account data passes between the program and its database rows, without needing a
 * database. The stored conversions turn loosely typed column values into booleans, integers, text
 * and times, each with its own rule for null and malformed input. In the other direction,
 * accountRow turns an Account into a list of values parallel to its column list, with the secret
 * fields encrypted. The SQL that saves such a row is compared as exact text, so a change in the
 * column order has to be made in these expectations too.
 */
#include "services/account_row.h"
#include "support/run_task.h"

#include <gtest/gtest.h>
#include <limits>

using namespace quillbox;
using namespace quillbox::test;

namespace {

// Gives a QVariant that really holds an unsigned 64-bit number, so the tests can go beyond the
// largest qint64.
QVariant big(quint64 value) {
    return QVariant::fromValue(value);
}

// Builds a key of the required length from one repeated byte, so the same key is available for
// sealing and opening.
SecretKey someKey(char fill = 'k') {
    return SecretKey::fromBytes(QByteArray(SecretKey::kSize, fill));
}

} // namespace

// Any number but 0 is true, negative ones included. Text is true only as "1" or as "true" in
// either letter case; it is not trimmed, and other words such as "yes" count as false. Bytes
// follow the same rule as text.
TEST(StoredValueTest, BooleanRule) {
    const struct {
        const char* what;
        QVariant value;
        bool expected;
    } cases[] = {
        {"null", QVariant(), false},
        {"boolean true", true, true},
        {"boolean false", false, false},
        {"integer 1", qint64(1), true},
        {"integer 0", qint64(0), false},
        {"negative integer", qint64(-7), true},
        {"unsigned beyond 64-bit signed", big(std::numeric_limits<quint64>::max()), true},
        {"text TRUE", QStringLiteral("TRUE"), true},
        {"text true", QStringLiteral("true"), true},
        {"text 1", QStringLiteral("1"), true},
        {"text yes", QStringLiteral("yes"), false},
        {"text 0", QStringLiteral("0"), false},
        {"text ' 1' is not 1", QStringLiteral(" 1"), false},
        {"bytes True", QByteArray("True"), true},
        {"empty text", QString(""), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stored::boolean(c.value), c.expected) << c.what;
}

// An unsigned number that is too large is clamped to the largest qint64, while text that is too
// large falls back to the default. Text may have spaces around it, unlike in the boolean rule, but
// a fraction is not rounded: "7.5" gives 6 because 6 is the default.
TEST(StoredValueTest, IntegerRule) {
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    const struct {
        const char* what;
        QVariant value;
        qint64 expected;
    } cases[] = {
        {"null gives the default", QVariant(), 6},
        {"integer", qint64(8), 8},
        {"negative integer", qint64(-3), -3},
        {"unsigned beyond the signed range is clamped", big(std::numeric_limits<quint64>::max()),
         max},
        {"unsigned in range", big(42), 42},
        {"text", QStringLiteral("60"), 60},
        {"text with spaces", QStringLiteral(" 60 "), 60},
        {"bytes", QByteArray("45"), 45},
        {"not a number", QStringLiteral("sixty"), 6},
        {"text beyond 64 bits", QStringLiteral("99999999999999999999"), 6},
        {"empty text", QString(""), 6},
        {"a fraction", QStringLiteral("7.5"), 6},
    };
    // No readable case expects 6, so a wrong fallback to the default cannot pass as a correct
    // reading.
    for (const auto& c : cases)
        EXPECT_EQ(stored::integer(c.value, 6), c.expected) << c.what;
}

TEST(StoredValueTest, TextConversion) {
    // Null stays distinct from empty text here; textOrEmpty() is the variant that merges the two.
    EXPECT_EQ(stored::text(QVariant()), std::nullopt);
    EXPECT_EQ(stored::text(QStringLiteral("abc")), QStringLiteral("abc"));
    EXPECT_EQ(stored::text(QByteArray("h\xc3\xa9")), QStringLiteral("h\u00e9"));
    // Malformed UTF-8 is replaced, never dropped or failed on.
    EXPECT_EQ(stored::text(QByteArray("a\xff")), QStringLiteral("a\ufffd"));
    EXPECT_EQ(stored::text(qint64(42)), QStringLiteral("42"));
    EXPECT_EQ(stored::textOrEmpty(QVariant()), QString(""));
}

TEST(StoredValueTest, DateTimesFromValuesAndText) {
    const QDateTime at(QDate(2025, 3, 1), QTime(10, 20, 30), Qt::UTC);
    EXPECT_EQ(stored::dateTime(at), at);
    // Text without a zone is read as UTC. With an offset it is converted: 12:20:30+02:00 is
    // 10:20:30 UTC.
    EXPECT_EQ(stored::dateTime(QStringLiteral("2025-03-01 10:20:30")), at);
    EXPECT_EQ(stored::dateTime(QStringLiteral("2025-03-01T10:20:30Z")), at);
    EXPECT_EQ(stored::dateTime(QStringLiteral("2025-03-01T12:20:30+02:00")), at);
    // The time spec needs its own check, since QDateTime compares moments and equal times may
    // carry different zones.
    EXPECT_EQ(stored::dateTime(QStringLiteral("2025-03-01T10:20:30")).timeSpec(), Qt::UTC);
    // Unlike the conversions above, a time has no fallback: both unreadable text and null throw.
    EXPECT_THROW(stored::dateTime(QStringLiteral("yesterday")), FormatError);
    EXPECT_THROW(stored::dateTime(QVariant()), FormatError);
}

// The account is filled with awkward input on purpose: a TOTP secret with separators and
// lower-case letters, a creation time in local time, a blank security question, an empty password
// and an empty set of recovery codes.
TEST(AccountRowTest, SaveValuesInColumnOrderWithSecretsSealed) {
    const SecretKey key = someKey();
    const EncryptionService crypto;
    const QDateTime created(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC);
    ItemMeta meta;
    meta.kind = ItemKind::wifi;
    const Account account({.id = "id-1",
                           .name = "Router",
                           .username = "net",
                           .password = "",
                           .totpSecret = "jbsw y3dp=-ehpk\t3pxp",
                           .notes = "the notes",
                           .totpDigits = 8,
                           .createdAt = created.toLocalTime(),
                           .updatedAt = created,
                           .isFavorite = true,
                           .securityQuestions = {{"  ", ""}, {"Pet?", "Rex"}},
                           .recoveryCodes = RecoveryCodes{},
                           .meta = meta});
    const QList<QVariant> values = accountRow::values(account, 7, crypto, key);
    const QStringList& columns = accountRow::columns();
    ASSERT_EQ(columns.size(), 22);
    ASSERT_EQ(values.size(), 22);
    // Looks a value up by column name, which works only because both lists have the same order and
    // length.
    const auto at = [&](const char* column) { return values[columns.indexOf(column)]; };

    EXPECT_EQ(columns.first(), "id");
    // The first 16 columns hold plain data; these last 6 are the ones meant for secrets.
    EXPECT_EQ(columns.mid(16), (QStringList{"password", "totpSecret", "notes", "securityQuestions",
                                            "recoveryCodes", "doorCode"}));
    EXPECT_EQ(at("user_id").toInt(), 7);
    EXPECT_EQ(at("createdAt").toDateTime().timeSpec(), Qt::UTC); // bound in UTC
    EXPECT_EQ(at("createdAt").toDateTime(), created);
    EXPECT_TRUE(at("email").isNull());
    EXPECT_TRUE(at("lastCopied").isNull());
    EXPECT_EQ(at("itemMeta").toString(), R"({"kind":"wifi"})");
    EXPECT_EQ(at("password").toString(), "");  // empty text is stored as it is
    EXPECT_TRUE(at("recoveryCodes").isNull()); // no codes: nothing stored
    EXPECT_TRUE(at("doorCode").isNull());

    // Sealed values are compared after decryption. The secret was normalised before sealing: the
    // space, "=", "-" and tab are gone and the letters are upper case.
    EXPECT_EQ(crypto.decryptValue(at("totpSecret").toString(), key), "JBFHX9CSUMMI2IFV");
    EXPECT_EQ(crypto.decryptValue(at("notes").toString(), key), "the notes");
    // The pair with a blank question was dropped, so only one of the two is stored.
    EXPECT_EQ(crypto.decryptValue(at("securityQuestions").toString(), key),
              R"([{"question":"Pet?","answer":"Rex"}])");
}

// The argument names the columns an update must not touch. They still appear in the INSERT, so a
// new row gets them, but not after ON DUPLICATE KEY UPDATE. The id, user_id and createdAt columns
// are left out there without being named, so 22 columns give 22 - 3 - 2 = 17 assignments.
TEST(AccountRowTest, SaveStatementLeavesKeyOwnerCreationTimeAndKeptColumns) {
    EXPECT_EQ(
        accountRow::saveStatement({"securityQuestions", "doorCode"}),
        "INSERT INTO accounts (id, name, username, email, issuer, website, totpDigits, totpPeriod, "
        "createdAt, updatedAt, category, isFavorite, lastCopied, user_id, icon, itemMeta, "
        "password, totpSecret, notes, securityQuestions, recoveryCodes, doorCode) VALUES (?, ?, ?, "
        "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON DUPLICATE KEY UPDATE name = "
        "VALUES(name), username = VALUES(username), email = VALUES(email), issuer = "
        "VALUES(issuer), website = VALUES(website), totpDigits = VALUES(totpDigits), totpPeriod "
        "= VALUES(totpPeriod), updatedAt = VALUES(updatedAt), category = VALUES(category), "
        "isFavorite = VALUES(isFavorite), lastCopied = VALUES(lastCopied), icon = VALUES(icon), "
        "itemMeta = VALUES(itemMeta), password = VALUES(password), totpSecret = "
        "VALUES(totpSecret), notes = VALUES(notes), recoveryCodes = VALUES(recoveryCodes)");
}
