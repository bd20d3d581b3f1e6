#pragma once

#include "models/account.h"
#include "services/import_file.h"
#include "services/totp_service.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace quillbox {

// What a picture of a 2FA QR code gave: the accounts it sets up, or why it sets up none.
struct OtpQrReading {
    // One for an otpauth link; every usable account of an authenticator app's export.
    QList<TOTPUri> accounts{};
    // What to call each account when the owner chooses one ("Issuer (name)").
    QStringList labels{};
    // Accounts of an export this app cannot make codes for.
    int skipped = 0;
    // Whether the accounts came from an authenticator app's export link.
    bool fromExport = false;
    // The owner's message when there is no account.
    std::optional<QString> error{};
};

// The largest picture file read for a QR code.
inline constexpr qint64 kMaxQrPictureBytes = 32 * 1024 * 1024;

// The texts of the QR codes in `image`, each once (a picture with light modules on dark, as
// a dark theme shows them, is read as well).
QStringList readQrTexts(const QImage& image);

// The 2FA accounts of the one QR code in `image`: an otpauth://totp link read by
// TOTPService::parseUri, or an authenticator app's export link. No code, several codes and
// any other text give their message.
OtpQrReading readOtpQr(const QImage& image);

// As readOtpQr, for a picture file (PNG, JPEG, GIF, BMP …) of at most kMaxQrPictureBytes.
// Raises FileError when it cannot be read; a file that is no picture gives a message.
OtpQrReading readOtpQrFile(const ImportFile& file);

// The otpauth link a phone's authenticator app sets the entry's 2FA up from: the entry's key,
// digits and period; its issuer (else its name) and its user name (else its e-mail).
QString otpAuthLinkOf(const Account& entry);

// A QR code's modules, dark or light, `size` × `size`, without the quiet zone.
struct QrMatrix {
    int size = 0;
    std::vector<bool> modules{};

    bool dark(int x, int y) const { return modules[std::size_t(y) * std::size_t(size) + x]; }
};

// The QR code of `text`. Raises FormatError when the text is
// too long for a QR code.
QrMatrix encodeQr(const QString& text);

// The code as a picture: dark modules on white, `moduleSize` pixels each, with the quiet zone
// of four modules the standard asks for.
QImage qrImage(const QrMatrix& matrix, int moduleSize);

// The code for a terminal: two rows of modules per line in half-block characters, light
// modules drawn (a terminal draws its text light on dark), inside the quiet zone.
QStringList qrTerminalLines(const QrMatrix& matrix);

} // namespace quillbox
