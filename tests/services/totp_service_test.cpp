/*
 * Checks one-time codes, the cleaning and decoding of secrets, and the reading of otpauth links.
 * Time comes from a FixedClock that the tests set or advance, so every expected code is fixed; the
 * service looks at that clock on each call, which lets one service be tested at several moments. A
 * secret is normalized first and decoded from Base32 after that, and the tests cover both steps
 * alone and through generateCode.
 */
#include "models/errors.h"
#include "services/totp_service.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace quillbox;

namespace {

QDateTime atUnix(qint64 seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

// RFC 6238 appendix B: the SHA-1 key "12345678901234567890" in Base32.
const QString kRfcKey = QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");

} // namespace

TEST(TOTPServiceTest, Rfc6238Sha1VectorsWithEightDigits) {
    // RFC 6238, appendix B, SHA1 column.
    const struct {
        qint64 time;
        const char* code;
    } vectors[] = {
        {59, "94287082"},         {1111111109, "07081804"}, {1111111111, "14050471"},
        {1234567890, "89005924"}, {2000000000, "69279037"}, {20000000000, "65353130"},
    };
    for (const auto& v : vectors) {
        FixedClock clock(atUnix(v.time));
        EXPECT_EQ(TOTPService(clock).generateCode(8, 30, kRfcKey), v.code) << v.time;
    }
}

TEST(TOTPServiceTest, CodesArePaddedAndFollowTheClock) {
    FixedClock clock(atUnix(59));
    const TOTPService totp(clock);
    // The last six digits of the 8-digit code; a typed key in lower case with separators.
    EXPECT_EQ(totp.generateCode(6, 30, "gezd gnbv-gy3t qojq gezd gnbv gy3t qojq=="), "287082");
    // A digit count of 0 stands for the default of six.
    EXPECT_EQ(totp.generateCode(0, 30, kRfcKey), "287082");
    // The service was built before this change, so it has to read the clock anew and not keep the
    // time from its construction.
    clock.set(atUnix(1111111109));
    EXPECT_EQ(totp.generateCode(8, 30, kRfcKey), "07081804"); // leading zero kept
    // Fewer digits keep the end of the same number: 07081804 becomes 081804, again with its
    // leading zero.
    EXPECT_EQ(totp.generateCode(6, 30, kRfcKey), "081804");
}

TEST(TOTPServiceTest, UnusableKeysRaiseTOTPException) {
    FixedClock clock(atUnix(59));
    const TOTPService totp(clock);
    // Base32 uses A to Z and 2 to 7, so the 1 in "ABC1" is refused. " == " is empty once
    // normalized. decodeBase32 accepts empty text, so generateCode has to refuse an empty key
    // itself.
    for (const char* key : {"not base32!", "ABC1", "", " == "}) {
        try {
            totp.generateCode(6, 30, key);
            ADD_FAILURE() << "no exception for " << key;
        } catch (const TOTPException& e) {
            EXPECT_TRUE(e.message().startsWith("Failed to generate TOTP code: ")) << key;
            EXPECT_EQ(e.typeName(), "TOTPException");
        }
    }
    // A period of 0 would divide by zero; unlike the digit count it has no default.
    EXPECT_THROW(totp.generateCode(6, 0, kRfcKey), TOTPException);
}

TEST(TOTPServiceTest, DigitsAndPeriodsOutsideTheirRangeGiveNoCode) {
    FixedClock clock(atUnix(59));
    const TOTPService totp(clock);
    // A stored row may hold anything; none of these may allocate or loop for long.
    const struct {
        // The rows sit just outside the limits: 6 to 10 digits and a period of at most 86400
        // seconds, one day. The accepted ends are checked below.
        int digits;
        int period;
    } refused[] = {{5, 30}, {11, 30}, {200000000, 30}, {6, -1}, {6, 86401}};
    for (const auto& c : refused)
        EXPECT_THROW(totp.generateCode(c.digits, c.period, kRfcKey), TOTPException)
            << c.digits << " digits, period " << c.period;
    // The number behind a code has 31 bits, at most 2147483647, so ten digits already show all of
    // it.
    EXPECT_EQ(totp.generateCode(10, 30, kRfcKey).size(), 10);
    EXPECT_EQ(totp.generateCode(6, 86400, kRfcKey).size(), 6);
}

TEST(TOTPServiceTest, NormalizeSecretDropsSeparatorsAndPadding) {
    // Spaces, hyphens, tabs, line breaks and equals signs all go, and the letters become upper
    // case.
    EXPECT_EQ(TOTPService::normalizeSecret(" jbsw y3dp-ehpk\t3pxp\n===="), "JBFHX9CSUMMI2IFV");
}

TEST(TOTPServiceTest, Base32DecodesRfc4648Vectors) {
    // RFC 4648 section 10, padding removed as normalizeSecret does.
    const struct {
        const char* encoded;
        const char* decoded;
    } vectors[] = {
        {"", ""},
        {"MY", "f"},
        {"MZXQ", "fo"},
        {"MZXW6", "foo"},
        {"MZXW6YQ", "foob"},
        {"MZXW6YTB", "fooba"},
        {"MZXW6YTBOI", "foobar"},
    };
    for (const auto& v : vectors)
        EXPECT_EQ(TOTPService::decodeBase32(v.encoded), QByteArray(v.decoded)) << v.encoded;
    EXPECT_THROW(TOTPService::decodeBase32("MZXW0"), FormatError);
    // Lower case is refused here, so a typed key has to pass through normalizeSecret first.
    EXPECT_THROW(TOTPService::decodeBase32("mzxw6"), FormatError);
}

TEST(TOTPServiceTest, RemainingSecondsNeverShowsZero) {
    // This is a multiple of both 30 and 45. What remains is the period less the seconds already
    // gone, so a step begins with the full 30 and not 0. Milliseconds do not count until they fill
    // a second: 999 ms later it is still 30.
    FixedClock clock(atUnix(1'700'000'010));
    const TOTPService totp(clock);
    EXPECT_EQ(totp.getRemainingSeconds(30), 30); // a multiple of 30
    clock.advanceMs(999);
    EXPECT_EQ(totp.getRemainingSeconds(30), 30);
    clock.advanceMs(1);
    EXPECT_EQ(totp.getRemainingSeconds(30), 29);
    clock.advanceMs(28'000);
    EXPECT_EQ(totp.getRemainingSeconds(30), 1);
    // 29 seconds have passed since the start, and 45 less 29 is 16.
    EXPECT_EQ(totp.getRemainingSeconds(45), 16);
}

TEST(TOTPServiceTest, ParseUriReadsAcceptableLinks) {
    // The issuer parameter wins over the one in the label. The label is percent-decoded and then
    // cut at its first colon, so "ACME%20Co%3A%20bob" gives "ACME Co" and "bob", while "Ex:a:b"
    // leaves "a:b" as the account. Empty digits and period fall back to 6 and 30, and a plus sign
    // in the issuer reads as a space.
    const struct {
        const char* link;
        TOTPUri expected;
    } cases[] = {
        {"otpauth://totp/Example:alice?secret=jbsw y3dp",
         {"JBSWY3DP", QString("Example"), "alice", 6, 30}},
        {"  otpauth://totp/Example:alice@mail.com?secret=JBSWY3DP&issuer=Other  ",
         {"JBSWY3DP", QString("Other"), "alice@mail.com", 6, 30}},
        {"OTPAUTH://TOTP/ACME%20Co%3A%20bob?secret=JBSWY3DP&digits=8&period=15&algorithm=sha1",
         {"JBSWY3DP", QString("ACME Co"), "bob", 8, 15}},
        {"otpauth://totp/alice?secret=JBSWY3DP&period=120&issuer=",
         {"JBSWY3DP", QString(""), "alice", 6, 120}},
        {"otpauth://totp?secret=JBSWY3DP&issuer=Big+Corp&digits=&period=",
         {"JBSWY3DP", QString("Big Corp"), "", 6, 30}},
        {"otpauth://totp/Ex:a:b?secret=JBSWY3DP", {"JBSWY3DP", QString("Ex"), "a:b", 6, 30}},
    };
    for (const auto& c : cases) {
        const auto uri = TOTPService::parseUri(QString::fromUtf8(c.link));
        // Has to stop the test here, because the lines below dereference the result.
        ASSERT_TRUE(uri.has_value()) << c.link;
        EXPECT_EQ(uri->secret, c.expected.secret) << c.link;
        EXPECT_EQ(uri->issuer, c.expected.issuer) << c.link;
        EXPECT_EQ(uri->account, c.expected.account) << c.link;
        EXPECT_EQ(uri->digits, c.expected.digits) << c.link;
        EXPECT_EQ(uri->period, c.expected.period) << c.link;
    }
}

TEST(TOTPServiceTest, ParseUriRefusesOtherLinks) {
    // Links are held to narrower limits than generateCode: periods of 15 and 120 are read above,
    // but 10 and 121 are refused. "%20-%3D" decodes to a space, a hyphen and an equals sign, which
    // normalize to an empty secret. A refusal is an empty result, not an exception.
    const char* refused[] = {
        "otpauth://totp/a?secret=JBSWY3DP&algorithm=SHA256",
        "otpauth://totp/a?secret=JBSWY3DP&algorithm=SHA512",
        "otpauth://totp/a?secret=JBSWY3DP&digits=7",
        "otpauth://totp/a?secret=JBSWY3DP&digits=six",
        "otpauth://totp/a?secret=JBSWY3DP&period=10",
        "otpauth://totp/a?secret=JBSWY3DP&period=121",
        "otpauth://totp/a?secret=",
        "otpauth://totp/a?secret=%20-%3D",
        "otpauth://totp/a",
        "otpauth://hotp/a?secret=JBSWY3DP&counter=1",
        "https://totp/a?secret=JBSWY3DP",
        "just some text",
        "",
    };
    for (const char* link : refused)
        EXPECT_FALSE(TOTPService::parseUri(QString::fromUtf8(link)).has_value()) << link;
}
