// Vaults of 1,000, 10,000 and 100,000 realistic entries: loading them, polling them for
// changes and searching them, each through Quillbox (MySQLService, then VaultProvider) next to
// its raw floor (Connector/C and OpenSSL, or a plain substring scan), with the ratios printed at
// the end, and the memory a loaded vault holds per entry.
//
// Needs the private MariaDB of the tests:
//   scripts/mariadb.sh start /tmp/qb-bench --plain-only
//   QUILLBOX_TEST_MARIADB=/tmp/qb-bench build/bench/vault_load_bench
//   scripts/mariadb.sh stop /tmp/qb-bench
// Each size gets a fresh database of its own, dropped at the end. QUILLBOX_BENCH_SIZES picks
// the sizes (e.g. "1000,10000"; the 100,000 vault takes a minute to seed).
#include "database_bench.h"
#include "search_floor.h"
#include "seeded_entries.h"

#include "providers/vault_index.h"
#include "providers/vault_provider.h"
#include "services/account_row.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <array>
#include <malloc.h>

using namespace quillbox;
using namespace quillbox::bench;
using quillbox::test::runTask;

namespace {

std::vector<int> benchSizes() {
    const QString chosen = qEnvironmentVariable("QUILLBOX_BENCH_SIZES", "1000,10000,100000");
    std::vector<int> sizes;
    for (const QString& size : chosen.split(u','))
        if (size.toInt() > 0)
            sizes.push_back(size.toInt());
    return sizes;
}
const std::vector<int> kSizes = benchSizes();

// Bytes the heap holds in use, and the process's resident size.
qint64 heapInUse() {
    const struct mallinfo2 heap = mallinfo2();
    return qint64(heap.uordblks) + qint64(heap.hblkhd);
}
qint64 residentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    return statm.readAll().split(' ').value(1).toLongLong() * 4096;
}
const char* kChangeMarkSql =
    "SELECT COUNT(*), MAX(updatedAt), BIT_XOR(CRC32(CONCAT_WS('|', id, name, "
    "COALESCE(username, ''), COALESCE(email, ''), COALESCE(issuer, ''), COALESCE(website, ''), "
    "COALESCE(category, ''), isFavorite, updatedAt))) FROM accounts WHERE user_id = ?";
// The quick mark's work: the vault's revision and the entries' latest update time.
const char* kQuickMarkSql = "SELECT revision, (SELECT MAX(updatedAt) FROM accounts WHERE user_id "
                            "= u.id) FROM users u WHERE u.id = ?";

// What people type into the search field, one keystroke at a time.
const QStringList& keystrokes() {
    static const QStringList list = bench::typedPrefixes(
        {QStringLiteral("site 7"), QStringLiteral("example.org"), QStringLiteral("www.qa"),
         QStringLiteral("login"), QStringLiteral("zzz")});
    return list;
}

// Whole queries pasted one after the other, none holding the one before: every one is a scan
// of every entry, nothing to narrow.
const QStringList& pasted() {
    static const QStringList list{QStringLiteral("site 7"), QStringLiteral("example.org"),
                                  QStringLiteral("www.qa"), QStringLiteral("login"),
                                  QStringLiteral("zzz")};
    return list;
}

// ---- one vault per size ------------------------------------------------------------------

struct SizedVault {
    explicit SizedVault(int entries) : entries(entries) {
        std::printf("Seeding %d entries...\n", entries);
        seed(vault.service(), entries);
        const db::Result size =
            runTask(vault.service().connection().execute(QStringLiteral(
                        "SELECT AVG(LENGTH(CONCAT_WS('', id, name, username, email, password, "
                        "totpSecret, issuer, website, notes, category, icon, securityQuestions, "
                        "recoveryCodes, doorCode, itemMeta)) + 40) FROM accounts")))
                .get();
        std::printf("Average stored entry: %.0f bytes\n", size.value(0, 0).toDouble());

        raw = std::make_unique<RawMariaDb>(vault.databaseName(), vault.service());
        load = raw->prepare(kRawLoadSql);
        mark = raw->prepare(kChangeMarkSql);
        quick = raw->prepare(kQuickMarkSql);

        // What a loaded vault holds: the heap in use, and the resident size, after the load
        // against before it.
        const qint64 heapBefore = heapInUse();
        const qint64 residentBefore = residentBytes();
        provider = std::make_unique<VaultProvider>(vault.service());
        runTask(provider->loadAccounts()).get();
        benchmark::DoNotOptimize(provider->accounts()); // the list order is made once
        heldPerEntry = double(heapInUse() - heapBefore) / entries;
        residentPerEntry = double(residentBytes() - residentBefore) / entries;
        std::printf("Held after load: %.0f bytes of heap per entry (resident %.0f)\n", heldPerEntry,
                    residentPerEntry);
        for (const AccountRef& entry : provider->allAccounts())
            lowered.push_back(searchedTexts(*entry));
    }

