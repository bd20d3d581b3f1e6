#include "services/encryption_service.h"

#include "models/errors.h"
#include "utils/async.h"
#include "utils/locked_memory.h"

#include <QScopeGuard>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <array>
#include <climits>
#include <memory>
#include <mutex>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <vector>

namespace quillbox {

namespace {

const QString kInvalidFormat = QStringLiteral("Invalid encrypted data format");

[[noreturn]] void cryptoFailed(const char* step) {
    throw CryptoError(
        QStringLiteral("The cryptography library failed at %1").arg(QLatin1String(step)));
}

// AES-256-GCM, fetched from the provider once: an implicit fetch on every initialisation
// costs more than the cipher work on a short value.
const EVP_CIPHER* aesGcm() {
    static EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    if (!cipher)
        cryptoFailed("fetching AES-256-GCM");
    return cipher;
}

// One reusable cipher context for one direction. The context keeps the key schedule of the
// last key between calls (known by the key's serial), so a run of values under one key only
// sets a new nonce each time.
class CipherContext {
public:
    explicit CipherContext(bool encrypt) : m_ctx(EVP_CIPHER_CTX_new()), m_encrypt(encrypt) {
        if (!m_ctx)
            cryptoFailed("creating a cipher context");
    }
    ~CipherContext() { EVP_CIPHER_CTX_free(m_ctx); } // frees and wipes the key schedule
    CipherContext(const CipherContext&) = delete;
    CipherContext& operator=(const CipherContext&) = delete;

    // Ready for one message under `key` and `nonce`.
    [[nodiscard]] bool begin(const SecretKey& key, const unsigned char* nonce) {
        const unsigned char* keyBytes = key.data(); // a closed key is refused here
        const EVP_CIPHER* cipher = m_keyed ? nullptr : aesGcm();
        if (m_keyed && m_serial == key.serial())
            keyBytes = nullptr; // the schedule of this key is still in the context
        if (EVP_CipherInit_ex(m_ctx, cipher, nullptr, keyBytes, nonce, m_encrypt ? 1 : 0) != 1) {
            drop();
            return false;
        }
        m_keyed = true;
        m_serial = key.serial();
        return true;
    }

    EVP_CIPHER_CTX* get() const { return m_ctx; }

    void forget(quint64 serial) {
        if (m_keyed && m_serial == serial)
            drop();
    }

private:
    void drop() {
        EVP_CIPHER_CTX_reset(m_ctx);
        m_keyed = false;
        m_serial = 0;
    }

