// What the database benches share: a vault of their own on the private test MariaDB, the raw
// Connector/C and OpenSSL side of each floor, and the reporter that prints the ratios.
//
// Every bench that includes this needs the private MariaDB of the tests:
//   scripts/mariadb.sh start /tmp/qb-bench --plain-only
//   QUILLBOX_TEST_MARIADB=/tmp/qb-bench build/bench/<bench>
//   scripts/mariadb.sh stop /tmp/qb-bench
#pragma once

#include "services/mysql_service.h"
#include "support/fake_server_config_store.h"
#include "support/run_task.h"
#include "support/test_database.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mysql.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <string>
#include <string_view>
#include <vector>

namespace quillbox::bench {

inline const QString kBenchPassword = QStringLiteral("correct horse battery staple");

// False, with a hint on stderr, when no test MariaDB is named.
inline bool serverAvailable() {
    if (test::TestServer::get().available)
        return true;
    std::fprintf(stderr, "No test MariaDB: set QUILLBOX_TEST_MARIADB to the folder that "
                         "scripts/mariadb.sh started (see the top of bench/database_bench.h).\n");
    return false;
}

// A fresh database of its own with the schema and a new vault user, the service connected
// and unlocked. The database is dropped when the object dies; call `close()` before.
class BenchVault {
public:
    BenchVault() {
        const test::TestServer& server = test::TestServer::get();
        m_settings =
            std::make_unique<ServerSettings>(std::make_unique<test::MemoryServerConfigStore>(
                ServerConfig({server.host}, server.plainPort, m_database.name(), server.user,
                             server.password, false)));
        test::runTask(m_settings->load()).get();
        m_service = std::make_unique<MySQLService>(*m_settings);
        test::runTask(m_service->connect(15000)).get();
        test::runTask(m_service->ensureSchema()).get();
        test::runTask(m_service->createUser(kBenchPassword)).get();
        if (!test::runTask(m_service->unlock(kBenchPassword)).get()) {
            std::fprintf(stderr, "The new vault did not open.\n");
            std::exit(1);
        }
    }

    MySQLService& service() { return *m_service; }
    const QString& databaseName() const { return m_database.name(); }
    void close() { test::runTask(m_service->close()).get(); }

private:
    test::TestDatabase m_database;
    std::unique_ptr<ServerSettings> m_settings;
    std::unique_ptr<MySQLService> m_service;
};

// A plain Connector/C connection to a bench vault's database with the vault's key and user
// id, for the floors: prepared statements, and sealing and opening values with the cipher
// contexts keyed once. Any failure ends the program.
class RawMariaDb {
public:
    RawMariaDb(const QString& database, MySQLService& service)
        : m_userId(*service.userId()), m_mysql(mysql_init(nullptr)),
          m_cipher(EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr)), m_open(EVP_CIPHER_CTX_new()),
          m_seal(EVP_CIPHER_CTX_new()) {
        const test::TestServer& s = test::TestServer::get();
        if (!mysql_real_connect(m_mysql, s.host.toUtf8().constData(), s.user.toUtf8().constData(),
                                s.password.toUtf8().constData(), database.toUtf8().constData(),
                                unsigned(s.plainPort), nullptr, 0)) {
            std::fprintf(stderr, "raw connect failed: %s\n", mysql_error(m_mysql));
            std::exit(2);
        }
        mysql_set_character_set(m_mysql, "utf8mb4");
        unsigned char key[32];
        std::memcpy(key, service.vaultKey().data(), sizeof key);
        EVP_DecryptInit_ex(m_open, m_cipher, nullptr, key, nullptr);
        EVP_EncryptInit_ex(m_seal, m_cipher, nullptr, key, nullptr);
        OPENSSL_cleanse(key, sizeof key);
    }
    ~RawMariaDb() {
        for (MYSQL_STMT* stmt : m_statements)
            mysql_stmt_close(stmt);
        mysql_close(m_mysql);
        EVP_CIPHER_CTX_free(m_open); // frees and wipes the key schedules
        EVP_CIPHER_CTX_free(m_seal);
        EVP_CIPHER_free(m_cipher);
    }
    RawMariaDb(const RawMariaDb&) = delete;
    RawMariaDb& operator=(const RawMariaDb&) = delete;