    void close() {
        provider.reset();
        raw.reset();
        vault.close();
    }

    const int entries;
    BenchVault vault;
    std::unique_ptr<RawMariaDb> raw;
    MYSQL_STMT* load = nullptr;
    MYSQL_STMT* mark = nullptr;
    MYSQL_STMT* quick = nullptr;
    // Loaded once; polled and searched by the benchmarks.
    std::unique_ptr<VaultProvider> provider;
    double heldPerEntry = 0;
    double residentPerEntry = 0;
    // The search floor's data: every searched field of every held entry, lowered once.
    std::vector<std::array<QString, 6>> lowered;
};

std::map<int, std::unique_ptr<SizedVault>> g_vaults;

SizedVault& vaultFor(const benchmark::State& state) {
    return *g_vaults.at(int(state.range(0)));
}

// ---- the raw floors --------------------------------------------------------------------

void BM_LoadRaw(benchmark::State& state) {
    SizedVault& v = vaultFor(state);
    for (auto _ : state) {
        if (rawLoad(*v.raw, v.load) != v.entries)
            state.SkipWithError("raw load read the wrong rows");
        benchmark::DoNotOptimize(v.raw->opened());
    }
}

// The key derivation an unlock runs, counted on both sides of the unlock-and-load figure.
void BM_Pbkdf2Raw(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(
            EncryptionService::pbkdf2Sha256("correct horse battery staple", "0123456789abcdef",
                                            EncryptionService::kIterations, 32));
}

void BM_ChangeMarkRaw(benchmark::State& state) {
    SizedVault& v = vaultFor(state);
    for (auto _ : state) {
        const long long rows = v.raw->fetchAll(v.mark, [](auto&, auto& buffers, auto&, auto&) {
            benchmark::DoNotOptimize(buffers[0].data());
        });
        if (rows != 1)
            state.SkipWithError("raw change mark read no row");
    }
}

void BM_QuickMarkRaw(benchmark::State& state) {
    SizedVault& v = vaultFor(state);
    for (auto _ : state) {
        const long long rows = v.raw->fetchAll(v.quick, [](auto&, auto& buffers, auto&, auto&) {
            benchmark::DoNotOptimize(buffers[0].data());
        });
        if (rows != 1)
            state.SkipWithError("raw quick mark read no row");
    }
}

// The floor of a keystroke: lower the query and test every pre-lowered field of every entry.
void BM_SearchRawScan(benchmark::State& state) {
    const SizedVault& v = vaultFor(state);
    qsizetype k = 0;
    for (auto _ : state) {
        const std::vector<qsizetype> hits =
            bench::rawScan(v.lowered, keystrokes()[k++ % keystrokes().size()]);
        benchmark::DoNotOptimize(hits.data());
    }
}

void BM_SearchRawPasted(benchmark::State& state) {
    const SizedVault& v = vaultFor(state);
    qsizetype k = 0;
    for (auto _ : state) {
        const std::vector<qsizetype> hits =
            bench::rawScan(v.lowered, pasted()[k++ % pasted().size()]);
        benchmark::DoNotOptimize(hits.data());
    }
}

// ---- through Quillbox ------------------------------------------------------------------

