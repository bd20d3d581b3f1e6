/*
 * Keeps secret bytes in memory that is wiped when it is given back, and clears secrets that ended
 * up in Qt or standard strings. A LockedBytes owns one block from lockedAlloc and returns it
 * through release and lockedFree, passing the capacity so that the whole block counts, not just
 * the part in use. The wipe functions work in place on strings owned elsewhere and leave them
 * empty. saltedDigest shares none of this state; its own is a salt made on the first call and kept
 * for the rest of the process.
 */
#include "utils/locked_memory.h"

#include <memory>
#include <mutex>
#include <new>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <stdexcept>

namespace quillbox {

namespace {

// Room for some two thousand keys; the smallest piece is one key's 32 bytes.
constexpr std::size_t kHeapSize = std::size_t(1) << 16;
constexpr std::size_t kMinPiece = 32;

// Runs before each allocation. call_once makes threads that allocate at the same moment wait for
// one set-up, and the check inside leaves alone a secure heap that other code in the process has
// already set up.
void setUpHeap() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (CRYPTO_secure_malloc_initialized() == 0)
            CRYPTO_secure_malloc_init(kHeapSize, kMinPiece);
    });
}

} // namespace

// The block comes back zeroed. A null result becomes std::bad_alloc, so callers need no null
// check.
void* lockedAlloc(std::size_t size) {
    setUpHeap();
    void* data = OPENSSL_secure_zalloc(size);
    if (!data)
        throw std::bad_alloc();
    return data;
}

// `size` must be the length that was allocated: for a block outside the secure heap it is the
// number of bytes OpenSSL overwrites. Null is ignored, which lets a moved-from LockedBytes be
// released.
void lockedFree(void* data, std::size_t size) noexcept {
    if (data)
        OPENSSL_secure_clear_free(data, size);
}

bool isLocked(const void* data) noexcept {
    return data && CRYPTO_secure_allocated(data) == 1;
}

// Size 0 still allocates one byte, so data() is not null while size() reports 0.
LockedBytes::LockedBytes(std::size_t size)
    : m_data(static_cast<char*>(lockedAlloc(size == 0 ? 1 : size))), m_size(size),
      m_capacity(size == 0 ? 1 : size) {}

// Three bytes per UTF-16 unit always suffice, so the loop needs no bounds checks: a single unit
// encodes to at most three bytes, and a surrogate pair to four where six are reserved.
LockedBytes LockedBytes::utf8Of(QStringView text) {
    // Byte for byte what QString::toUtf8 makes (a lone surrogate becomes '?'), so that a key
    // derived from these bytes is the key derived before.
    LockedBytes bytes(std::size_t(text.size()) * 3);
    unsigned char* out = reinterpret_cast<unsigned char*>(bytes.m_data);
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        // The index test comes before text[i + 1] is read. A valid pair uses up two units: D83D
        // DE00 becomes U+1F600 and is written as F0 9F 98 80.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(char16_t(c), text[++i].unicode());
        } else if (QChar::isSurrogate(c)) {
            *out++ = '?';
            continue;
        }
        if (c < 0x80) {
            *out++ = uchar(c);
        } else if (c < 0x800) {
            *out++ = uchar(0xc0 | (c >> 6));
            *out++ = uchar(0x80 | (c & 0x3f));
        } else if (c < 0x10000) {
            *out++ = uchar(0xe0 | (c >> 12));
            *out++ = uchar(0x80 | ((c >> 6) & 0x3f));
            *out++ = uchar(0x80 | (c & 0x3f));
        } else {
            *out++ = uchar(0xf0 | (c >> 18));
            *out++ = uchar(0x80 | ((c >> 12) & 0x3f));
            *out++ = uchar(0x80 | ((c >> 6) & 0x3f));
            *out++ = uchar(0x80 | (c & 0x3f));
        }
    }
    // Only the size shrinks; the capacity keeps the allocated length for the wipe. "é" reserves 3
    // bytes and uses 2 (C3 A9).
    bytes.m_size = std::size_t(reinterpret_cast<char*>(out) - bytes.m_data);
    return bytes;
}

// The source gives up its pointer, so its destructor frees nothing and the block has one owner at
// a time.
LockedBytes::LockedBytes(LockedBytes&& other) noexcept
    : m_data(other.m_data), m_size(other.m_size), m_capacity(other.m_capacity) {
    other.m_data = nullptr;
    other.m_size = other.m_capacity = 0;
}

// The old block is wiped and freed before the new one is taken over. Without the self check, that
// would destroy the very bytes being kept.
LockedBytes& LockedBytes::operator=(LockedBytes&& other) noexcept {
    if (this != &other) {
        release();
        m_data = other.m_data;
        m_size = other.m_size;
        m_capacity = other.m_capacity;
        other.m_data = nullptr;
        other.m_size = other.m_capacity = 0;
    }
    return *this;
}

LockedBytes::~LockedBytes() {
    release();
}

// Clearing the members makes a second call harmless.
void LockedBytes::release() noexcept {
    lockedFree(m_data, m_capacity);
    m_data = nullptr;
    m_size = m_capacity = 0;
}

// The wipe covers the capacity, not the size, because characters of a longer earlier value can
// remain behind the current end.
void wipeText(QString& text) noexcept {
    // isDetached() is false for shared texts and for texts without a buffer of their own
    // (empty, or literals in read-only data).
    if (text.isDetached() && text.capacity() > 0)
        OPENSSL_cleanse(text.data(), std::size_t(text.capacity()) * sizeof(QChar));
    text = QString();
}

// Ends without a value, not with an empty text inside.
void wipeText(std::optional<QString>& text) noexcept {
    if (text)
        wipeText(*text);
    text.reset();
}

void wipeBytes(QByteArray& bytes) noexcept {
    if (bytes.isDetached() && bytes.capacity() > 0)
        OPENSSL_cleanse(bytes.data(), std::size_t(bytes.capacity()));
    bytes = QByteArray();
}

void wipeBytes(std::optional<QByteArray>& bytes) noexcept {
    if (bytes)
        wipeBytes(*bytes);
    bytes.reset();
}

// data() also points at the characters of a short string stored inside the object itself, so those
// are overwritten too.
void wipeString(std::string& text) noexcept {
    if (text.capacity() > 0)
        OPENSSL_cleanse(text.data(), text.capacity());
    text.clear();
}

// Digests can be compared only within one run, as the next process draws another salt. If drawing
// it throws, the static stays unset and the next call tries again.
QString saltedDigest(const QStringList& parts) {
    static const QByteArray salt = [] {
        QByteArray bytes(32, Qt::Uninitialized);
        if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), int(bytes.size())) != 1)
            throw std::runtime_error("no random bytes for the digest salt");
        return bytes;
    }();
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                          &EVP_MD_CTX_free);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // After the first failure `ok` skips the remaining OpenSSL calls, so one check at the end
    // covers every step.
    bool ok = context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) == 1 &&
              EVP_DigestUpdate(context.get(), salt.constData(), std::size_t(salt.size())) == 1;
    for (const QString& part : parts) {
        // Each part is preceded by its length: ("ab", "c") and ("a", "bc") differ.
        const quint64 size = quint64(part.size());
        ok = ok && EVP_DigestUpdate(context.get(), &size, sizeof size) == 1 &&
             EVP_DigestUpdate(context.get(), part.constData(), std::size_t(size) * sizeof(QChar)) ==
                 1;
    }
    ok = ok && EVP_DigestFinal_ex(context.get(), digest, &length) == 1;
    if (!ok)
        throw std::runtime_error("the digest could not be made");
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

} // namespace quillbox
