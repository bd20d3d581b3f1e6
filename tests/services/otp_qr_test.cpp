// Reading 2FA QR codes from pictures (screenshots, blurred, several codes, dark pages, phone
// apps' exports), the export link's reader, and the code drawn for a phone to scan.
#include "models/errors.h"
#include "services/otp_migration.h"
#include "services/otp_qr.h"
#include "support/qr_pictures.h"
#include "support/qt_printers.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quillbox;
using namespace quillbox::test;

namespace {

// Each test makes its own input, a drawn picture, an image file or a link, and checks what the
// reader gives back. Pictures go through readOtpQr, which finds the code, parses its link and
// returns accounts with labels or an error text; readOtpQrFile does the same from a file. Export
// links are also given straight to parseMigrationLink, to see the accounts that the picture reader
// drops. The last two tests run the other way: a link is encoded, drawn as an image or as terminal
// text, and must read back unchanged.
const QString kLink = QStringLiteral(
    "otpauth://totp/Example%20Bank:ada%40example.org?secret=JBFHX9CSUMMI2IFV&issuer=Example%20Bank"
    "&digits=8&period=60");

// "Hello!\xde\xad\xbe\xef" is JBSWY3DPEHPK3PXP in Base32.
const QByteArray kKey = QByteArray::fromHex("48656c6c6f21deadbeef");

// The expected account for pictures of kLink, taken from the text parser. The dereference needs
// kLink to parse. Its 8 digits and 60 seconds differ from the usual 6 and 30, so a reader that
// drops either parameter fails the comparison.
TOTPUri linkUri() {
    return *TOTPService::parseUri(kLink);
}

} // namespace

TEST(OtpQrTest, PicturesGiveTheirLinkOrAClearMessage) {
    // The third account's last value, 1, makes it counter-based, so this export must give two
    // accounts and one skipped. The first has no issuer of its own: "Work" has to come from the
    // part of the name before the colon.
    const QString exported =
        exportLink({{kKey, QStringLiteral("Work:ada@example.org"), {}},
                    {QByteArray("12345678901234567890"), QStringLiteral("octo"),
                     QStringLiteral("GitHub"), 1, 2},
                    {kKey, QStringLiteral("counter"), QStringLiteral("Old bank"), 1, 1, 1}});
    const struct {
        const char* what;
        QImage picture;
        // Empty means the picture must be read; otherwise the exact message, which goes with zero
        // accounts.
        std::optional<QString> error;
        qsizetype accounts;
    } cases[] = {
        {"a screenshot with the code", screenshotWithQr({kLink}), {}, 1},
        {"a slightly blurred photo", blurred(screenshotWithQr({kLink}, 6), 2), {}, 1},
        {"a dark page, light modules", screenshotWithQr({kLink}, 5, true), {}, 1},
        {"a blur that loses the modules", blurred(screenshotWithQr({kLink}, 3), 6),
         QStringLiteral("No QR code found in the picture"), 0},
        {"a page without a code", screenshotWithQr({}),
         QStringLiteral("No QR code found in the picture"), 0},
        {"two codes", screenshotWithQr({kLink, QStringLiteral("otpauth://totp/b?secret=GEZDGNBV")}),
         QStringLiteral("The picture holds 2 QR codes: crop it to the one to scan"), 0},
        {"a web address", screenshotWithQr({QStringLiteral("https://example.org/2fa")}),
         QStringLiteral("Not a 2FA QR code"), 0},
        {"seven digits, outside the link limits",
         screenshotWithQr({QStringLiteral("otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&digits=7")}),
         QStringLiteral("Not a 2FA QR code"), 0},
        {"counter-based", screenshotWithQr({QStringLiteral("otpauth://hotp/x?secret=JBSWY3DP")}),
         QStringLiteral("Not a 2FA QR code"), 0},
        {"an export of three, one counter-based", screenshotWithQr({exported}, 4), {}, 2},
        {"an export of counter-based accounts only",
         screenshotWithQr(
             {exportLink({{kKey, QStringLiteral("c"), QStringLiteral("Bank"), 1, 1, 1}})}),
         QStringLiteral("This export from an authenticator app holds no time-based 2FA account "
                        "this app can use"),
         0},
        {"a broken export",
         screenshotWithQr({QStringLiteral("otpauth-migration://offline?data=CgY")}),
         QStringLiteral("This export from an authenticator app cannot be read"), 0},
    };
    for (const auto& c : cases) {
        // Failures come back inside the reading, not as exceptions, so one loop serves good and
        // bad pictures, and a failed check does not stop the later cases.
        const OtpQrReading reading = readOtpQr(c.picture);
        EXPECT_EQ(reading.error, c.error) << c.what;
        EXPECT_EQ(reading.accounts.size(), c.accounts) << c.what;
        // Labels run parallel to accounts: the same index means the same account, so the two lists
        // must have equal length.
        EXPECT_EQ(reading.labels.size(), c.accounts) << c.what;
    }

    const OtpQrReading single = readOtpQr(screenshotWithQr({kLink}));
    // A wrong count ends the test here, before the indexing below could run past the list.
    ASSERT_EQ(single.accounts.size(), 1);
    EXPECT_EQ(single.accounts[0], linkUri());
    EXPECT_EQ(single.labels[0], "Example Bank (ada@example.org)");
    EXPECT_FALSE(single.fromExport);

    const OtpQrReading fromExport = readOtpQr(screenshotWithQr({exported}, 4));
    ASSERT_EQ(fromExport.accounts.size(), 2);
    EXPECT_TRUE(fromExport.fromExport);
    // Left-out accounts are counted, not silently lost: three in the export, less one
    // counter-based, leaves two.
    EXPECT_EQ(fromExport.skipped, 1);
    EXPECT_EQ(fromExport.labels, QStringList({"Work (ada@example.org)", "GitHub (octo)"}));
    // The expected value stands in parentheses because the commas inside its braces would
    // otherwise split the macro's arguments.
    EXPECT_EQ(
        fromExport.accounts[0],
        (TOTPUri{.secret = "JBFHX9CSUMMI2IFV", .issuer = "Work", .account = "ada@example.org"}));
    // Twenty key bytes are 160 bits, which is exactly 32 Base32 characters, so no padding appears.
    EXPECT_EQ(fromExport.accounts[1].secret, "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");
    EXPECT_EQ(fromExport.accounts[1].digits, 8);
}