void BM_LoadService(benchmark::State& state) {
    SizedVault& v = vaultFor(state);
    for (auto _ : state) {
        QList<Account> accounts = runTask(v.vault.service().getAllAccounts()).get();
        state.PauseTiming(); // dropping the entries again is not loading them
        if (accounts.size() != v.entries)
            state.SkipWithError("getAllAccounts read the wrong entries");
        benchmark::DoNotOptimize(accounts.constData());
        accounts = {};
        state.ResumeTiming();
    }
}

void BM_ChangeMarkService(benchmark::State& state) {
    SizedVault& v = vaultFor(state);
    for (auto _ : state) {
        const MySQLService::ChangeMark mark = runTask(v.vault.service().getChangeMark()).get();
        if (mark.count != v.entries)
            state.SkipWithError("getChangeMark counted the wrong entries");
        benchmark::DoNotOptimize(mark.mark.constData());
    }
}

void BM_QuickMarkService(benchmark::State& state) {
    SizedVault& v = vaultFor(state);
    for (auto _ : state) {
        const MySQLService::QuickMark mark = runTask(v.vault.service().getQuickMark()).get();
        if (!mark.latest.isValid())
            state.SkipWithError("getQuickMark found no latest update time");
    }
}

// Opening the vault screen: a fresh VaultProvider over the unlocked service loads everything
// (change mark, entries, templates, agent rules). Dropping it again is not timed.
void BM_LoadProvider(benchmark::State& state) {
    SizedVault& v = vaultFor(state);
    for (auto _ : state) {
        auto provider = std::make_unique<VaultProvider>(v.vault.service());
        runTask(provider->loadAccounts()).get();
        state.PauseTiming();
        if (provider->allAccounts().size() != v.entries)
            state.SkipWithError("loadAccounts held the wrong entries");
        provider.reset();
        state.ResumeTiming();
    }
}

// A look for changes with the full change mark (once a minute, and when the window comes
// back), when nothing changed.
void BM_PollProvider(benchmark::State& state) {
    SizedVault& v = vaultFor(state);
    for (auto _ : state) {
        if (runTask(v.provider->refreshIfChanged()).get())
            state.SkipWithError("refreshIfChanged re-read an unchanged vault");
    }
}

// The five-second poll when nothing changed: the quick mark only (the full one was just read).
void BM_QuickPollProvider(benchmark::State& state) {
    SizedVault& v = vaultFor(state);
    runTask(v.provider->refreshIfChanged()).get();
    for (auto _ : state) {
        if (runTask(v.provider->refreshIfChanged(VaultProvider::ChangeCheck::quick)).get())
            state.SkipWithError("refreshIfChanged re-read an unchanged vault");
    }
}

// A keystroke as the list sees it: the new query, then the filtered, sorted entries.
void BM_SearchProvider(benchmark::State& state) {
    SizedVault& v = vaultFor(state);
    qsizetype k = 0;
    for (auto _ : state) {
        v.provider->setSearchQuery(keystrokes()[k++ % keystrokes().size()]);
        benchmark::DoNotOptimize(v.provider->accounts().constData());
    }
    v.provider->setSearchQuery(QString());
}

void BM_SearchProviderPasted(benchmark::State& state) {
    SizedVault& v = vaultFor(state);
    qsizetype k = 0;
    for (auto _ : state) {
        v.provider->setSearchQuery(pasted()[k++ % pasted().size()]);
        benchmark::DoNotOptimize(v.provider->accounts().constData());
    }
    v.provider->setSearchQuery(QString());
}

void sizes(benchmark::internal::Benchmark* b) {
    for (int size : kSizes)
        b->Arg(size);
    b->UseRealTime();
}