    EVP_CIPHER_CTX* m_ctx;
    bool m_encrypt;
    bool m_keyed = false;
    quint64 m_serial = 0;
};

struct ThreadCiphers {
    // Held by the thread while it uses its contexts, and by a thread that drops a closed key
    // from them.
    std::mutex use;
    CipherContext encrypt{true};
    CipherContext decrypt{false};
};

// Every thread's contexts, so that a key closed on one thread leaves no schedule of it in
// another's (the pool threads that opened a vault's values live on after it locks). Never
// freed: threads of Qt's pool may end after the program's statics are gone.
std::mutex& registryLock() {
    static auto* lock = new std::mutex;
    return *lock;
}
std::vector<ThreadCiphers*>& registry() {
    static auto* all = new std::vector<ThreadCiphers*>;
    return *all;
}

// A plain pointer, so that it can still be read while a thread ends (a key closed by another
// thread-local or static object's destructor); the owner frees the contexts and clears it.
thread_local ThreadCiphers* t_ciphers = nullptr;

struct ThreadCiphersOwner {
    ~ThreadCiphersOwner() {
        if (!t_ciphers)
            return;
        {
            const std::lock_guard guard(registryLock());
            std::erase(registry(), t_ciphers);
        }
        delete t_ciphers;
        t_ciphers = nullptr;
    }
};
thread_local ThreadCiphersOwner t_ciphersOwner;

ThreadCiphers& ciphers() {
    if (!t_ciphers) {
        auto* made = new ThreadCiphers;
        {
            const std::lock_guard guard(registryLock());
            registry().push_back(made);
        }
        t_ciphers = made;
        (void)&t_ciphersOwner; // constructed on first use, so it frees the contexts at exit
    }
    return *t_ciphers;
}

int checkedLength(qsizetype n) {
    if (n > INT_MAX - 64)
        throw FormatError(QStringLiteral("The value is too long to encrypt"));
    return int(n);
}

void gcmEncrypt(const SecretKey& key, const unsigned char* nonce, const unsigned char* in,
                qsizetype n, unsigned char* out, unsigned char* tag) {
    ThreadCiphers& own = ciphers();
    const std::lock_guard guard(own.use);
    CipherContext& c = own.encrypt;
    if (!c.begin(key, nonce))
        cryptoFailed("starting encryption");
    int written = 0;
    if (n > 0 && EVP_EncryptUpdate(c.get(), out, &written, in, checkedLength(n)) != 1)
        cryptoFailed("encrypting");
    int tail = 0;
    if (EVP_EncryptFinal_ex(c.get(), out + written, &tail) != 1)
        cryptoFailed("finishing encryption");
    if (EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_GET_TAG, int(EncryptionService::kTagSize), tag) !=
        1)
        cryptoFailed("reading the tag");
}

// Decrypts and verifies; `out` may be `in` (in place).
void gcmDecrypt(const SecretKey& key, const unsigned char* nonce, const unsigned char* in,
                qsizetype n, const unsigned char* tag, unsigned char* out) {
    ThreadCiphers& own = ciphers();
    const std::lock_guard guard(own.use);
    CipherContext& c = own.decrypt;
    if (!c.begin(key, nonce))
        cryptoFailed("starting decryption");
    int written = 0;
    if (n > 0 && EVP_DecryptUpdate(c.get(), out, &written, in, checkedLength(n)) != 1)
        cryptoFailed("decrypting");
    if (EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_SET_TAG, int(EncryptionService::kTagSize),
                            const_cast<unsigned char*>(tag)) != 1)
        cryptoFailed("setting the tag");
    int tail = 0;
    if (EVP_DecryptFinal_ex(c.get(), out + written, &tail) != 1) {
        OPENSSL_cleanse(out, size_t(n));
        throw AuthenticationError(
            QStringLiteral("The encrypted data does not authenticate (wrong key or altered data)"));
    }
}

const unsigned char* u8(const char* p) {
    return reinterpret_cast<const unsigned char*>(p);
}
unsigned char* u8(char* p) {
    return reinterpret_cast<unsigned char*>(p);
}

void pbkdf2Into(QByteArrayView password, QByteArrayView salt, int iterations, qsizetype length,
                unsigned char* out) {
    if (PKCS5_PBKDF2_HMAC(password.data(), checkedLength(password.size()), u8(salt.data()),
                          checkedLength(salt.size()), iterations, EVP_sha256(),
                          checkedLength(length), out) != 1)
        cryptoFailed("deriving a key");
}

// Derivations get a pool of their own, so that other background work never queues in front
// of an unlock, and the four derivations of a password change all start at once.
QThreadPool* derivationPool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(std::max(4, QThread::idealThreadCount()));
        p->setExpiryTimeout(30000);
        return p;
    }();
    return pool;
}

// Blocking derivation of one key; its result travels back in a copyable handle.
using DerivedKey = Outcome<std::shared_ptr<SecretKey>>;

QFuture<DerivedKey> startDerivation(const QString& password, QByteArray salt) {
    // The password's UTF-8 is made in locked memory, and wiped when the derivation is done.
    auto utf8 = std::make_shared<LockedBytes>(LockedBytes::utf8Of(password));
    return QtConcurrent::run(derivationPool(), [utf8, salt = std::move(salt)]() {
        return capture<std::shared_ptr<SecretKey>>([&] {
            auto key = std::make_shared<SecretKey>();
            pbkdf2Into(QByteArrayView(utf8->data(), qsizetype(utf8->size())), salt,
                       EncryptionService::kIterations, SecretKey::kSize, key->fill());
            return key;
        });
    });
}

