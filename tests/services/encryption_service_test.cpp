/*
 * Checks key derivation, sealing and opening of values, and the life of a key, against known
 * answers and against altered or malformed input. A sealed blob is a 12-byte nonce, the ciphertext
 * and a 16-byte tag; field values and policies carry it as base64 behind a text prefix.
 * Derivations are tasks that the tests run to their end, while sealing and opening are direct
 * calls that report failure by throwing. Most tests use fixed keys so that a failure can be
 * repeated; the memory search uses random bytes and holds a second thread in place while it looks.
 */
#include "models/errors.h"
#include "services/encryption_service.h"
#include "support/process_memory.h"
#include "support/run_task.h"

#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <type_traits>

using namespace quillbox;
using namespace quillbox::test;

namespace {

QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

SecretKey keyOf(const char* hexBytes) {
    return SecretKey::fromBytes(hex(hexBytes));
}

// Makes a key of 32 consecutive byte values, so 0 gives 00 to 1f and 7 gives 07 to 26. Equal
// starts give separate key objects with equal bytes, and different starts give different keys.
SecretKey countingKey(int start = 0) {
    QByteArray bytes(32, 0);
    for (int i = 0; i < 32; ++i)
        bytes[i] = char(start + i);
    return SecretKey::fromBytes(bytes);
}

// Turns the outcome of an action into text, so one comparison checks both the type and the message
// of the failure. Another standard exception reads as "unexpected: ..." and a normal return as "no
// failure", neither of which matches an expected message. The caller has to name E, as it can't be
// deduced from the argument.
template <typename E> QString failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const E& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QStringLiteral("unexpected: ") + QString::fromUtf8(e.what());
    }
    return QStringLiteral("no failure");
}

// Wrong key and altered data share one message because a failed GCM tag check can't tell them
// apart.
const QString kAuthFailed =
    QStringLiteral("The encrypted data does not authenticate (wrong key or altered data)");

} // namespace

// --- Known answers -------------------------------------------------------------------------

struct Pbkdf2Vector {
    const char* source;
    QByteArray password;
    QByteArray salt;
    int iterations;
    const char* derived; // hex; its length is the output length
};

