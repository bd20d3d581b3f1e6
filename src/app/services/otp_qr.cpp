/*
 * Turns pictures of 2FA QR codes into account settings, and texts into QR codes for a screen or a
 * terminal. On the reading side a file is loaded into memory and decoded as a picture, its QR
 * texts are collected, and the single text found goes either to the export-link parser or to
 * TOTPService::parseUri. Content that cannot be used comes back as a message in the result, while
 * an oversized file raises an exception. On the writing side an entry becomes a link, a text
 * becomes a matrix of modules, and two renderers draw that matrix inside a light border. Nothing
 * is kept between calls.
 */
#include "services/otp_qr.h"

#include "models/errors.h"
#include "services/otp_migration.h"

#include <QBuffer>
#include <QImageReader>
#include <QSet>

// Has to stand before the ZXing headers: it makes the library return a result's text as a UTF-8
// std::string, which QString::fromStdString in textsOf expects.
#define ZX_USE_UTF8 1
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <ZXing/ReadBarcode.h>
// The library's error macros would shadow the project's error types of the same names.
#undef FormatError
#undef ChecksumError
#undef UnsupportedError

namespace quillbox {

namespace {

constexpr int kQuietZone = 4;

const QString kNotQr = QStringLiteral("Not a 2FA QR code");

QStringList textsOf(const QImage& gray) {
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    hints.setMaxNumberOfSymbols(8);
    // The view only points at the pixels of `gray`, so the image must stay alive and unchanged
    // during the scan. Lum means one byte per pixel, hence the grayscale input. The row stride is
    // passed because QImage pads rows to four bytes: a picture 101 pixels wide has rows of 104
    // bytes.
    const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(),
                                ZXing::ImageFormat::Lum, int(gray.bytesPerLine()));
    QStringList texts;
    for (const ZXing::Result& result : ZXing::ReadBarcodes(view, hints)) {
        if (!result.isValid())
            continue;
        const QString text = QString::fromStdString(result.text());
        // Two codes with the same text count as one, so readOtpQr does not refuse a picture that
        // shows the same code twice.
        if (!texts.contains(text))
            texts.append(text);
    }
    return texts;
}

OtpQrReading failure(QString message) {
    OtpQrReading reading;
    reading.error = std::move(message);
    return reading;
}

QString labelOf(const TOTPUri& uri) {
    const QString issuer = uri.issuer.value_or(QString());
    if (issuer.isEmpty())
        return uri.account;
    if (uri.account.isEmpty())
        return issuer;
    // The two-argument form of arg fills both places in one pass, so a "%2" inside the issuer
    // stays as it is.
    return QStringLiteral("%1 (%2)").arg(issuer, uri.account);
}

// Separates an export that cannot be parsed from one that parses but holds nothing usable; the
// second still reports its skipped count beside the error. Three accounts, one of them without a
// uri, give two accounts, skipped = 1 and no error.
OtpQrReading readExport(const QString& text) {
    const std::optional<QList<MigrationAccount>> accounts = parseMigrationLink(text);
    if (!accounts)
        return failure(QStringLiteral("This export from an authenticator app cannot be read"));
    OtpQrReading reading;
    reading.fromExport = true;
    for (const MigrationAccount& account : *accounts) {
        if (!account.uri) {
            ++reading.skipped;
            continue;
        }
        // Accounts and labels grow together, so the same index in both lists means the same
        // account.
        reading.accounts.append(*account.uri);
        reading.labels.append(account.label());
    }
    if (reading.accounts.isEmpty())
        reading.error = QStringLiteral("This export from an authenticator app holds no "
                                       "time-based 2FA account this app can use");
    return reading;
}

} // namespace

QStringList readQrTexts(const QImage& image) {
    if (image.isNull())
        return {};
    QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    QStringList texts = textsOf(gray);
    if (texts.isEmpty()) {
        // Reached only when the first pass found nothing. Inverting detaches `gray` from any
        // pixels it shares with the caller's image, which therefore stays unchanged.
        gray.invertPixels();
        texts = textsOf(gray);
    }
    return texts;
}

OtpQrReading readOtpQr(const QImage& image) {
    const QStringList texts = readQrTexts(image);
    if (texts.isEmpty())
        return failure(QStringLiteral("No QR code found in the picture"));
    // The number counts distinct texts, and textsOf asks the decoder for at most 8 symbols, so it
    // never exceeds 8.
    if (texts.size() > 1)
        return failure(QStringLiteral("The picture holds %1 QR codes: crop it to the one to scan")
                           .arg(texts.size()));
    const QString& text = texts.constFirst();
    if (isMigrationLink(text))
        return readExport(text);
    const std::optional<TOTPUri> uri = TOTPService::parseUri(text);
    if (!uri)
        return failure(kNotQr);
    OtpQrReading reading;
    reading.accounts.append(*uri);
    reading.labels.append(labelOf(*uri));
    return reading;
}