    long long userId() const { return m_userId; }

    // Closed with the connection.
    MYSQL_STMT* prepare(const char* sql) {
        MYSQL_STMT* stmt = mysql_stmt_init(m_mysql);
        if (!stmt || mysql_stmt_prepare(stmt, sql, (unsigned long)std::strlen(sql)) != 0) {
            std::fprintf(stderr, "prepare failed: %s\n", mysql_error(m_mysql));
            std::exit(2);
        }
        const my_bool yes = 1;
        mysql_stmt_attr_set(stmt, STMT_ATTR_UPDATE_MAX_LENGTH, &yes);
        m_statements.push_back(stmt);
        return stmt;
    }

    // Runs a statement without parameters or rows ("START TRANSACTION", "COMMIT").
    void query(const char* sql) {
        if (mysql_query(m_mysql, sql) != 0) {
            std::fprintf(stderr, "raw query failed: %s\n", mysql_error(m_mysql));
            std::exit(2);
        }
    }

    // Executes a statement that returns no rows once for each of `rows` rows of column-wise
    // parameter arrays (one bulk execution).
    void executeArray(MYSQL_STMT* stmt, MYSQL_BIND* params, unsigned rows) {
        if (mysql_stmt_attr_set(stmt, STMT_ATTR_ARRAY_SIZE, &rows) != 0)
            std::exit(2);
        execute(stmt, params);
    }

    // Executes a statement that returns no rows.
    void execute(MYSQL_STMT* stmt, MYSQL_BIND* params) {
        if (mysql_stmt_bind_param(stmt, params) != 0 || mysql_stmt_execute(stmt) != 0) {
            std::fprintf(stderr, "raw statement failed: %s\n", mysql_stmt_error(stmt));
            std::exit(2);
        }
    }

    // Executes a statement whose one parameter is the user id, with every column fetched as
    // bytes; `onRow(names, buffers, lengths, nulls)` sees each row. The number of rows.
    template <typename OnRow> long long fetchAll(MYSQL_STMT* stmt, OnRow onRow) {
        MYSQL_BIND param{};
        param.buffer_type = MYSQL_TYPE_LONGLONG;
        param.buffer = &m_userId;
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

    // Base64 decode and AES-256-GCM open of one "QB_EV1:" value into `opened()`; a value
    // without the prefix passes as it is. False when the value does not open.
    bool open(const char* value, unsigned long length) {
        if (length < 7 || std::memcmp(value, "QB_EV1:", 7) != 0)
            return true;
        const char* b64 = value + 7;
        const int b64Length = int(length - 7);
        m_blob.resize(size_t(b64Length) / 4 * 3 + 3);
        const int decoded =
            EVP_DecodeBlock(m_blob.data(), reinterpret_cast<const unsigned char*>(b64), b64Length);
        const int padding = (b64[b64Length - 1] == '=') + (b64[b64Length - 2] == '=');
        const int n = decoded - padding - 28;
        if (n < 0)
            return false;
        m_plain.resize(size_t(n) + 16);
        m_openedLength = size_t(n);
        int written = 0;
        int tail = 0;
        return EVP_DecryptInit_ex(m_open, nullptr, nullptr, nullptr, m_blob.data()) == 1 &&
               EVP_DecryptUpdate(m_open, m_plain.data(), &written, m_blob.data() + 12, n) == 1 &&
               EVP_CIPHER_CTX_ctrl(m_open, EVP_CTRL_GCM_SET_TAG, 16, m_blob.data() + 12 + n) == 1 &&
               EVP_DecryptFinal_ex(m_open, m_plain.data() + written, &tail) == 1;
    }
    const unsigned char* opened() const { return m_plain.data(); }
    size_t openedLength() const { return m_openedLength; }

    // "QB_EV1:" and the padded base64 of nonce | ciphertext | tag, with a fresh random nonce.
    void seal(std::string_view plain, std::string& out) {
        const int n = int(plain.size());
        m_blob.resize(12 + plain.size() + 16);
        unsigned char* blob = m_blob.data();
        int written = 0;
        int tail = 0;
        if (RAND_bytes(blob, 12) != 1 ||
            EVP_EncryptInit_ex(m_seal, nullptr, nullptr, nullptr, blob) != 1 ||
            EVP_EncryptUpdate(m_seal, blob + 12, &written,
                              reinterpret_cast<const unsigned char*>(plain.data()), n) != 1 ||
            EVP_EncryptFinal_ex(m_seal, blob + 12 + written, &tail) != 1 ||
            EVP_CIPHER_CTX_ctrl(m_seal, EVP_CTRL_GCM_GET_TAG, 16, blob + 12 + n) != 1) {
            std::fprintf(stderr, "raw encryption failed\n");
            std::exit(2);
        }
        out.resize(7 + (m_blob.size() + 2) / 3 * 4 + 1); // EVP_EncodeBlock adds a NUL
        std::memcpy(out.data(), "QB_EV1:", 7);
        const int encoded = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()) + 7, blob,
                                            int(m_blob.size()));
        out.resize(7 + size_t(encoded));
    }

