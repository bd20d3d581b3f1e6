/*
 * Produces input for QR tests: a drawn page with codes on it, a softened copy of a picture, and an
 * account export link. The link is built by hand as protocol buffer bytes, then base64, then
 * percent-encoding, and its text can be drawn as a code like any other.
 */
#include "support/qr_pictures.h"

#include "services/otp_qr.h"

#include <QPainter>
#include <QUrl>

namespace quillbox::test {

namespace {

// Writes seven bits at a time, lowest first, with the top bit set on every byte but the last: 300
// becomes ac 02, and 0 a single zero byte.
void varint(QByteArray& out, quint64 value) {
    while (value >= 0x80) {
        out.append(char((value & 0x7f) | 0x80));
        value >>= 7;
    }
    out.append(char(value));
}

// Wire type 2, bytes preceded by their length: field 1 holding ab is 0a 02 61 62.
void field(QByteArray& out, int number, const QByteArray& bytes) {
    varint(out, quint64(number) << 3 | 2);
    varint(out, quint64(bytes.size()));
    out.append(bytes);
}

void field(QByteArray& out, int number, quint64 value) {
    varint(out, quint64(number) << 3);
    varint(out, value);
}

} // namespace

QImage screenshotWithQr(const QStringList& texts, int moduleSize, bool dark) {
    QImage page(1280, 800, QImage::Format_RGB32);
    const QColor paper = dark ? QColor(0x1e, 0x1f, 0x24) : QColor(0xf4, 0xf5, 0xf7);
    const QColor card = dark ? QColor(0x2a, 0x2c, 0x33) : QColor(Qt::white);
    const QColor ink = dark ? QColor(0xd8, 0xda, 0xe0) : QColor(0x30, 0x33, 0x3a);
    page.fill(paper);
    QPainter painter(&page);
    painter.fillRect(0, 0, 1280, 64, dark ? QColor(0x11, 0x12, 0x16) : QColor(0x24, 0x29, 0x2f));
    painter.fillRect(240, 110, 800, 640, card);
    for (int line = 0; line < 4; ++line)
        painter.fillRect(280, 150 + line * 28, 420 + (line % 2) * 200, 12, ink);
    int x = 300;
    for (const QString& text : texts) {
        QImage code = qrImage(encodeQr(text), moduleSize);
        if (dark)
            code.invertPixels();
        // Codes run left to right with 40 pixels between them; whatever passes the page's right
        // edge at 1280 is cut off.
        painter.drawImage(x, 300, code);
        x += code.width() + 40;
    }
    // These bars start at y 630 and are painted after the codes, so a code must stay within 330
    // pixels in height to remain uncovered.
    for (int line = 0; line < 3; ++line)
        painter.fillRect(280, 690 + line * 18 - 60, 600, 8, ink);
    painter.end();
    return page;
}

// Shrinking averages detail away and enlarging cannot restore it; the size stays the same. The
// factor must not be 0.
QImage blurred(const QImage& image, int factor) {
    return image.scaled(image.size() / factor, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .scaled(image.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QString exportLink(const QList<ExportAccount>& accounts) {
    QByteArray payload;
    for (const ExportAccount& account : accounts) {
        QByteArray message;
        field(message, 1, account.secret);
        field(message, 2, account.name.toUtf8());
        field(message, 3, account.issuer.toUtf8());
        field(message, 4, quint64(account.algorithm));
        field(message, 5, quint64(account.digits));
        field(message, 6, quint64(account.type));
        // The message is finished first because its length goes before it; field 1 repeats once
        // per account, in list order.
        field(payload, 1, message);
    }
    field(payload, 2, quint64(1)); // version
    field(payload, 3, quint64(1)); // batch size
    field(payload, 4, quint64(0)); // batch index
    return QStringLiteral("otpauth-migration://offline?data=") +
           QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(payload.toBase64())));
}

} // namespace quillbox::test
