#pragma once

#include <QByteArrayView>
#include <QString>
#include <cstdint>

namespace quillbox {

// A 32-byte symmetric key (the vault key and the keys derived from it). It cannot be copied,
// only moved; its bytes live in locked memory (utils/locked_memory.h: never swapped, left out of
// core dumps) and are wiped when it is closed or destroyed. A default-constructed key is closed
// and holds nothing.
class SecretKey {
public:
    static constexpr qsizetype kSize = 32;

    SecretKey() = default;
    // A key holding `bytes`, which must be exactly 32 bytes long (FormatError otherwise).
    static SecretKey fromBytes(QByteArrayView bytes);
    // A key of the standard base64 text of its 32 bytes (FormatError when it is not one).
    static SecretKey fromBase64(const QString& text);

    SecretKey(const SecretKey&) = delete;
    SecretKey& operator=(const SecretKey&) = delete;
    SecretKey(SecretKey&& other) noexcept;
    SecretKey& operator=(SecretKey&& other) noexcept;
    ~SecretKey();

    // A second key with the same bytes, made on purpose (a key never copies itself silently).
    SecretKey copy() const;

    // Wipes the bytes; the key is closed afterwards.
    void close() noexcept;
    bool isOpen() const { return m_open; }

    // The key's bytes; StateError when the key is closed.
    const unsigned char* data() const;
    QByteArrayView bytes() const;
    // The standard base64 text (with padding) of the bytes: the stored key material.
    QString toBase64() const;
    // Compares in constant time; two closed keys are equal.
    bool sameAs(const SecretKey& other) const;

    // A number that changes whenever the key gets new bytes, so caches of work done with a key
    // (a keyed cipher context) can tell keys apart without holding their bytes.
    quint64 serial() const { return m_serial; }

    // Opens the key for filling in place (key derivation writes straight into it).
    unsigned char* fill();

private:
    unsigned char* m_bytes = nullptr; // kSize bytes of locked memory while open
    quint64 m_serial = 0;
    bool m_open = false;
};

} // namespace quillbox
