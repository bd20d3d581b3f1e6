// The master-password change of a vault of 100,000 realistic entries (`changePassword`: the
// derivations, every sealed value opened and sealed again under the new key, the rows written
// back in one transaction) against its raw floor: the same sealed columns read through a
// prepared statement, each value opened and sealed again with OpenSSL, and the rows written
// back by one bulk-array UPDATE per few thousand rows, in one transaction.
//
// Needs the private MariaDB of the tests:
//   scripts/mariadb.sh start /tmp/qb-bench --plain-only
//   QUILLBOX_TEST_MARIADB=/tmp/qb-bench build/bench/password_change_bench
//   scripts/mariadb.sh stop /tmp/qb-bench
// QUILLBOX_BENCH_SIZES picks the sizes (default 100000).
#include "database_bench.h"
#include "seeded_entries.h"

#include <QCoreApplication>
#include <QLocale>
#include <array>

using namespace quillbox;
using namespace quillbox::bench;
using quillbox::test::runTask;

namespace {

std::vector<int> benchSizes() {
    const QString chosen = qEnvironmentVariable("QUILLBOX_BENCH_SIZES", "100000");
    std::vector<int> sizes;
    for (const QString& size : chosen.split(u','))
        if (size.toInt() > 0)
            sizes.push_back(size.toInt());
    return sizes;
}
const std::vector<int> kSizes = benchSizes();

// The sealed columns a change re-keys, in the order of the raw statements below.
constexpr std::array<const char*, 6> kSealed{"password",          "totpSecret",    "notes",
                                             "securityQuestions", "recoveryCodes", "doorCode"};
const char* kSelectSealed = "SELECT id, password, totpSecret, notes, securityQuestions, "
                            "recoveryCodes, doorCode FROM accounts WHERE user_id = ?";
const char* kUpdateSealed =
    "UPDATE accounts SET password = ?, totpSecret = ?, notes = ?, securityQuestions = ?, "
    "recoveryCodes = ?, doorCode = ? WHERE id = ? AND user_id = ?";
constexpr size_t kBulkRows = 5000;

struct SizedVault {
    explicit SizedVault(int entries) : entries(entries) {
        std::printf("Seeding %d entries...\n", entries);
        seed(vault.service(), entries);
    }
    const int entries;
    BenchVault vault;
    // The password the vault opens with now; each change swaps it with the other one.
    QString password = kBenchPassword;
};

std::map<int, std::unique_ptr<SizedVault>> g_vaults;

SizedVault& vaultFor(const benchmark::State& state) {
    return *g_vaults.at(int(state.range(0)));
}

// One row of the floor: the id and the six sealed values, each opened and sealed again.
struct RawRow {
    std::string id;
    std::array<std::string, kSealed.size()> values;
    std::array<bool, kSealed.size()> nulls{};
};

// The floor: read, open, seal (under the vault's own key, so the vault still opens after) and
// write back with bulk arrays, in one transaction.
void BM_RekeyRaw(benchmark::State& state) {
    SizedVault& v = vaultFor(state);
    RawMariaDb raw(v.vault.databaseName(), v.vault.service());
    MYSQL_STMT* select = raw.prepare(kSelectSealed);
    MYSQL_STMT* update = raw.prepare(kUpdateSealed);
    for (auto _ : state) {
        raw.query("START TRANSACTION");
        std::vector<RawRow> rows;
        rows.reserve(size_t(v.entries));
        bool failed = false;
        raw.fetchAll(select, [&](const std::vector<std::string>&,
                                 std::vector<std::vector<char>>& buffers,
                                 const std::vector<unsigned long>& lengths,
                                 const std::vector<my_bool>& nulls) {
            RawRow& row = rows.emplace_back();
            row.id.assign(buffers[0].data(), lengths[0]);
            for (size_t c = 0; c < kSealed.size(); ++c) {
                row.nulls[c] = nulls[c + 1];
                if (row.nulls[c])
                    continue;
                const char* value = buffers[c + 1].data();
                const unsigned long length = lengths[c + 1];
                if (length >= 7 && std::memcmp(value, "QB_EV1:", 7) == 0) {
                    failed |= !raw.open(value, length);
                    raw.seal(std::string_view(reinterpret_cast<const char*>(raw.opened()),
                                              raw.openedLength()),
                             row.values[c]);
                } else {
                    raw.seal(std::string_view(value, length), row.values[c]);
                }
            }
        });
        for (size_t start = 0; start < rows.size(); start += kBulkRows) {
            const size_t n = std::min(kBulkRows, rows.size() - start);
            // Column-wise arrays: a pointer, a length and an indicator per row and parameter.
            std::vector<std::vector<const char*>> pointers(kSealed.size() + 1,
                                                           std::vector<const char*>(n));
            std::vector<std::vector<unsigned long>> lengths(kSealed.size() + 1,
                                                            std::vector<unsigned long>(n));
            std::vector<std::vector<char>> indicators(kSealed.size() + 1,
                                                      std::vector<char>(n, STMT_INDICATOR_NONE));
            for (size_t r = 0; r < n; ++r) {
                const RawRow& row = rows[start + r];
                for (size_t c = 0; c < kSealed.size(); ++c) {
                    pointers[c][r] = row.values[c].data();
                    lengths[c][r] = (unsigned long)row.values[c].size();
                    if (row.nulls[c])
                        indicators[c][r] = STMT_INDICATOR_NULL;
                }
                pointers[kSealed.size()][r] = row.id.data();
                lengths[kSealed.size()][r] = (unsigned long)row.id.size();
            }
            std::array<MYSQL_BIND, kSealed.size() + 2> binds{};
            for (size_t c = 0; c <= kSealed.size(); ++c) {
                binds[c].buffer_type = MYSQL_TYPE_STRING;
                binds[c].buffer = pointers[c].data();
                binds[c].length = lengths[c].data();
                binds[c].u.indicator = indicators[c].data();
            }
            std::vector<long long> userIds(n, raw.userId());
            std::vector<char> userIndicators(n, STMT_INDICATOR_NONE);
            binds.back().buffer_type = MYSQL_TYPE_LONGLONG;
            binds.back().buffer = userIds.data();
            binds.back().u.indicator = userIndicators.data();
            raw.executeArray(update, binds.data(), (unsigned)n);
        }
        raw.query("COMMIT");
        if (failed || rows.size() != size_t(v.entries))
            state.SkipWithError("the raw re-key read the wrong rows");
    }
}

// The change itself, from the current password to the other one and back the next time.
void BM_ChangePassword(benchmark::State& state) {
    SizedVault& v = vaultFor(state);
    const QString other = QStringLiteral("another horse battery staple");
    for (auto _ : state) {
        const QString next = v.password == kBenchPassword ? other : kBenchPassword;
        if (!runTask(v.vault.service().changePassword(v.password, next)).get())
            state.SkipWithError("changePassword refused the current password");
        v.password = next;
    }
}

void sizes(benchmark::internal::Benchmark* b) {
    for (int size : kSizes)
        b->Arg(size);
    b->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
}

BENCHMARK(BM_RekeyRaw)->Apply(sizes);
BENCHMARK(BM_ChangePassword)->Apply(sizes);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (!serverAvailable())
        return 1;
    for (int size : kSizes)
        g_vaults[size] = std::make_unique<SizedVault>(size);
    std::printf("\n");

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRatios (ours / raw floor)\n");
    for (int size : kSizes) {
        const std::string n = '/' + std::to_string(size);
        const std::string entries = QLocale(QLocale::English).toString(size).toStdString();
        reporter.ratio("password change " + entries + ", changePassword / raw re-key",
                       "BM_ChangePassword" + n, "BM_RekeyRaw" + n, "target <= 1.5");
    }
    for (auto& [size, vault] : g_vaults)
        vault->vault.close();
    g_vaults.clear();
    benchmark::Shutdown();
    return 0;
}