OtpQrReading readOtpQrFile(const ImportFile& file) {
    QByteArray bytes;
    ImportFile::Reader reader(file);
    for (QByteArray block = reader.next(); !block.isEmpty(); block = reader.next()) {
        // Checked before the block is appended, so the buffer never grows past the limit; a file
        // of exactly 32 MB still passes.
        if (bytes.size() + block.size() > kMaxQrPictureBytes)
            throw FileError(QStringLiteral("The picture is larger than %1 MB")
                                .arg(kMaxQrPictureBytes / (1024 * 1024)));
        bytes.append(block);
    }
    // The buffer reads from `bytes` without owning it. With no file name given, the reader tells
    // the picture format from the content.
    QBuffer buffer(&bytes);
    QImageReader pictures(&buffer);
    const QImage image = pictures.read();
    if (image.isNull())
        return failure(QStringLiteral("This file is not a picture"));
    return readOtpQr(image);
}

QString otpAuthLinkOf(const Account& entry) {
    // A blank value counts as absent, so an issuer of two spaces falls back to the entry's name,
    // and a blank user name to the e-mail.
    const auto given = [](const std::optional<QString>& text) {
        return text && !text->trimmed().isEmpty() ? std::optional(text->trimmed()) : std::nullopt;
    };
    TOTPUri uri{.secret = TOTPService::normalizeSecret(entry.totpSecret().value_or(QString())),
                .issuer = given(entry.issuer()).value_or(entry.name().trimmed()),
                .account =
                    given(entry.username()).value_or(given(entry.email()).value_or(QString())),
                .digits = entry.totpDigits(),
                .period = entry.totpPeriod()};
    return TOTPService::linkOf(uri);
}

QrMatrix encodeQr(const QString& text) {
    ZXing::BitMatrix bits;
    try {
        // With no margin and a requested size of 0 × 0, the result has one bit per module. The
        // border is left to the renderers, which add kQuietZone themselves.
        bits = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode)
                   .setMargin(0)
                   .encode(text.toStdString(), 0, 0);
    } catch (const std::exception&) {
        throw FormatError(QStringLiteral("The text is too long for a QR code"));
    }
    QrMatrix matrix;
    matrix.size = bits.width();
    matrix.modules.resize(std::size_t(matrix.size) * std::size_t(matrix.size));
    for (int y = 0; y < matrix.size; ++y) {
        for (int x = 0; x < matrix.size; ++x)
            matrix.modules[std::size_t(y) * std::size_t(matrix.size) + x] = bits.get(x, y);
    }
    return matrix;
}

QImage qrImage(const QrMatrix& matrix, int moduleSize) {
    // The border counts on both sides: 21 modules at 5 pixels each give (21 + 8) * 5 = 145 pixels.
    const int side = (matrix.size + 2 * kQuietZone) * moduleSize;
    QImage image(side, side, QImage::Format_Grayscale8);
    image.fill(255);
    for (int y = 0; y < matrix.size; ++y) {
        for (int x = 0; x < matrix.size; ++x) {
            if (!matrix.dark(x, y))
                continue;
            for (int dy = 0; dy < moduleSize; ++dy) {
                // Each pixel row is fetched by itself because rows may be padded. At 5 pixels per
                // module, module (2, 0) fills columns 30 to 34 of rows 20 to 24.
                uchar* line = image.scanLine((y + kQuietZone) * moduleSize + dy);
                std::fill_n(line + (x + kQuietZone) * moduleSize, moduleSize, uchar(0));
            }
        }
    }
    return image;
}

QStringList qrTerminalLines(const QrMatrix& matrix) {
    const int side = matrix.size + 2 * kQuietZone;
    // Light is drawn: the quiet zone and every light module.
    const auto light = [&matrix](int x, int y) {
        // Callers count from the corner of the border, so the shift turns border cells into
        // coordinates outside the matrix, which must be caught before dark() indexes the vector.
        x -= kQuietZone;
        y -= kQuietZone;
        if (x < 0 || y < 0 || x >= matrix.size || y >= matrix.size)
            return true;
        return !matrix.dark(x, y);
    };
    QStringList lines;
    for (int y = 0; y < side; y += 2) {
        QString line;
        line.reserve(side);
        for (int x = 0; x < side; ++x) {
            const bool top = light(x, y);
            // A QR code's side is odd, so the last line has no lower row: 21 modules plus the
            // border make 29 rows and 15 lines. The missing half is left undrawn, as it lies
            // outside the border.
            const bool bottom = y + 1 < side ? light(x, y + 1) : false;
            line.append(top && bottom ? QChar(0x2588)
                        : top         ? QChar(0x2580)
                        : bottom      ? QChar(0x2584)
                                      : QLatin1Char(' '));
        }
        lines.append(line);
    }
    return lines;
}

} // namespace quillbox