TEST(OtpQrTest, PictureFilesAreReadOrRefused) {
    QTemporaryDir dir;
    const QString png = dir.filePath("code.png");
    ASSERT_TRUE(screenshotWithQr({kLink}).save(png));
    const OtpQrReading reading = readOtpQrFile(ImportFile::atPath(png));
    ASSERT_EQ(reading.accounts.size(), 1);
    EXPECT_EQ(reading.accounts[0], linkUri());

    const QString jpeg = dir.filePath("photo.jpg");
    // JPEG loss comes on top of the blur that the picture test above already accepts.
    ASSERT_TRUE(blurred(screenshotWithQr({kLink}, 6), 2).save(jpeg, "JPG", 70));
    EXPECT_EQ(readOtpQrFile(ImportFile::atPath(jpeg)).accounts.size(), 1);

    // The two failures differ: content that is no picture gives an error in the reading, while a
    // missing file throws, so a caller has to handle both.
    EXPECT_EQ(readOtpQrFile(ImportFile::ofText("not a picture at all")).error,
              "This file is not a picture");
    EXPECT_THROW(readOtpQrFile(ImportFile::atPath(dir.filePath("missing.png"))), FileError);
}

TEST(OtpQrTest, ExportLinksReadEveryAccountWithinTheLinkLimits) {
    // Unlike readOtpQr, the link parser keeps accounts the app cannot use: they hold their place
    // in the list with an empty uri. Here four go in and four come out, the SHA-256 one and the
    // one without a key having no uri.
    const auto accounts = parseMigrationLink(
        exportLink({{kKey, QStringLiteral("Shop:ada"), {}},
                    {kKey, QStringLiteral("ada"), QStringLiteral("Mail"), 2},    // SHA-256
                    {kKey, QStringLiteral("ada"), QStringLiteral("Chat"), 1, 2}, // eight digits
                    {{}, QStringLiteral("empty"), QStringLiteral("Nothing")}}));
    ASSERT_TRUE(accounts);
    ASSERT_EQ(accounts->size(), 4);
    EXPECT_EQ((*accounts)[0].uri,
              (TOTPUri{.secret = "JBFHX9CSUMMI2IFV", .issuer = "Shop", .account = "ada"}));
    EXPECT_EQ((*accounts)[0].label(), "Shop (ada)");
    EXPECT_FALSE((*accounts)[1].uri);
    ASSERT_TRUE((*accounts)[2].uri);
    EXPECT_EQ((*accounts)[2].uri->digits, 8);
    EXPECT_FALSE((*accounts)[3].uri);

    // The data's "+" and "/" may stand unencoded; they are never a space.
    const QString raw =
        QStringLiteral("otpauth-migration://offline?data=") +
        QString::fromLatin1(QByteArray::fromPercentEncoding(
            exportLink({{QByteArray(20, char(0xfb)), "x", "y"}}).section("data=", 1).toLatin1()));
    // Guards the test itself, since without either sign it would prove nothing. Three 0xfb bytes
    // encode as "+/v7" in Base64, so a run of twenty holds both wherever the groups of three
    // begin.
    ASSERT_TRUE(raw.contains('+') || raw.contains('/')) << raw.toStdString();
    const auto unencoded = parseMigrationLink(raw);
    ASSERT_TRUE(unencoded);
    ASSERT_EQ(unencoded->size(), 1);
    EXPECT_TRUE((*unencoded)[0].uri);

    for (const char* bad :
         {"otpauth-migration://offline", "otpauth-migration://offline?data=",
          "otpauth-migration://offline?data=%%%", "otpauth-migration://online?data=CgA=",
          "otpauth-migration://offline?data=CgUKA2Fi", // an account cut short
          "otpauth-migration://offline?data=Dw==",     // wire type 7
          "otpauth://totp/x?secret=JBSWY3DP"}) {
        // An ordinary otpauth link is refused here too: it belongs to TOTPService::parseUri.
        EXPECT_FALSE(parseMigrationLink(QString::fromLatin1(bad))) << bad;
    }
}

