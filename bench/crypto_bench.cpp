// Key derivation and field-value decryption: raw OpenSSL floors next to the same work done
// through EncryptionService, with the ratios printed at the end.
#include "ratio_reporter.h"
#include "services/encryption_service.h"
#include "services/mysql_service.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QFile>
#include <QProcessEnvironment>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <openssl/evp.h>
#include <string>
#include <thread>

using namespace quillbox;

namespace {

// Times password-based key derivation, the opening of one sealed field value and a whole vault
// unlock, pairing the service calls with hand-written OpenSSL loops. The derivations share one
// password and salt, and the decryptions share one sealed value, so both sides of a ratio do
// comparable work. The BENCHMARK lines register the functions before main runs; main then runs
// them through a RatioReporter, which keeps the time per iteration under the function's name. The
// ratios are looked up by those names, so they can only be printed after the run. The unlock
// benchmark also needs a MariaDB server and is skipped without one.
const QByteArray kPassword = "correct horse battery staple";
const QByteArray kSalt = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");

// Writes 32 bytes, so `out` must have room for a whole AES-256 key. The iteration count comes from
// EncryptionService, which keeps the floor in step when that constant changes.
void rawPbkdf2(unsigned char* out) {
    PKCS5_PBKDF2_HMAC(kPassword.constData(), int(kPassword.size()),
                      reinterpret_cast<const unsigned char*>(kSalt.constData()), int(kSalt.size()),
                      EncryptionService::kIterations, EVP_sha256(), 32, out);
}

void BM_Pbkdf2Raw(benchmark::State& state) {
    unsigned char out[32];
    for (auto _ : state) {
        rawPbkdf2(out);
        benchmark::DoNotOptimize(out);
    }
}

// The floor for two derivations at once: one on a new thread, one on the calling thread. Starting
// and joining the thread is part of the measured time.
void BM_Pbkdf2RawTwoThreads(benchmark::State& state) {
    unsigned char a[32], b[32];
    for (auto _ : state) {
        // Each thread writes its own buffer and only reads the shared password and salt, so no
        // lock is needed; `b` may be read only after the join.
        std::thread other([&] { rawPbkdf2(b); });
        rawPbkdf2(a);
        other.join();
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
    }
}

void BM_DeriveKeyService(benchmark::State& state) {
    EncryptionService service;
    for (auto _ : state) {
        SecretKey key = QCoro::waitFor(service.deriveKey(QString::fromUtf8(kPassword), kSalt));
        benchmark::DoNotOptimize(key.data());
    }
}

// What unlock does: the login verifier and the vault key started together, both awaited.
QCoro::Task<int> twoTogether(EncryptionService service) {
    // Both tasks are created before the first co_await, and QCoro tasks start running when called.
    // Awaiting the first before creating the second would run them one after the other and measure
    // a sum.
    auto verifier = service.loginHash(QString::fromUtf8(kPassword), kSalt);
    auto vaultKey = service.deriveKey(QString::fromUtf8(kPassword), kSalt + "v");
    const QString hash = co_await std::move(verifier);
    const SecretKey key = co_await std::move(vaultKey);
    // Uses both results, so the returned number depends on each derivation.
    co_return int(hash.size()) + int(key.isOpen());
}

void BM_TwoDerivationsTogetherService(benchmark::State& state) {
    EncryptionService service;
    for (auto _ : state)
        benchmark::DoNotOptimize(QCoro::waitFor(twoTogether(service)));
}

// A 200-byte field value sealed under one key.
struct Sealed {
    SecretKey key = SecretKey::fromBytes(QByteArray(32, '\x42'));
    QString value;
    std::string base64; // the part after the prefix, as raw code reads it
    // `key` is declared first and so is ready when this body seals the value with it. The prefix
    // is cut off here, once, to keep that step out of the raw loops.
    Sealed() {
        EncryptionService service;
        value = *service.encryptValue(QString(200, QChar(u'x')), key);
        base64 = value.mid(EncryptionService::kValuePrefix.size()).toStdString();
    }
};

// Built on the first call and then shared; the benchmarks call it before their loops, so sealing
// is never timed.
const Sealed& sealed() {
    static const Sealed s;
    return s;
}

// Raw floor: base64 decode, then AES-256-GCM open with the given context.
bool rawOpen(EVP_CIPHER_CTX* ctx, const EVP_CIPHER* cipher, const std::string& base64,
             const unsigned char* key, unsigned char* blob, unsigned char* plain) {
    // EVP_DecodeBlock counts '=' padding as decoded zero bytes, so the padding has to be
    // subtracted to find where the tag ends.
    const int decoded = EVP_DecodeBlock(blob, reinterpret_cast<const unsigned char*>(base64.data()),
                                        int(base64.size()));
    const int padding =
        base64.size() >= 2 ? (base64.end()[-1] == '=') + (base64.end()[-2] == '=') : 0;
    const int size = decoded - padding;
    // The blob is a 12-byte nonce, the ciphertext and a 16-byte tag, hence 28. The 200-byte value
    // makes 228 bytes and 304 base64 characters without padding, so n is 200. With 199 bytes there
    // would be one '=': 228 decoded, less 1, less 28, gives 199.
    const int n = size - 28;
    int len = 0;
    // A null `cipher` keeps the one already set in the context, while the key and nonce are set on
    // each call. The tag must be in place before the final step, which is where it is checked.
    bool ok = EVP_DecryptInit_ex(ctx, cipher, nullptr, key, blob) == 1 &&
              EVP_DecryptUpdate(ctx, plain, &len, blob + 12, n) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, blob + 12 + n) == 1 &&
              EVP_DecryptFinal_ex(ctx, plain + len, &len) == 1;
    return ok;
}

