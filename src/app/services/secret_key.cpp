/*
 * Manages the lifetime of a key's bytes and of the serial number that stands for them in cipher
 * caches. Keys get their bytes through fill(), which allocates locked memory and assigns a new
 * serial, and lose them through close(), which also has the cached contexts for that serial
 * dropped. Moving hands over both bytes and serial, and the accessors refuse a closed key.
 */
#include "services/secret_key.h"

#include "models/errors.h"
#include "utils/locked_memory.h"

#include <QByteArray>
#include <atomic>
#include <openssl/crypto.h>

namespace quillbox {

namespace detail {
// Drops the keyed cipher contexts of every thread that still hold the key with this serial
// (encryption_service.cpp).
void forgetCipherKey(quint64 serial) noexcept;
} // namespace detail

namespace {
// Starts at 1 because serial 0 marks a key without bytes, for which close() has no contexts to
// drop.
std::atomic<quint64> g_nextSerial{1};
} // namespace

SecretKey SecretKey::fromBytes(QByteArrayView bytes) {
    if (bytes.size() != kSize)
        throw FormatError(QStringLiteral("A key must be 32 bytes long"));
    SecretKey key;
    std::copy(bytes.begin(), bytes.end(), key.fill());
    return key;
}

SecretKey SecretKey::fromBase64(const QString& text) {
    QByteArray raw = text.toLatin1();
    auto decoded =
        QByteArray::fromBase64Encoding(std::move(raw), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        throw FormatError(QStringLiteral("A key must be 32 bytes long"));
    }
    QByteArray bytes = std::move(*decoded);
    SecretKey key;
    try {
        // Decoded text of the wrong length makes fromBytes throw, so the decoded bytes are wiped
        // on that path as well as on success.
        key = fromBytes(bytes);
    } catch (...) {
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
        throw;
    }
    OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    return key;
}

SecretKey::SecretKey(SecretKey&& other) noexcept
    : m_bytes(other.m_bytes), m_serial(other.m_serial), m_open(other.m_open) {
    // The source must let go of everything: its destructor would otherwise free the bytes and drop
    // the contexts of the key that now owns them.
    other.m_bytes = nullptr;
    other.m_open = false;
    other.m_serial = 0;
}

SecretKey& SecretKey::operator=(SecretKey&& other) noexcept {
    // Without this test a self-move would wipe the key in close() before taking it over.
    if (this != &other) {
        close();
        m_bytes = other.m_bytes;
        m_serial = other.m_serial;
        m_open = other.m_open;
        other.m_bytes = nullptr;
        other.m_open = false;
        other.m_serial = 0;
    }
    return *this;
}

SecretKey::~SecretKey() {
    close();
}

SecretKey SecretKey::copy() const {
    SecretKey twin;
    // A closed key gives a closed twin. Since twins share a serial, closing either one drops the
    // contexts of both.
    if (m_open) {
        std::copy(m_bytes, m_bytes + kSize, twin.fill());
        twin.m_serial = m_serial; // the same bytes: keyed contexts may serve both
    }
    return twin;
}

void SecretKey::close() noexcept {
    if (m_serial != 0)
        detail::forgetCipherKey(m_serial);
    lockedFree(m_bytes, kSize); // wipes first
    m_bytes = nullptr;
    m_open = false;
    m_serial = 0;
}

const unsigned char* SecretKey::data() const {
    if (!m_open)
        throw StateError(QStringLiteral("The key is closed"));
    return m_bytes;
}

QByteArrayView SecretKey::bytes() const {
    return QByteArrayView(reinterpret_cast<const char*>(data()), kSize);
}

QString SecretKey::toBase64() const {
    // Wraps the key's bytes without copying them, leaving only the encoded buffer to wipe here;
    // the returned text still holds the key.
    QByteArray encoded = QByteArray::fromRawData(bytes().data(), kSize).toBase64();
    QString text = QString::fromLatin1(encoded);
    OPENSSL_cleanse(encoded.data(), size_t(encoded.size()));
    return text;
}

bool SecretKey::sameAs(const SecretKey& other) const {
    if (m_open != other.m_open)
        return false;
    return !m_open || CRYPTO_memcmp(m_bytes, other.m_bytes, kSize) == 0;
}

unsigned char* SecretKey::fill() {
    // Earlier pointers from data() become invalid here. The key counts as open at once, so the
    // caller must write all 32 bytes before using it.
    close();
    m_bytes = static_cast<unsigned char*>(lockedAlloc(kSize));
    m_open = true;
    m_serial = g_nextSerial.fetch_add(1, std::memory_order_relaxed);
    return m_bytes;
}

} // namespace quillbox
