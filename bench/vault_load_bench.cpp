// Loading a 10,000-entry vault and polling it for changes: raw Connector/C and OpenSSL floors
// next to the same work done through MySQLService, with the ratios printed at the end.
//
// Needs the private MariaDB of the tests:
//   scripts/mariadb.sh start /tmp/qb-bench --plain-only
//   QUILLBOX_TEST_MARIADB=/tmp/qb-bench build/bench/vault_load_bench
//   scripts/mariadb.sh stop /tmp/qb-bench
// The bench works in a fresh database of its own and drops it at the end.
#include "services/account_row.h"
#include "services/mysql_service.h"
#include "support/fake_server_config_store.h"
#include "support/run_task.h"
#include "support/test_database.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QUuid>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <map>
#include <mysql.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <string>
#include <vector>

using namespace quillbox;
using namespace quillbox::test;

namespace {

constexpr int kEntries = 10000;
const QString kPassword = QStringLiteral("correct horse battery staple");
const char* kChangeMarkSql =
    "SELECT COUNT(*), MAX(updatedAt), BIT_XOR(CRC32(CONCAT_WS('|', id, name, "
    "COALESCE(username, ''), COALESCE(email, ''), COALESCE(issuer, ''), COALESCE(website, ''), "
    "COALESCE(category, ''), isFavorite, updatedAt))) FROM accounts WHERE user_id = ?";

// ---- seeding ---------------------------------------------------------------------------

QString letters(QRandomGenerator& rng, int n, char16_t first = u'a', int range = 26) {
    QString s(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        s[i] = QChar(char16_t(first + rng.bounded(range)));
    return s;
}

QString sentence(QRandomGenerator& rng, int length) {
    QString s;
    while (s.size() < length)
        s += letters(rng, 2 + int(rng.bounded(8))) + u' ';
    return s.left(length);
}

// An entry of the size real vaults hold: about 1.1 KB once stored, with a long note, and
// two-factor keys, security questions, backup codes and metadata on a share of the entries.
Account realistic(int i, QRandomGenerator& rng) {
    static const QStringList folders{"Work", "Home", "Banking", "Shopping", "Social", "Travel"};
    AccountFields f;
    f.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    f.name = QStringLiteral("Site %1 %2").arg(i).arg(letters(rng, 8));
    f.username = letters(rng, 10);
    f.email = letters(rng, 9) + QStringLiteral("@example.org");
    f.password = letters(rng, 20, u'!', 90);
    f.website = QStringLiteral("https://www.%1.com/login").arg(letters(rng, 10));
    f.notes = sentence(rng, 520);
    if (i % 3 == 0)
        f.totpSecret = letters(rng, 32, u'A', 26);
    if (i % 4 != 3)
        f.category = folders[i % folders.size()];
    if (i % 4 == 0)
        f.securityQuestions = {{sentence(rng, 30), letters(rng, 12)},
                               {sentence(rng, 30), letters(rng, 12)}};
    if (i % 5 == 0) {
        RecoveryCodes codes;
        codes.site = *f.website;
        for (int c = 0; c < 8; ++c)
            codes.codes.append(RecoveryCode{.code = letters(rng, 4) + u' ' + letters(rng, 4)});
        f.recoveryCodes = codes;
    }
    if (i % 7 == 0)
        f.meta = ItemMeta{.kind = ItemKind::apiKey, .expires = QStringLiteral("2030-01-01")};
    f.isFavorite = i % 11 == 0;
    f.createdAt = QDateTime::currentDateTimeUtc().addSecs(-i * 60);
    f.updatedAt = f.createdAt;
    return Account(std::move(f));
}

// Inserts the entries with the statement and the values a save uses, in one bulk batch.
void seed(MySQLService& service) {
    QRandomGenerator rng(20250301);
    QList<QList<QVariant>> rows;
    rows.reserve(kEntries);
    for (int i = 0; i < kEntries; ++i)
        rows.append(accountRow::values(realistic(i, rng), *service.userId(), service.encryption(),
                                       service.vaultKey()));
    runTask(service.connection().executeBatch(accountRow::saveStatement(), rows)).get();
}

// ---- the raw floors --------------------------------------------------------------------

struct Raw {
    MYSQL* mysql = nullptr;
    MYSQL_STMT* load = nullptr;
    MYSQL_STMT* mark = nullptr;
    long long userId = 0;
    unsigned char key[32] = {};
    EVP_CIPHER* cipher = nullptr;
    EVP_CIPHER_CTX* ctx = nullptr;
};
Raw g_raw;

MYSQL_STMT* prepare(const char* sql) {
    MYSQL_STMT* stmt = mysql_stmt_init(g_raw.mysql);
    if (!stmt || mysql_stmt_prepare(stmt, sql, (unsigned long)strlen(sql)) != 0) {
        std::fprintf(stderr, "prepare failed: %s\n", mysql_error(g_raw.mysql));
        std::exit(2);
    }
    const my_bool yes = 1;
    mysql_stmt_attr_set(stmt, STMT_ATTR_UPDATE_MAX_LENGTH, &yes);
    return stmt;
}

void openRaw(const TestDatabase& database, const MySQLService& service) {
    const TestServer& s = TestServer::get();
    g_raw.mysql = mysql_init(nullptr);
    if (!mysql_real_connect(g_raw.mysql, s.host.toUtf8().constData(), s.user.toUtf8().constData(),
                            s.password.toUtf8().constData(), database.name().toUtf8().constData(),
                            unsigned(s.plainPort), nullptr, 0)) {
        std::fprintf(stderr, "raw connect failed: %s\n", mysql_error(g_raw.mysql));
        std::exit(2);
    }
    mysql_set_character_set(g_raw.mysql, "utf8mb4");
    g_raw.load = prepare("SELECT * FROM accounts WHERE user_id = ?");
    g_raw.mark = prepare(kChangeMarkSql);
    g_raw.userId = *service.userId();
    std::memcpy(g_raw.key, service.vaultKey().data(), 32);
    g_raw.cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    g_raw.ctx = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex(g_raw.ctx, g_raw.cipher, nullptr, g_raw.key, nullptr);
}

void closeRaw() {
    mysql_stmt_close(g_raw.load);
    mysql_stmt_close(g_raw.mark);
    mysql_close(g_raw.mysql);
    EVP_CIPHER_CTX_free(g_raw.ctx);
    EVP_CIPHER_free(g_raw.cipher);
    OPENSSL_cleanse(g_raw.key, sizeof g_raw.key);
}

// Executes a prepared statement with the user id bound and every column fetched as bytes;
// `onRow` sees each row's buffers and lengths.
template <typename OnRow> long long fetchAll(MYSQL_STMT* stmt, OnRow onRow) {
    MYSQL_BIND param{};
    param.buffer_type = MYSQL_TYPE_LONGLONG;
    param.buffer = &g_raw.userId;
    if (mysql_stmt_bind_param(stmt, &param) != 0 || mysql_stmt_execute(stmt) != 0 ||
        mysql_stmt_store_result(stmt) != 0) {
        std::fprintf(stderr, "raw statement failed: %s\n", mysql_stmt_error(stmt));
        std::exit(2);
    }
    MYSQL_RES* meta = mysql_stmt_result_metadata(stmt);
    const unsigned n = mysql_num_fields(meta);
    MYSQL_FIELD* fields = mysql_fetch_fields(meta);
    std::vector<std::vector<char>> buffers(n);
    std::vector<MYSQL_BIND> binds(n);
    std::vector<unsigned long> lengths(n);
    std::vector<my_bool> nulls(n);
    std::vector<std::string> names(n);
    for (unsigned i = 0; i < n; ++i) {
        names[i] = fields[i].name;
        buffers[i].resize(std::max<unsigned long>(fields[i].max_length, 64) + 1);
        binds[i] = MYSQL_BIND{};
        binds[i].buffer_type = MYSQL_TYPE_STRING;
        binds[i].buffer = buffers[i].data();
        binds[i].buffer_length = (unsigned long)buffers[i].size();
        binds[i].length = &lengths[i];
        binds[i].is_null = &nulls[i];
    }
    mysql_free_result(meta);
    mysql_stmt_bind_result(stmt, binds.data());
    long long rows = 0;
    while (mysql_stmt_fetch(stmt) == 0) {
        onRow(names, buffers, lengths, nulls);
        ++rows;
    }
    mysql_stmt_free_result(stmt);
    return rows;
}

// Base64 decode and AES-256-GCM open of one "QB_EV1:" value, the key schedule reused.
bool rawDecrypt(const char* value, unsigned long length, std::vector<unsigned char>& blob,
                std::vector<unsigned char>& plain) {
    if (length < 7 || std::memcmp(value, "QB_EV1:", 7) != 0)
        return true; // not sealed: passed on as it is
    const char* b64 = value + 7;
    const int b64Length = int(length - 7);
    blob.resize(size_t(b64Length) / 4 * 3 + 3);
    const int decoded =
        EVP_DecodeBlock(blob.data(), reinterpret_cast<const unsigned char*>(b64), b64Length);
    const int padding = (b64[b64Length - 1] == '=') + (b64[b64Length - 2] == '=');
    const int n = decoded - padding - 28;
    if (n < 0)
        return false;
    plain.resize(size_t(n) + 16);
    int written = 0;
    int tail = 0;
    return EVP_DecryptInit_ex(g_raw.ctx, nullptr, nullptr, nullptr, blob.data()) == 1 &&
           EVP_DecryptUpdate(g_raw.ctx, plain.data(), &written, blob.data() + 12, n) == 1 &&
           EVP_CIPHER_CTX_ctrl(g_raw.ctx, EVP_CTRL_GCM_SET_TAG, 16, blob.data() + 12 + n) == 1 &&
           EVP_DecryptFinal_ex(g_raw.ctx, plain.data() + written, &tail) == 1;
}

void BM_LoadRaw(benchmark::State& state) {
    std::vector<unsigned char> blob, plain;
    for (auto _ : state) {
        std::vector<int> secret; // the positions of the sealed columns, found once per result
        long long failures = 0;
        const long long rows = fetchAll(g_raw.load, [&](const std::vector<std::string>& names,
                                                        std::vector<std::vector<char>>& buffers,
                                                        const std::vector<unsigned long>& lengths,
                                                        const std::vector<my_bool>& nulls) {
            if (secret.empty()) {
                for (size_t i = 0; i < names.size(); ++i) {
                    for (const char* name : {"password", "totpSecret", "notes", "securityQuestions",
                                             "recoveryCodes", "doorCode"})
                        if (names[i] == name)
                            secret.push_back(int(i));
                }
            }
            for (int i : secret) {
                if (!nulls[i] && !rawDecrypt(buffers[i].data(), lengths[i], blob, plain))
                    ++failures;
            }
        });
        if (rows != kEntries || failures != 0)
            state.SkipWithError("raw load read the wrong rows");
        benchmark::DoNotOptimize(plain.data());
    }
}

void BM_ChangeMarkRaw(benchmark::State& state) {
    for (auto _ : state) {
        const long long rows = fetchAll(g_raw.mark, [](auto&, auto& buffers, auto&, auto&) {
            benchmark::DoNotOptimize(buffers[0].data());
        });
        if (rows != 1)
            state.SkipWithError("raw change mark read no row");
    }
}

// ---- through Quillbox ------------------------------------------------------------------

MySQLService* g_service = nullptr;

void BM_LoadService(benchmark::State& state) {
    for (auto _ : state) {
        const QList<Account> accounts = runTask(g_service->getAllAccounts()).get();
        if (accounts.size() != kEntries)
            state.SkipWithError("getAllAccounts read the wrong entries");
        benchmark::DoNotOptimize(accounts.constData());
    }
}

void BM_ChangeMarkService(benchmark::State& state) {
    for (auto _ : state) {
        const MySQLService::ChangeMark mark = runTask(g_service->getChangeMark()).get();
        if (mark.count != kEntries)
            state.SkipWithError("getChangeMark counted the wrong entries");
        benchmark::DoNotOptimize(mark.mark.constData());
    }
}

BENCHMARK(BM_LoadRaw)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_LoadService)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ChangeMarkRaw)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_ChangeMarkService)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// Keeps each benchmark's wall time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}
    std::map<std::string, double> nanos;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const std::string name = run.benchmark_name();
            nanos[name.substr(0, name.find('/'))] =
                run.real_accumulated_time /
                double(std::max<benchmark::IterationCount>(1, run.iterations)) * 1e9;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void ratio(const char* what, const std::string& a, const std::string& b, const char* target) {
        if (!nanos.count(a) || !nanos.count(b) || nanos[b] == 0)
            return;
        std::printf("  %-58s %6.2f x   (target %s)\n", what, nanos[a] / nanos[b], target);
    }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (!TestServer::get().available) {
        std::fprintf(stderr, "No test MariaDB: set QUILLBOX_TEST_MARIADB to the folder that "
                             "scripts/mariadb.sh started (see the top of this file).\n");
        return 1;
    }
    const TestServer& server = TestServer::get();
    TestDatabase database;
    ServerSettings settings(std::make_unique<MemoryServerConfigStore>(ServerConfig(
        {server.host}, server.plainPort, database.name(), server.user, server.password, false)));
    runTask(settings.load()).get();
    MySQLService service(settings);
    runTask(service.connect(15000)).get();
    runTask(service.ensureSchema()).get();
    runTask(service.createUser(kPassword)).get();
    if (!runTask(service.unlock(kPassword)).get()) {
        std::fprintf(stderr, "The new vault did not open.\n");
        return 1;
    }
    std::printf("Seeding %d entries...\n", kEntries);
    seed(service);
    const db::Result size = runTask(service.connection().execute(QStringLiteral(
                                        "SELECT AVG(LENGTH(CONCAT_WS('', id, name, username, "
                                        "email, password, totpSecret, issuer, website, notes, "
                                        "category, icon, securityQuestions, recoveryCodes, "
                                        "doorCode, itemMeta)) + 40) FROM accounts")))
                                .get();
    std::printf("Average stored entry: %.0f bytes\n\n", size.value(0, 0).toDouble());
    g_service = &service;
    openRaw(database, service);

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRatios\n");
    reporter.ratio("load 10,000 entries, getAllAccounts / raw SELECT * + decrypt", "BM_LoadService",
                   "BM_LoadRaw", "<= 2");
    reporter.ratio("change poll, getChangeMark / raw aggregate", "BM_ChangeMarkService",
                   "BM_ChangeMarkRaw", "<= 2");

    closeRaw();
    runTask(service.close()).get();
    benchmark::Shutdown();
    return 0;
}