void BM_DecryptValueRawNewContext(benchmark::State& state) {
    const Sealed& s = sealed();
    unsigned char blob[512], plain[512];
    for (auto _ : state) {
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        const bool ok = rawOpen(ctx, EVP_aes_256_gcm(), s.base64, s.key.data(), blob, plain);
        EVP_CIPHER_CTX_free(ctx);
        if (!ok)
            state.SkipWithError("raw decrypt failed");
        benchmark::DoNotOptimize(plain);
    }
}

void BM_DecryptValueRawReusedContext(benchmark::State& state) {
    const Sealed& s = sealed();
    unsigned char blob[512], plain[512];
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // Sets the cipher alone. The loop then passes a null cipher and saves the lookup, but still
    // sets the key each time.
    EVP_DecryptInit_ex(ctx, cipher, nullptr, nullptr, nullptr);
    for (auto _ : state) {
        if (!rawOpen(ctx, nullptr, s.base64, s.key.data(), blob, plain))
            state.SkipWithError("raw decrypt failed");
        benchmark::DoNotOptimize(plain);
    }
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
}

void BM_DecryptValueService(benchmark::State& state) {
    const Sealed& s = sealed();
    EncryptionService service;
    // Wrapped once outside the loop, so building the optional is not timed.
    const std::optional<QString> value = s.value;
    for (auto _ : state) {
        auto plain = service.decryptValue(value, s.key);
        benchmark::DoNotOptimize(plain);
    }
}

// ---- unlock of an empty vault on the private MariaDB --------------------------------------

