#pragma once

#include "services/totp_service.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace quillbox {

// One account of an authenticator app's export link.
struct MigrationAccount {
    QString issuer{};
    QString name{};
    // The settings as an otpauth link gives them; absent when this app cannot make the
    // account's codes (counter-based, another hash than SHA-1, an empty key).
    std::optional<TOTPUri> uri{};

    // "Issuer (name)", or whichever of the two is given.
    QString label() const;
};

// The longest export link read; a QR code holds less than 3 KB.
inline constexpr qsizetype kMaxMigrationLinkChars = 64 * 1024;

// Whether `text` is an authenticator app's export link (otpauth-migration://…).
bool isMigrationLink(const QString& text);

// The accounts of an export link `otpauth-migration://offline?data=…`, whose data is the
// Base64 of a protocol-buffer message with one field per account. Each account goes through
// TOTPService::parseUri, so its digits and period meet the same limits as a scanned link.
// Absent when the link or its data cannot be read.
std::optional<QList<MigrationAccount>> parseMigrationLink(const QString& text);

// The accounts of the decoded data alone; absent when it is not a well-formed message.
std::optional<QList<MigrationAccount>> parseMigrationPayload(const QByteArray& data);

} // namespace quillbox