TEST(OtpQrTest, DrawnCodesAndLinksReadBack) {
    const struct {
        TOTPUri uri;
    } cases[] = {
        {{.secret = "JBFHX9CSUMMI2IFV", .issuer = "Example Bank", .account = "ada@example.org"}},
        {{.secret = "GEZDGNBVGY3TQOJQ",
          .issuer = "A:B & C?",
          .account = "x y",
          .digits = 8,
          .period = 60}},
        {{.secret = "GEZDGNBV", .issuer = std::nullopt, .account = "solo"}},
        {{.secret = "GEZDGNBV", .issuer = "Shop", .account = "team:ada"}},
        // The link reader takes any key text; written back, it cannot break the link.
        {{.secret = "N?VT&R#X", .issuer = "Shop", .account = "ada"}},
    };
    for (const auto& c : cases) {
        // Colons, ampersands, spaces and question marks in the fields have to be escaped here, or
        // parseUri would split the link in the wrong places.
        const QString link = TOTPService::linkOf(c.uri);
        EXPECT_EQ(TOTPService::parseUri(link), c.uri) << link.toStdString();
        const QImage code = qrImage(encodeQr(link), 6);
        EXPECT_EQ(readQrTexts(code), QStringList({link}));
        // The quiet zone: four light modules on every side.
        EXPECT_EQ(code.pixelColor(0, 0), QColor(Qt::white));
        // Each module is 6 pixels wide, quiet zone included: the smallest code, 21 modules, gives
        // (21 + 8) * 6 = 174.
        EXPECT_EQ(code.width() % 6, 0);
    }
    EXPECT_EQ(TOTPService::encodeBase32(kKey), "JBFHX9CSUMMI2IFV");
    // Two bytes are 16 bits, not a multiple of five, so the last character carries spare bits that
    // decoding must drop.
    EXPECT_EQ(TOTPService::decodeBase32(TOTPService::encodeBase32("ab")), "ab");
    // Lower-case letters need byte mode, where the largest QR code holds 2,953 bytes.
    EXPECT_THROW(encodeQr(QString(8000, 'x')), FormatError);
}

TEST(OtpQrTest, TerminalLinesHoldTwoRowsOfModulesEach) {
    const QrMatrix matrix = encodeQr(kLink);
    const QStringList lines = qrTerminalLines(matrix);
    // Four quiet modules on both sides add 8. A QR code's side is odd, so the last line holds a
    // single row: 21 modules give a side of 29 and 15 lines.
    const int side = matrix.size + 8;
    EXPECT_EQ(lines.size(), (side + 1) / 2);
    for (const QString& line : lines)
        EXPECT_EQ(line.size(), side);
    // The quiet zone is light: full blocks; the finder pattern's dark ring starts at module 4.
    EXPECT_EQ(lines[0], QString(side, QChar(0x2588)));
    EXPECT_EQ(lines[2].at(4), QChar(' ')) << lines[2].toStdString();
    // Drawn back as a picture (a block is light), the lines read as the link.
    QImage picture(side * 4, lines.size() * 8, QImage::Format_Grayscale8);
    // A new QImage is uninitialised, and the loop paints only the light halves, so dark has to be
    // there first.
    picture.fill(0);
    for (int row = 0; row < lines.size(); ++row) {
        for (int x = 0; x < side; ++x) {
            const QChar c = lines[row].at(x);
            // A full block lights both rows, 0x2580 only the upper and 0x2584 only the lower.
            const bool top = c == QChar(0x2588) || c == QChar(0x2580);
            const bool bottom = c == QChar(0x2588) || c == QChar(0x2584);
            for (int dy = 0; dy < 8; ++dy) {
                // A character becomes 4 by 8 pixels, its upper four rows for one module and its
                // lower four for the next, which keeps modules square.
                if (dy < 4 ? top : bottom)
                    std::fill_n(picture.scanLine(row * 8 + dy) + x * 4, 4, uchar(255));
            }
        }
    }
    EXPECT_EQ(readQrTexts(picture), QStringList({kLink}));
}
