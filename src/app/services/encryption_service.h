#pragma once

#include "services/secret_key.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace quillbox {

// Every cryptographic step of Quillbox: the master password turned into the login verifier
// and the vault key (PBKDF2-HMAC-SHA256), field values sealed with the vault key
// (AES-256-GCM), and the agent policy sealed with a key derived from the vault key.
//
// Formats:
//   blob            nonce (12) | ciphertext (as long as the plaintext) | tag (16)
//   encrypted value "QB_EV1:" + standard base64 (padded) of the blob of the UTF-8 bytes
//   policy key      HMAC-SHA256 under the vault key of the ASCII bytes "quillbox/policy/v1"
//
// The service holds no state. Key derivation runs on a background pool and is awaited; the
// cipher steps take microseconds and run on the caller's thread with a cipher context kept
// per thread. Every member may be called from any thread.
class EncryptionService {
public:
    static constexpr int kIterations = 100000;
    static constexpr qsizetype kNonceSize = 12;
    static constexpr qsizetype kTagSize = 16;
    static constexpr qsizetype kMinBlobSize = kNonceSize + kTagSize;
    static constexpr qsizetype kSaltSize = 16;
    static inline const QString kValuePrefix = QStringLiteral("QB_EV1:");
    static constexpr const char* kPolicyLabel = "quillbox/policy/v1";

    // PBKDF2-HMAC-SHA256 of the password's UTF-8 bytes and the salt, 100,000 iterations,
    // 32 bytes, computed on a background thread. Several calls made one after another run
    // at the same time.
    QCoro::Task<SecretKey> deriveKey(QString password, QByteArray salt) const;
    // The login verifier: the standard base64 text of what deriveKey yields.
    QCoro::Task<QString> loginHash(QString password, QByteArray salt) const;

    // nonce | ciphertext | tag with a fresh random nonce.
    QByteArray encryptWithKey(QByteArrayView plain, const SecretKey& key) const;
    // FormatError "Invalid encrypted data format" for fewer than 28 bytes; AuthenticationError
    // when the tag does not match (wrong key or altered bytes).
    QByteArray decryptWithKey(QByteArrayView blob, const SecretKey& key) const;

    SecretKey policyKey(const SecretKey& vaultKey) const;
    QString sealPolicy(const QString& text, const SecretKey& vaultKey) const;
    // FormatError "Not an encrypted policy" when the text lacks the prefix.
    QString openPolicy(const QString& sealed, const SecretKey& vaultKey) const;

    // Field values. None and empty text stay as they are; everything else is sealed.
    std::optional<QString> encryptValue(const std::optional<QString>& value,
                                        const SecretKey& key) const;
    // Prefixed values are opened (failures pass on); anything else is returned as it is.
    std::optional<QString> decryptValue(const std::optional<QString>& value,
                                        const SecretKey& key) const;
    // `decryptValue` for a stored text given as the UTF-8 bytes of a result row.
    QString openStored(QByteArrayView value, const SecretKey& key) const;
    // As `openStored`, but the plaintext's UTF-8 bytes go to `use` while they sit in the
    // thread's buffer, and are wiped after: a JSON column is parsed from them with no text
    // made in between. A value without the prefix goes to `use` as it is.
    void openStoredBytes(QByteArrayView value, const SecretKey& key,
                         const std::function<void(std::string_view)>& use) const;
    // True when the value is prefixed and opens with the key; never fails.
    bool isReadable(const QString& value, const SecretKey& key) const;
    // None stays none; any JSON value is sealed as its compact text.
    std::optional<QString> encryptJson(const std::optional<nlohmann::ordered_json>& value,
                                       const SecretKey& key) const;

    static bool isEncryptedValue(QStringView value) { return value.startsWith(kValuePrefix); }
    static bool isEncryptedValue(QByteArrayView value) {
        return value.startsWith(QByteArrayView("QB_EV1:"));
    }

    // Cryptographically secure random bytes (nonces, salts).
    static QByteArray randomBytes(qsizetype count);

    // The primitives, for known-answer checks and the benchmarks. Blocking.
    static QByteArray pbkdf2Sha256(QByteArrayView password, QByteArrayView salt, int iterations,
                                   qsizetype length);
    static QByteArray hmacSha256(QByteArrayView key, QByteArrayView data);

private:
    QString sealText(const QString& text, const SecretKey& key) const;
    QString openText(QStringView encrypted, const SecretKey& key) const;
};

// Held by work that uses OpenSSL on a thread of Qt's shared pool: frees the thread's own OpenSSL
// state (its error queue, its random generators) when the work ends. At the program's exit that
// pool counts its threads as ended before they have run their last clean-up, which then races
// OpenSSL's own end and leaves the state behind.
class PooledCryptoWork {
public:
    PooledCryptoWork() = default;
    PooledCryptoWork(const PooledCryptoWork&) = delete;
    PooledCryptoWork& operator=(const PooledCryptoWork&) = delete;
    ~PooledCryptoWork();
};

} // namespace quillbox