// Standard base64 read straight from the text (no Latin-1 copy first); the padding may be
// left out. None for any character outside the alphabet or a length no encoder makes. Loading a
// vault opens tens of thousands of values, and Qt's byte-by-byte decoder cost more than the
// cipher itself.
// Decodes into `out` (resized to fit); false for text no encoder makes.
template <typename Char> bool decodeBase64Into(const Char* in, qsizetype n, QByteArray& out) {
    static const std::array<qint8, 128> values = [] {
        std::array<qint8, 128> t{};
        t.fill(-1);
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            t[size_t(alphabet[i])] = qint8(i);
        return t;
    }();
    qsizetype padding = 0;
    while (padding < 2 && n > 0 && in[n - 1] == Char('=')) {
        --n;
        ++padding;
    }
    const qsizetype tail = n % 4;
    if (tail == 1 || (padding > 0 && (n + padding) % 4 != 0))
        return false;
    out.resize(n / 4 * 3 + (tail ? tail - 1 : 0));
    unsigned char* o = u8(out.data());
    quint32 bits = 0;
    int count = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const auto c = static_cast<std::make_unsigned_t<Char>>(in[i]);
        const int v = c < 128 ? values[c] : -1;
        if (v < 0)
            return false;
        bits = (bits << 6) | quint32(v);
        if (++count == 4) {
            *o++ = static_cast<unsigned char>(bits >> 16);
            *o++ = static_cast<unsigned char>(bits >> 8);
            *o++ = static_cast<unsigned char>(bits);
            bits = 0;
            count = 0;
        }
    }
    if (count == 2) {
        *o++ = static_cast<unsigned char>(bits >> 4);
    } else if (count == 3) {
        *o++ = static_cast<unsigned char>(bits >> 10);
        *o++ = static_cast<unsigned char>(bits >> 2);
    }
    return true;
}

// Opens "QB_EV1:" + base64 of nonce, ciphertext and tag, given without its prefix. The blob is
// decoded into a buffer each thread keeps, and opened in place there; the plaintext is wiped
// from it once it is copied out.
// `use` gets the plaintext bytes; they are wiped once it returns or raises.
template <typename Char, typename Use>
auto openEncodedWith(const Char* in, qsizetype n, const SecretKey& key, Use&& use) {
    thread_local QByteArray blob;
    if (!decodeBase64Into(in, n, blob) || blob.size() < EncryptionService::kMinBlobSize)
        throw FormatError(kInvalidFormat);
    const qsizetype size = blob.size() - EncryptionService::kMinBlobSize;
    unsigned char* p = u8(blob.data());
    const qsizetype nonce = EncryptionService::kNonceSize;
    gcmDecrypt(key, p, p + nonce, size, p + nonce + size, p + nonce);
    const auto wipe = qScopeGuard([&] { OPENSSL_cleanse(p + nonce, size_t(size)); });
    return use(std::string_view(blob.constData() + nonce, std::size_t(size)));
}

template <typename Char> QString openEncoded(const Char* in, qsizetype n, const SecretKey& key) {
    return openEncodedWith(in, n, key, [](std::string_view plain) {
        return QString::fromUtf8(plain.data(), qsizetype(plain.size()));
    });
}

} // namespace

namespace detail {
void forgetCipherKey(quint64 serial) noexcept {
    const std::lock_guard guard(registryLock());
    for (ThreadCiphers* ciphers : registry()) {
        const std::lock_guard use(ciphers->use);
        ciphers->encrypt.forget(serial);
        ciphers->decrypt.forget(serial);
    }
}
} // namespace detail

QCoro::Task<SecretKey> EncryptionService::deriveKey(QString password, QByteArray salt) const {
    auto future = startDerivation(password, std::move(salt));
    const DerivedKey derived = co_await future;
    co_return std::move(*derived.get());
}

QCoro::Task<QString> EncryptionService::loginHash(QString password, QByteArray salt) const {
    auto future = startDerivation(password, std::move(salt));
    const DerivedKey derived = co_await future;
    co_return derived.get()->toBase64();
}

QByteArray EncryptionService::randomBytes(qsizetype count) {
    QByteArray bytes(count, Qt::Uninitialized);
    if (count > 0 && RAND_bytes(u8(bytes.data()), checkedLength(count)) != 1)
        cryptoFailed("drawing random bytes");
    return bytes;
}

QByteArray EncryptionService::pbkdf2Sha256(QByteArrayView password, QByteArrayView salt,
                                           int iterations, qsizetype length) {
    QByteArray out(length, Qt::Uninitialized);
    pbkdf2Into(password, salt, iterations, length, u8(out.data()));
    return out;
}

QByteArray EncryptionService::hmacSha256(QByteArrayView key, QByteArrayView data) {
    QByteArray mac(32, Qt::Uninitialized);
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), key.data(), checkedLength(key.size()), u8(data.data()),
              size_t(data.size()), u8(mac.data()), &length) ||
        length != 32)
        cryptoFailed("computing an HMAC");
    return mac;
}

