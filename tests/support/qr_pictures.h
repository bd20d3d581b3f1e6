#pragma once

// Pictures of QR codes as the owner meets them, made by the tests: a screenshot of a web page
// with the code on it, blurred, with two codes, light on dark; and the export links that
// authenticator apps show as a QR code.
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

namespace quillbox::test {

// A 1280 × 800 page (a bar, a card, lines of "text") with the QR code of each of `texts` side
// by side on the card, `moduleSize` pixels per module. `dark`: light modules on a dark page.
QImage screenshotWithQr(const QStringList& texts, int moduleSize = 5, bool dark = false);

// The picture softened as a camera out of focus would: shrunk by `factor` and smoothly
// enlarged back.
QImage blurred(const QImage& image, int factor);

// One account of an export, with the export's own enumerations: algorithm 1 SHA-1, 2 SHA-256;
// digits 1 six, 2 eight; type 1 counter-based, 2 time-based.
struct ExportAccount {
    QByteArray secret;
    QString name;
    QString issuer;
    int algorithm = 1;
    int digits = 1;
    int type = 2;
};

// The export link otpauth-migration://offline?data=… of `accounts`, as phone apps write it.
QString exportLink(const QList<ExportAccount>& accounts);

} // namespace quillbox::test