private:
    long long m_userId;
    MYSQL* m_mysql;
    std::vector<MYSQL_STMT*> m_statements;
    EVP_CIPHER* m_cipher;
    EVP_CIPHER_CTX* m_open;
    EVP_CIPHER_CTX* m_seal;
    std::vector<unsigned char> m_blob;
    std::vector<unsigned char> m_plain;
    size_t m_openedLength = 0;
};

// The floor of a load: every row of the vault through a prepared statement, and every sealed
// value opened. The number of rows read, or -1 when a value did not open.
inline const char* kRawLoadSql = "SELECT * FROM accounts WHERE user_id = ?";
inline long long rawLoad(RawMariaDb& raw, MYSQL_STMT* load) {
    std::vector<int> secret; // the positions of the sealed columns, found once per result
    long long failures = 0;
    const long long rows = raw.fetchAll(
        load, [&](const std::vector<std::string>& names, std::vector<std::vector<char>>& buffers,
                  const std::vector<unsigned long>& lengths, const std::vector<my_bool>& nulls) {
            if (secret.empty()) {
                for (size_t i = 0; i < names.size(); ++i) {
                    for (const char* name : {"password", "totpSecret", "notes", "securityQuestions",
                                             "recoveryCodes", "doorCode"})
                        if (names[i] == name)
                            secret.push_back(int(i));
                }
            }
            for (int i : secret) {
                if (!nulls[i] && !raw.open(buffers[i].data(), lengths[i]))
                    ++failures;
            }
        });
    return failures ? -1 : rows;
}

// Keeps each benchmark's wall time per iteration, by name and argument ("BM_LoadRaw/1000"),
// and prints ratios of them after the run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty())
                name += '/' + run.run_name.args;
            m_nanos[name] = run.real_accumulated_time /
                            double(std::max<benchmark::IterationCount>(1, run.iterations)) * 1e9;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Wall time per iteration in nanoseconds; 0 for a benchmark that did not run.
    double nanos(const std::string& name) const {
        const auto found = m_nanos.find(name);
        return found == m_nanos.end() ? 0 : found->second;
    }

    // "what   a ms / floor ms = ratio x   (note)", the note being the target or what the
    // figure is for.
    void ratio(const std::string& what, const std::string& a, const std::string& floor,
               const char* note) const {
        const double ours = nanos(a);
        const double raw = nanos(floor);
        if (ours == 0 || raw == 0)
            return;
        std::printf("  %-64s %9.3f ms / %9.3f ms = %6.2f x   (%s)\n", what.c_str(), ours / 1e6,
                    raw / 1e6, ours / raw, note);
    }

    // "what   n entries/s" for a benchmark that handles `entries` per iteration.
    void rate(const std::string& what, const std::string& name, double entries) const {
        if (const double ns = nanos(name); ns > 0)
            std::printf("  %-64s %9.0f entries/s\n", what.c_str(), entries / (ns / 1e9));
    }

private:
    std::map<std::string, double> m_nanos;
};

} // namespace quillbox::bench