BENCHMARK(BM_Pbkdf2Raw)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_LoadRaw)->Apply(sizes)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LoadService)->Apply(sizes)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LoadProvider)->Apply(sizes)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ChangeMarkRaw)->Apply(sizes)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ChangeMarkService)->Apply(sizes)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_PollProvider)->Apply(sizes)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_QuickMarkRaw)->Apply(sizes)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_QuickMarkService)->Apply(sizes)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_QuickPollProvider)->Apply(sizes)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SearchRawScan)->Apply(sizes)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_SearchProvider)->Apply(sizes)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_SearchRawPasted)->Apply(sizes)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_SearchProviderPasted)->Apply(sizes)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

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
        reporter.ratio("load " + entries + ", getAllAccounts / raw SELECT * + decrypt",
                       "BM_LoadService" + n, "BM_LoadRaw" + n, "target <= 1.5");
        reporter.ratio("unlock and load " + entries + ", VaultProvider::loadAccounts / raw",
                       "BM_LoadProvider" + n, "BM_LoadRaw" + n, "target <= 2");
        if (const double kdf = reporter.nanos("BM_Pbkdf2Raw"); kdf > 0) {
            const double ours = kdf + reporter.nanos("BM_LoadProvider" + n);
            const double raw = kdf + reporter.nanos("BM_LoadRaw" + n);
            std::printf("  %-64s %9.3f ms / %9.3f ms = %6.2f x   (%s)\n",
                        ("unlock + load " + entries + ", key derivation counted in both").c_str(),
                        ours / 1e6, raw / 1e6, ours / raw, "target <= 2, 1.5 at 100,000");
        }
        reporter.ratio("change poll " + entries + ", getChangeMark / raw aggregate",
                       "BM_ChangeMarkService" + n, "BM_ChangeMarkRaw" + n, "target <= 2");
        reporter.ratio("change poll " + entries + ", refreshIfChanged / raw aggregate",
                       "BM_PollProvider" + n, "BM_ChangeMarkRaw" + n, "target <= 2");
        reporter.ratio("quick mark " + entries + ", getQuickMark / raw quick mark",
                       "BM_QuickMarkService" + n, "BM_QuickMarkRaw" + n, "target <= 2");
        reporter.ratio("quick poll " + entries + ", refreshIfChanged(quick) / raw quick mark",
                       "BM_QuickPollProvider" + n, "BM_QuickMarkRaw" + n, "target <= 2");
        reporter.ratio("quick poll " + entries + " / full poll, Quillbox",
                       "BM_QuickPollProvider" + n, "BM_PollProvider" + n, "target <= 0.05");
        reporter.ratio("quick mark " + entries + " / full change mark, raw statements",
                       "BM_QuickMarkRaw" + n, "BM_ChangeMarkRaw" + n, "target <= 0.05");
        if (const double full = reporter.nanos("BM_PollProvider" + n); full > 0) {
            // An idle minute: eleven quick polls and the one full mark, against twelve full ones.
            const double minute = 11 * reporter.nanos("BM_QuickPollProvider" + n) + full;
            std::printf("  %-64s %9.3f ms / %9.3f ms = %6.3f x   (%s)\n",
                        ("idle minute " + entries + ", 11 quick + 1 full / 12 full").c_str(),
                        minute / 1e6, 12 * full / 1e6, minute / (12 * full), "target <= 0.1");
        }
        if (const double full = reporter.nanos("BM_ChangeMarkService" + n); full > 0) {
            // The server's side of it: twelve quick marks and one full one, against twelve full.
            const double minute = 12 * reporter.nanos("BM_QuickMarkService" + n) + full;
            std::printf("  %-64s %9.3f ms / %9.3f ms = %6.3f x   (%s)\n",
                        ("idle minute " + entries + ", 12 quick + 1 full mark / 12 full").c_str(),
                        minute / 1e6, 12 * full / 1e6, minute / (12 * full), "target <= 0.1");
        }
        reporter.ratio("search keystroke " + entries + ", setSearchQuery + accounts / raw scan",
                       "BM_SearchProvider" + n, "BM_SearchRawScan" + n, "target <= 1.5");
        reporter.ratio("pasted query " + entries + ", setSearchQuery + accounts / raw scan",
                       "BM_SearchProviderPasted" + n, "BM_SearchRawPasted" + n, "target <= 1.5");
    }

    std::printf("\nMemory held by a loaded vault (VaultProvider), per entry\n");
    for (auto& [size, vault] : g_vaults)
        std::printf("  %7d entries: %6.0f bytes of heap, %6.0f bytes resident   (target <= 3 KB "
                    "at 100,000)\n",
                    size, vault->heldPerEntry, vault->residentPerEntry);
    for (auto& [size, vault] : g_vaults)
        vault->close();
    g_vaults.clear();
    benchmark::Shutdown();
    return 0;
}