// Where the private MariaDB listens: $QUILLBOX_TEST_MARIADB/mariadb.env (scripts/mariadb.sh).
std::optional<ServerConfig> benchServer(const QString& database) {
    const QString dir = qEnvironmentVariable("QUILLBOX_TEST_MARIADB");
    QFile file(dir + QStringLiteral("/mariadb.env"));
    if (dir.isEmpty() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QHash<QByteArray, QString> env;
    // Splits at the first '=' only, so `QB_DB_PASSWORD=a=b` gives `a=b`. Lines without '=' or with
    // nothing before it are skipped; a missing port becomes 0.
    for (const QByteArray& line : file.readAll().split('\n'))
        if (const int eq = line.indexOf('='); eq > 0)
            env.insert(line.left(eq), QString::fromUtf8(line.mid(eq + 1)).trimmed());
    return ServerConfig({env.value("QB_DB_HOST")}, env.value("QB_DB_PLAIN_PORT").toInt(), database,
                        env.value("QB_DB_USER"), env.value("QB_DB_PASSWORD"), false);
}

// Holds the server configuration in memory, so the benchmark's settings neither read nor change a
// stored one.
class MemoryStore : public ServerConfigStore {
public:
    explicit MemoryStore(ServerConfig config) : m_config(std::move(config)) {}
    QCoro::Task<std::optional<ServerConfig>> load() override {
        co_return std::optional<ServerConfig>(m_config);
    }
    QCoro::Task<> save(ServerConfig config) override {
        m_config = std::move(config);
        co_return;
    }

private:
    ServerConfig m_config;
};

// The order matters: the database must exist before the service connects to it, and the schema
// before the user is created. Dropping first clears what an earlier call left behind. `service` is
// a plain pointer and must outlive the task.
QCoro::Task<bool> prepareVault(MySQLService* service, std::shared_ptr<db::Connection> admin,
                               QString database) {
    co_await admin->execute(QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(database));
    co_await admin->execute(QStringLiteral("CREATE DATABASE `%1`").arg(database));
    co_await service->connect(15000);
    co_await service->ensureSchema();
    co_return co_await service->createUser(QString::fromUtf8(kPassword));
}

// The library may call this function several times while it settles on an iteration count, so the
// vault is rebuilt on each call, outside the timed loop.
void BM_UnlockEmptyVault(benchmark::State& state) {
    const QString database = QStringLiteral("qb_bench_unlock");
    const std::optional<ServerConfig> config = benchServer(database);
    if (!config) {
        state.SkipWithError("no private MariaDB (set QUILLBOX_TEST_MARIADB)");
        return;
    }
    db::ConnectOptions options;
    options.host = config->hosts().first();
    options.port = config->port();
    options.user = config->user();
    options.password = config->password();
    auto admin = db::Connection::start(options);
    ServerSettings settings(std::make_unique<MemoryStore>(*config));
    QCoro::waitFor(settings.load());
    MySQLService service(settings);
    if (!QCoro::waitFor(prepareVault(&service, admin, database))) {
        state.SkipWithError("cannot create the vault");
        return;
    }
    for (auto _ : state) {
        std::optional<SecretKey> key = QCoro::waitFor(service.unlock(QString::fromUtf8(kPassword)));
        if (!key)
            state.SkipWithError("unlock failed");
    }
    // The service lets go of the database before it is dropped through the admin connection, which
    // therefore closes last.
    QCoro::waitFor(service.close());
    QCoro::waitFor(admin->execute(QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(database)));
    admin->close();
}

// UseRealTime puts "/real_time" in the benchmark's name, which makes RatioReporter take wall time.
// CPU time of the calling thread would miss work done on other threads.
BENCHMARK(BM_Pbkdf2Raw)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_Pbkdf2RawTwoThreads)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_DeriveKeyService)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_TwoDerivationsTogetherService)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->UseRealTime();
BENCHMARK(BM_UnlockEmptyVault)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
// No UseRealTime here, so these three are compared by CPU time.
BENCHMARK(BM_DecryptValueRawNewContext)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecryptValueRawReusedContext)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecryptValueService)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // The application object comes first because QCoro::waitFor runs a Qt event loop.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRatios\n");
    // The names must match the benchmark functions exactly. A pair with a name that did not run,
    // for instance because of a filter, prints nothing. The last argument is only printed: 130 ms
    // over 100 ms shows 1.30 x beside its target, and the exit code stays 0 either way.
    reporter.ratio("one derivation, service / raw PBKDF2", "BM_DeriveKeyService", "BM_Pbkdf2Raw",
                   "about 1");
    reporter.ratio("two derivations together, service / one raw PBKDF2",
                   "BM_TwoDerivationsTogetherService", "BM_Pbkdf2Raw", "<= 1.5");
    reporter.ratio("two derivations together, service / two raw on two threads",
                   "BM_TwoDerivationsTogetherService", "BM_Pbkdf2RawTwoThreads", "about 1");
    reporter.ratio("two raw PBKDF2 on two threads / one raw PBKDF2", "BM_Pbkdf2RawTwoThreads",
                   "BM_Pbkdf2Raw", "floor");
    reporter.ratio("unlock of an empty vault / one raw PBKDF2", "BM_UnlockEmptyVault",
                   "BM_Pbkdf2Raw", "<= 1.5 on an idle machine");
    reporter.ratio("field value decrypt, service / raw with a new context",
                   "BM_DecryptValueService", "BM_DecryptValueRawNewContext", "< 1");
    reporter.ratio("field value decrypt, service / raw with a reused context",
                   "BM_DecryptValueService", "BM_DecryptValueRawReusedContext", "<= 2");
    benchmark::Shutdown();
    return 0;
}