TEST(EncryptionServiceTest, Pbkdf2MatchesPublishedVectors) {
    const Pbkdf2Vector vectors[] = {
        // RFC 7914 (scrypt), section 11: PBKDF2-HMAC-SHA256 test vectors.
        {"RFC 7914 #1", "passwd", "salt", 1,
         "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
         "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
        {"RFC 7914 #2", "Password", "NaCl", 80000,
         "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
         "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
        // The RFC 6070 inputs with HMAC-SHA256 and a 32-byte output, as published in the
        // widely used PBKDF2-HMAC-SHA256 vector lists that extend RFC 6070.
        {"RFC 6070 inputs, c=1", "password", "salt", 1,
         "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
        {"RFC 6070 inputs, c=2", "password", "salt", 2,
         "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43"},
        {"RFC 6070 inputs, c=4096", "password", "salt", 4096,
         "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
    };
    for (const auto& v : vectors) {
        // The length of the expected value sets how much output is asked for. The first two
        // vectors take 64 bytes, which is two SHA-256 blocks, so the joining of blocks is checked
        // as well as the single block of the others.
        const QByteArray expected = hex(v.derived);
        EXPECT_EQ(EncryptionService::pbkdf2Sha256(v.password, v.salt, v.iterations, expected.size())
                      .toHex(),
                  expected.toHex())
            << v.source;
    }
}

TEST(EncryptionServiceTest, DerivedKeyAndLoginHashUseTheProgramsCost) {
    // 100,000 iterations, 32 bytes; the expected values were computed with Python's
    // hashlib.pbkdf2_hmac, an implementation independent of this code.
    struct Case {
        QString password;
        QByteArray salt;
        QString base64;
    };
    // The salt runs from 00 to 0f. Its first byte is zero, so code that read it as a
    // zero-terminated string would see an empty salt and give another result.
    QByteArray counting(16, 0);
    for (int i = 0; i < 16; ++i)
        counting[i] = char(i);
    const Case cases[] = {
        {QStringLiteral("password"), "salt",
         QStringLiteral("A5Si7eMyyaE+uC6bJGMWBMMd+Xi04vD70sVJlE+deaU=")},
        // Passwords enter as their UTF-8 bytes, unnormalised.
        {QStringLiteral("pässwörd 🔑"), counting,
         QStringLiteral("0wG35Dw1hrE+uNoBebMDowx9UyUA3+v3fTbxqicx5CM=")},
    };
    EncryptionService service;
    for (const auto& c : cases) {
        auto derived = runTask(service.deriveKey(c.password, c.salt));
        // Stops the test before the value is read, as a failed task has none.
        ASSERT_TRUE(derived.ok()) << messageOf(derived.error).toStdString();
        // A key can't be copied, so this refers to the one inside `derived`, which has to outlive
        // it.
        const SecretKey& key = *derived.value;
        EXPECT_EQ(key.toBase64(), c.base64);
        // For the same password and salt the login hash is the base64 of the very bytes of the
        // derived key. Only a different salt makes the two differ, so callers must not use one
        // salt for both.
        EXPECT_EQ(runTask(service.loginHash(c.password, c.salt)).get(), c.base64);
    }
    EXPECT_NE(runTask(service.loginHash(QStringLiteral("password"), "salt2")).get(),
              cases[0].base64);
}

// The keys lie on both sides of the 64-byte block of SHA-256: those of 4 and 20 bytes are padded,
// while the one of 131 bytes is hashed first.
TEST(EncryptionServiceTest, HmacSha256MatchesRfc4231) {
    struct Vector {
        const char* source;
        QByteArray key;
        QByteArray data;
        const char* mac;
    };
    const Vector vectors[] = {
        // RFC 4231, section 4.2 - 4.7 (test cases 1, 2, 3 and 6).
        {"RFC 4231 case 1", QByteArray(20, '\x0b'), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"RFC 4231 case 2", "Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"RFC 4231 case 3", QByteArray(20, '\xaa'), QByteArray(50, '\xdd'),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {"RFC 4231 case 6", QByteArray(131, '\xaa'),
         "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    };
    for (const auto& v : vectors)
        EXPECT_EQ(EncryptionService::hmacSha256(v.key, v.data).toHex(), QByteArray(v.mac))
            << v.source;
}

// The expected value pins the label and the algorithm together. Changing either would give another
// key, and policies sealed before the change would no longer open.
TEST(EncryptionServiceTest, PolicyKeyIsHmacOfTheLabelUnderTheVaultKey) {
    EncryptionService service;
    const SecretKey vaultKey = countingKey();
    // HMAC-SHA256(key = 00 01 .. 1f, "quillbox/policy/v1"), computed with Python's hmac module.
    EXPECT_EQ(service.policyKey(vaultKey).bytes().toByteArray().toHex(),
              QByteArray("1e1204d2014d7a79fdf86a03502fa45f11238c9b2d68ff2df2517c1d97b0a876"));
}

// One known answer, with each part in hex. Plaintext and ciphertext are equally long, as GCM adds
// no padding, and both may be empty.
struct GcmVector {
    const char* source;
    const char* key;
    const char* nonce;
    const char* plain;
    const char* cipher;
    const char* tag;
};

// AES-256 cases without associated data from "The Galois/Counter Mode of Operation (GCM)",
// McGrew and Viega, as submitted to NIST (appendix B, test cases 13, 14 and 15).
const GcmVector kGcmVectors[] = {
    {"GCM test case 13", "0000000000000000000000000000000000000000000000000000000000000000",
     "000000000000000000000000", "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
    {"GCM test case 14", "0000000000000000000000000000000000000000000000000000000000000000",
     "000000000000000000000000", "00000000000000000000000000000000",
     "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
    {"GCM test case 15", "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308",
     "cafebabefacedbaddecaf888",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
     "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
     "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad",
     "b094dac5d93471bdec1a502270e3cc6c"},
};

// Only opening is compared with the vectors: `encryptWithKey` takes no nonce from its caller, so
// its output can't be fixed in advance. The blob is joined by hand here, which checks the order of
// the parts without relying on the sealing code.
TEST(EncryptionServiceTest, DecryptOpensNistGcmVectorsLaidOutAsNonceCiphertextTag) {
    EncryptionService service;
    for (const auto& v : kGcmVectors) {
        const QByteArray blob = hex(v.nonce) + hex(v.cipher) + hex(v.tag);
        EXPECT_EQ(service.decryptWithKey(blob, keyOf(v.key)).toHex(), QByteArray(v.plain))
            << v.source;
    }
}

// --- Tampering and malformed blobs ---------------------------------------------------------

TEST(EncryptionServiceTest, AnyFlippedByteFailsAuthenticationAndTheContextStaysUsable) {
    EncryptionService service;
    // This vector has 64 bytes of ciphertext, so the blob is 92 bytes long: nonce at 0 to 11,
    // ciphertext at 12 to 75, tag at 76 to 91. The positions below take the first and last byte of
    // nonce and tag and two bytes of the ciphertext.
    const GcmVector& v = kGcmVectors[2];
    const SecretKey key = keyOf(v.key);
    const QByteArray blob = hex(v.nonce) + hex(v.cipher) + hex(v.tag);
    const struct {
        const char* part;
        qsizetype index;
    } flips[] = {{"nonce", 0},
                 {"nonce", 11},
                 {"ciphertext", 12},
                 {"ciphertext", 40},
                 {"tag", blob.size() - 16},
                 {"tag", blob.size() - 1}};
    for (const auto& flip : flips) {
        QByteArray altered = blob;
        // Changes the lowest bit alone, the smallest possible alteration; the cast is there
        // because ^ works on int.
        altered[flip.index] = char(altered[flip.index] ^ 0x01);
        EXPECT_EQ(failureOf<AuthenticationError>([&] { service.decryptWithKey(altered, key); }),
                  kAuthFailed)
            << flip.part << " byte " << flip.index;
        // A failed check leaves the per-thread context fit for the next value.
        EXPECT_EQ(service.decryptWithKey(blob, key).toHex(), QByteArray(v.plain));
    }
}

TEST(EncryptionServiceTest, BlobsShorterThanNonceAndTagAreRejectedAsFormat) {
    EncryptionService service;
    const SecretKey key = countingKey();
    // 27 is one byte below the 12 + 16 that nonce and tag need. The length is judged before any
    // authentication, so the error is one of format and not of a wrong key.
    for (const qsizetype size : {0, 12, 27}) {
        EXPECT_EQ(
            failureOf<FormatError>([&] { service.decryptWithKey(QByteArray(size, '\x01'), key); }),
            QStringLiteral("Invalid encrypted data format"))
            << size;
    }
    // The empty plaintext makes the smallest blob: 28 bytes, and it opens.
    const QByteArray empty = service.encryptWithKey({}, key);
    EXPECT_EQ(empty.size(), 28);
    EXPECT_TRUE(service.decryptWithKey(empty, key).isEmpty());
}

TEST(EncryptionServiceTest, SameTextTwiceGivesDifferentBlobsThatBothOpen) {
    EncryptionService service;
    const SecretKey key = countingKey();
    const QByteArray plain = "correct horse battery staple";
    const QByteArray a = service.encryptWithKey(plain, key);
    const QByteArray b = service.encryptWithKey(plain, key);
    // The ciphertext is as long as the text, here 28 bytes, so the blob has 12 + 28 + 16 = 56.
    EXPECT_EQ(a.size(), 12 + plain.size() + 16);
    // Each call needs a new nonce. In GCM, two texts sealed with the same key and nonce share
    // their key stream, which reveals how they differ and undermines the tag as well.
    EXPECT_NE(a.left(12), b.left(12));
    EXPECT_NE(a, b);
    EXPECT_EQ(service.decryptWithKey(a, key), plain);
    EXPECT_EQ(service.decryptWithKey(b, key), plain);
}

TEST(EncryptionServiceTest, KeysAreNeverMixedUpBetweenValuesAndThreads) {
    EncryptionService service;
    const SecretKey a = countingKey(0);
    const SecretKey b = countingKey(100);
    const QByteArray underA = service.encryptWithKey("under a", a);
    const QByteArray underB = service.encryptWithKey("under b", b);
    // Alternating keys on one thread: each value opens with its own key and only with it.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(service.decryptWithKey(underA, a), QByteArray("under a"));
        // The thread has just worked with key a. If its context still held that key here, the
        // value would open instead of failing.
        EXPECT_EQ(failureOf<AuthenticationError>([&] { service.decryptWithKey(underA, b); }),
                  kAuthFailed);
        EXPECT_EQ(service.decryptWithKey(underB, b), QByteArray("under b"));
    }
    // A key with the same bytes made later (another serial) opens the same values.
    SecretKey again = countingKey(0);
    EXPECT_EQ(service.decryptWithKey(underA, again), QByteArray("under a"));
    // A moved key keeps working; a closed one is refused.
    SecretKey moved = std::move(again);
    // Looking at the source after the move is intended: a move leaves it closed, so the bytes have
    // one owner.
    EXPECT_FALSE(again.isOpen());
    EXPECT_EQ(service.decryptWithKey(underA, moved), QByteArray("under a"));
    moved.close();
    EXPECT_THROW(service.decryptWithKey(underA, moved), StateError);
    // Another thread has contexts of its own.
    auto future = QtConcurrent::run(
        [&] { return service.decryptWithKey(underB, b) + service.decryptWithKey(underA, a); });
    // The other thread uses the service and both keys by reference, so it must be done before they
    // go out of scope.
    future.waitForFinished();
    EXPECT_EQ(future.result(), QByteArray("under bunder a"));
}

// A worker thread that opened values keeps its cipher contexts while it lives (the pool's
// threads outlive a vault's lock): closing the key on another thread leaves no schedule of it
// there, and the key's own bytes are gone from memory.
TEST(EncryptionServiceTest, AClosedKeyLeavesNoScheduleInAnotherThreadsContexts) {
    EncryptionService service;
    // Random bytes make a chance match elsewhere in memory practically impossible. The pattern
    // object lives through both searches, so it must not hold the bytes in plain form, or the
    // second search would find the pattern itself.
    const MaskedText bytes = MaskedText::randomBytes(SecretKey::kSize);
    SecretKey key = SecretKey::fromBytes(bytes.plainBytes());
    const QByteArray sealed = service.encryptWithKey("a value", key);

    std::mutex lock;
    std::condition_variable wake;
    bool opened = false;
    bool done = false;
    // The worker uses the key and then sleeps without ending. If it ended, its contexts would go
    // with it, and the search after closing would say nothing about a thread that is still alive.
    std::thread worker([&] {
        const QByteArray plain = service.decryptWithKey(sealed, key);
        // Sealing as well as opening, so that whatever the thread keeps for either direction has
        // been loaded with the key.
        service.encryptWithKey(plain, key);
        std::unique_lock held(lock);
        opened = plain == "a value";
        wake.notify_all();
        // Waiting releases the lock, which lets the main thread go on, and the condition keeps a
        // spurious wake-up from ending the worker early.
        wake.wait(held, [&] { return done; });
    });
    {
        std::unique_lock held(lock);
        // The key may be closed only after the worker has finished with it; closing earlier would
        // make its calls fail.
        wake.wait(held, [&] { return opened; });
    }
    // Shows that the search can find the bytes at all; without this, finding nothing later would
    // prove little. The AES-256 key schedule begins with the key itself, so one pattern serves for
    // both. The checks while the worker runs are EXPECT, as leaving the test with an unjoined
    // thread would end the process.
    EXPECT_FALSE(findInMemory(bytes).utf8.isEmpty()); // the key and the worker's schedule
    key.close();
    const MemoryHits hits = findInMemory(bytes);
    EXPECT_TRUE(hits.utf8.isEmpty()) << hits.describe().toStdString();
    {
        // Set under the lock, so the change can't fall between the worker's look at the condition
        // and its going to sleep, where the wake-up would be lost.
        const std::lock_guard held(lock);
        done = true;
    }
    wake.notify_all();
    // The worker refers to locals of this test and has to end before they do.
    worker.join();
}

// --- Sealed policy -------------------------------------------------------------------------

TEST(EncryptionServiceTest, PolicyOpensOnlyWithItsVaultKeyAndOnlyAsPolicy) {
    // Policies and field values share prefix and layout, and only the key separates them. A policy
    // is sealed with a key derived from the vault key, so each kind fails authentication when it
    // is read as the other.
    EncryptionService service;
    const SecretKey vaultKey = countingKey(0);
    const SecretKey otherKey = countingKey(1);
    const QString document = QStringLiteral("{\"kind\":\"quillbox/policy/v1\",\"rev\":3}");
    const QString sealed = service.sealPolicy(document, vaultKey);
    ASSERT_TRUE(sealed.startsWith("QB_EV1:"));
    EXPECT_EQ(service.openPolicy(sealed, vaultKey), document);

    // Text without the prefix is an error here, whereas `decryptValue` hands such text back as it
    // is.
    EXPECT_EQ(failureOf<FormatError>([&] { service.openPolicy(document, vaultKey); }),
              QStringLiteral("Not an encrypted policy"));
    EXPECT_EQ(failureOf<AuthenticationError>([&] { service.openPolicy(sealed, otherKey); }),
              kAuthFailed);
    // The policy key is not the vault key: neither format opens as the other.
    EXPECT_FALSE(service.isReadable(sealed, vaultKey));
    const QString field = *service.encryptValue(QStringLiteral("secret"), vaultKey);
    EXPECT_EQ(failureOf<AuthenticationError>([&] { service.openPolicy(field, vaultKey); }),
              kAuthFailed);
    // With the derived key given directly, the policy reads like any field value.
    EXPECT_TRUE(service.isReadable(sealed, service.policyKey(vaultKey)));
}

// --- Field values --------------------------------------------------------------------------

TEST(EncryptionServiceTest, FieldValuesFollowThePrefixRules) {
    EncryptionService service;
    const SecretKey key = countingKey();
    const SecretKey other = countingKey(7);

    // Nothing to seal: none and empty text stay as they are.
    EXPECT_EQ(service.encryptValue(std::nullopt, key), std::nullopt);
    // Empty text gets no prefix, so a stored empty value is not proof of a failed sealing.
    EXPECT_EQ(service.encryptValue(QString(""), key), QString(""));

    // A sealed value is the prefix and the base64 of nonce | ciphertext | tag of the UTF-8.
    const QString plain = QStringLiteral("pässword 🔑");
    const QString sealed = *service.encryptValue(plain, key);
    ASSERT_TRUE(sealed.startsWith("QB_EV1:"));
    // Skips the seven characters of the prefix.
    const QByteArray blob = QByteArray::fromBase64(sealed.mid(7).toLatin1());
    // The size counts UTF-8 bytes, not characters: ä takes two and the key symbol four.
    EXPECT_EQ(blob.size(), 12 + plain.toUtf8().size() + 16);
    EXPECT_EQ(blob.toBase64(), sealed.mid(7).toLatin1()); // standard, padded
    EXPECT_EQ(service.decryptWithKey(blob, key), plain.toUtf8());
    EXPECT_EQ(service.decryptValue(sealed, key), plain);
    EXPECT_TRUE(service.isReadable(sealed, key));

    // Values without the exact prefix pass through the reader untouched.
    for (const QString& legacy : {QStringLiteral("hunter2"), QStringLiteral("qb_ev1:abc"),
                                  QStringLiteral("QB_EV1"), QString("")})
        EXPECT_EQ(service.decryptValue(legacy, key), legacy) << legacy.toStdString();
    EXPECT_EQ(service.decryptValue(std::nullopt, key), std::nullopt);

    // Failures to open pass to the caller; `isReadable` answers false instead.
    EXPECT_EQ(failureOf<AuthenticationError>([&] { service.decryptValue(sealed, other); }),
              kAuthFailed);
    // Each value fails for another reason: no prefix, characters outside base64, only 3 bytes
    // where 28 are needed, and a proper form whose end, part of the tag, was replaced. The first
    // shows that `isReadable` is stricter than `decryptValue`, which returns "hunter2" without
    // complaint.
    for (const QString& unreadable :
         {QStringLiteral("hunter2"), QStringLiteral("QB_EV1:not base64!"),
          QStringLiteral("QB_EV1:AAAA"), sealed.left(sealed.size() - 4) + "AAA="})
        EXPECT_FALSE(service.isReadable(unreadable, key)) << unreadable.toStdString();
    EXPECT_FALSE(service.isReadable(sealed, other));
    EXPECT_EQ(failureOf<FormatError>([&] { service.decryptValue("QB_EV1:AAAA", key); }),
              QStringLiteral("Invalid encrypted data format"));
}

TEST(EncryptionServiceTest, SealedValueBase64IsReadStrictly) {
    EncryptionService service;
    const SecretKey key = countingKey();
    // Plaintexts of every length modulo 3, so the base64 ends with "", "=" and "==".
    for (const QString& plain :
         {QStringLiteral("a"), QStringLiteral("ab"), QStringLiteral("abc")}) {
        // With 28 bytes of nonce and tag the blobs have 29, 30 and 31 bytes, so their base64 ends
        // with "=", nothing and "==" in that order.
        const QString sealed = *service.encryptValue(plain, key);
        QString unpadded = sealed;
        while (unpadded.endsWith(u'='))
            unpadded.chop(1);
        // Missing padding is the one departure from the standard form accepted here.
        EXPECT_EQ(service.decryptValue(unpadded, key), plain) << unpadded.toStdString();
        const QString body = sealed.mid(7);
        // In turn: an inserted space, a non-ASCII letter, padding in the middle, a character of
        // the URL alphabet, one character too many, and three padding signs, which no length calls
        // for. Qt's base64 decoder skips invalid characters by default, so a plain call to it
        // would let some of these through.
        for (const QString& bad : {"QB_EV1:" + body.left(8) + u' ' + body.mid(8),
                                   "QB_EV1:" + body.left(8) + u'\u00e9' + body.mid(9),
                                   "QB_EV1:" + body.left(8) + u'=' + body.mid(9),
                                   "QB_EV1:" + body.left(8) + u'-' + body.mid(9),
                                   "QB_EV1:" + body + "A", "QB_EV1:" + unpadded + "==="})
            EXPECT_EQ(failureOf<FormatError>([&] { service.decryptValue(bad, key); }),
                      QStringLiteral("Invalid encrypted data format"))
                << bad.toStdString();
    }
}

TEST(EncryptionServiceTest, JsonIsSealedAsCompactText) {
    EncryptionService service;
    const SecretKey key = countingKey();
    EXPECT_EQ(service.encryptJson(std::nullopt, key), std::nullopt);
    // The ordered type keeps the keys as they were inserted. The default JSON type of the library
    // sorts them, which would put "answer" first and change the sealed text.
    const nlohmann::ordered_json value = {{"question", "Pet?"}, {"answer", "Rex"}};
    const auto sealed = service.encryptJson(value, key);
    ASSERT_TRUE(sealed.has_value());
    EXPECT_EQ(service.decryptValue(sealed, key),
              QStringLiteral("{\"question\":\"Pet?\",\"answer\":\"Rex\"}"));
    // An empty list is a value too, and is sealed.
    EXPECT_EQ(service.decryptValue(service.encryptJson(nlohmann::ordered_json::array(), key), key),
              QStringLiteral("[]"));
}

// --- Keys and derivation -------------------------------------------------------------------

TEST(SecretKeyTest, MovesWipeTheSourceAndOnlyWholeKeysAreAccepted) {
    // Closing a key can only clear the bytes it owns, so a copy would outlive it. The ban is
    // checked when the test is compiled.
    static_assert(!std::is_copy_constructible_v<SecretKey>);
    static_assert(!std::is_copy_assignable_v<SecretKey>);
    SecretKey key = countingKey();
    const QString base64 = key.toBase64();
    SecretKey moved = std::move(key);
    EXPECT_FALSE(key.isOpen());
    EXPECT_TRUE(moved.isOpen());
    // The key read from base64 is a separate object, so `sameAs` has to compare the bytes and not
    // the identity.
    EXPECT_TRUE(SecretKey::fromBase64(base64).sameAs(moved));
    EXPECT_FALSE(countingKey(1).sameAs(moved));
    moved.close();
    EXPECT_FALSE(moved.isOpen());
    // A closed key throws when its bytes are asked for, so no caller can go on with cleared ones
    // unnoticed.
    EXPECT_THROW(moved.data(), StateError);
    // "AAAA" is valid base64 but gives only 3 of the 32 bytes. The base64 of a whole key ends with
    // "=", so the last value has text after the padding.
    for (const QString& bad :
         {QStringLiteral("AAAA"), QStringLiteral("not base64 at all"), QString(base64 + "AAAA")})
        EXPECT_THROW(SecretKey::fromBase64(bad), FormatError) << bad.toStdString();
}

TEST(EncryptionServiceTest, DerivationLeavesTheCallingThreadFree) {
    EncryptionService service;
    int ticks = 0;
    QTimer timer;
    // An interval of 0 fires on each turn of the event loop, so the ticks show whether the loop
    // ran at all during the derivations.
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    // Started together, awaited together: the event loop keeps turning meanwhile.
    auto both = [](EncryptionService s) -> QCoro::Task<bool> {
        // Both tasks exist before the first is awaited, so the second need not wait for the first
        // to finish. The service comes in by value and is therefore kept in the coroutine across
        // its suspensions.
        auto verifier = s.loginHash(QStringLiteral("password"), "salt-a");
        auto vaultKey = s.deriveKey(QStringLiteral("password"), "salt-b");
        const QString hash = co_await std::move(verifier);
        const SecretKey key = co_await std::move(vaultKey);
        // The password is the same for both, so the results differ through their salts alone.
        co_return !hash.isEmpty() && key.isOpen() && key.toBase64() != hash;
    };
    EXPECT_TRUE(runTask(both(service)).get());
    // Had the derivations blocked this thread until they were done, the timer would have had no
    // turn in between.
    EXPECT_GT(ticks, 0);
}