QByteArray EncryptionService::encryptWithKey(QByteArrayView plain, const SecretKey& key) const {
    const qsizetype n = plain.size();
    QByteArray blob(kNonceSize + n + kTagSize, Qt::Uninitialized);
    unsigned char* p = u8(blob.data());
    if (RAND_bytes(p, int(kNonceSize)) != 1)
        cryptoFailed("drawing a nonce");
    gcmEncrypt(key, p, u8(plain.data()), n, p + kNonceSize, p + kNonceSize + n);
    return blob;
}

QByteArray EncryptionService::decryptWithKey(QByteArrayView blob, const SecretKey& key) const {
    if (blob.size() < kMinBlobSize)
        throw FormatError(kInvalidFormat);
    const qsizetype n = blob.size() - kMinBlobSize;
    const unsigned char* p = u8(blob.data());
    QByteArray plain(n, Qt::Uninitialized);
    gcmDecrypt(key, p, p + kNonceSize, n, p + kNonceSize + n, u8(plain.data()));
    return plain;
}

SecretKey EncryptionService::policyKey(const SecretKey& vaultKey) const {
    SecretKey key;
    unsigned int length = 0;
    const QByteArrayView label(kPolicyLabel);
    if (!HMAC(EVP_sha256(), vaultKey.data(), int(SecretKey::kSize), u8(label.data()),
              size_t(label.size()), key.fill(), &length) ||
        length != SecretKey::kSize)
        cryptoFailed("deriving the policy key");
    return key;
}

QString EncryptionService::sealText(const QString& text, const SecretKey& key) const {
    QByteArray utf8 = text.toUtf8();
    const QByteArray blob = encryptWithKey(utf8, key);
    OPENSSL_cleanse(utf8.data(), size_t(utf8.size()));
    return kValuePrefix + QString::fromLatin1(blob.toBase64());
}

QString EncryptionService::openText(QStringView encrypted, const SecretKey& key) const {
    const QStringView encoded = encrypted.mid(kValuePrefix.size());
    return openEncoded(encoded.utf16(), encoded.size(), key);
}

QString EncryptionService::openStored(QByteArrayView value, const SecretKey& key) const {
    if (!isEncryptedValue(value))
        return QString::fromUtf8(value);
    const QByteArrayView encoded = value.sliced(kValuePrefix.size());
    return openEncoded(encoded.data(), encoded.size(), key);
}

void EncryptionService::openStoredBytes(QByteArrayView value, const SecretKey& key,
                                        const std::function<void(std::string_view)>& use) const {
    if (!isEncryptedValue(value)) {
        use(std::string_view(value.data(), std::size_t(value.size())));
        return;
    }
    const QByteArrayView encoded = value.sliced(kValuePrefix.size());
    openEncodedWith(encoded.data(), encoded.size(), key, use);
}

QString EncryptionService::sealPolicy(const QString& text, const SecretKey& vaultKey) const {
    return sealText(text, policyKey(vaultKey));
}

QString EncryptionService::openPolicy(const QString& sealed, const SecretKey& vaultKey) const {
    if (!isEncryptedValue(sealed))
        throw FormatError(QStringLiteral("Not an encrypted policy"));
    return openText(sealed, policyKey(vaultKey));
}

std::optional<QString> EncryptionService::encryptValue(const std::optional<QString>& value,
                                                       const SecretKey& key) const {
    if (!value || value->isEmpty())
        return value;
    return sealText(*value, key);
}

std::optional<QString> EncryptionService::decryptValue(const std::optional<QString>& value,
                                                       const SecretKey& key) const {
    if (!value || !isEncryptedValue(*value))
        return value;
    return openText(*value, key);
}

bool EncryptionService::isReadable(const QString& value, const SecretKey& key) const {
    if (!isEncryptedValue(value))
        return false;
    try {
        openText(value, key);
        return true;
    } catch (...) {
        return false;
    }
}

std::optional<QString>
EncryptionService::encryptJson(const std::optional<nlohmann::ordered_json>& value,
                               const SecretKey& key) const {
    if (!value)
        return std::nullopt;
    return sealText(QString::fromStdString(value->dump()), key);
}

PooledCryptoWork::~PooledCryptoWork() {
    OPENSSL_thread_stop();
}

} // namespace quillbox
