// Moving 10,000 entries in and out: a Chrome CSV imported into a fresh vault through
// VaultProvider, and that vault exported as a JSON backup, in entries per second next to the
// raw floor of the same 10,000 encrypted inserts through Connector/C prepared statements,
// with the ratios printed at the end.
//
// Needs the private MariaDB of the tests:
//   scripts/mariadb.sh start /tmp/qb-bench --plain-only
//   QUILLBOX_TEST_MARIADB=/tmp/qb-bench build/bench/transfer_bench
//   scripts/mariadb.sh stop /tmp/qb-bench
// The bench works in a fresh database of its own and drops it at the end.
#include "database_bench.h"

#include "providers/vault_provider.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QUuid>
#include <array>
#include <random>

using namespace quillbox;
using namespace quillbox::bench;
using quillbox::test::runTask;

namespace {

constexpr int kRows = 10000;

// ---- the file ----------------------------------------------------------------------------

struct ChromeRow {
    std::string name;
    std::string url;
    std::string username;
    std::string password;
    std::string note;
};

std::string letters(std::mt19937& rng, int n, char first = 'a', int range = 26) {
    std::string s(size_t(n), ' ');
    for (char& c : s)
        c = char(first + int(rng() % unsigned(range)));
    return s;
}

// What a browser's password export holds: a site name, its sign-in address, a user name, a
// generated password (commas and quotes included), and now and then a note.
std::vector<ChromeRow> chromeRows() {
    std::mt19937 rng(20250302);
    std::vector<ChromeRow> rows;
    rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
        const std::string host = letters(rng, 10);
        ChromeRow row;
        row.name = "www." + host + ".com";
        row.url = "https://www." + host + ".com/login";
        row.username = letters(rng, 9) + "@example.org";
        row.password = letters(rng, 20, '!', 90);
        if (i % 5 == 0)
            row.note = "PIN " + letters(rng, 4, '0', 10) + ", " + letters(rng, 60);
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string csvCell(const std::string& value) {
    if (value.find_first_of(",\"\n") == std::string::npos)
        return value;
    std::string quoted = "\"";
    for (char c : value) {
        quoted += c;
        if (c == '"')
            quoted += '"';
    }
    return quoted + '"';
}

QString chromeCsv(const std::vector<ChromeRow>& rows) {
    std::string text = "name,url,username,password,note\n";
    for (const ChromeRow& row : rows) {
        text += csvCell(row.name) + ',' + csvCell(row.url) + ',' + csvCell(row.username) + ',' +
                csvCell(row.password) + ',' + csvCell(row.note) + '\n';
    }
    return QString::fromStdString(text);
}

// ---- the vault ---------------------------------------------------------------------------

struct Fixture {
    Fixture() : raw(vault.databaseName(), vault.service()) {
        rows = chromeRows();
        csv = chromeCsv(rows);
        // The row an import stores for a Chrome entry: no e-mail, issuer, folder, icon,
        // metadata, note or second factor; the password sealed.
        insert = raw.prepare("INSERT INTO accounts (id, name, username, website, totpDigits, "
                             "totpPeriod, createdAt, updatedAt, isFavorite, user_id, password) "
                             "VALUES (?, ?, ?, ?, 6, 30, ?, ?, 0, ?, ?)");
        empty = raw.prepare("DELETE FROM accounts WHERE user_id = ?");
        load = raw.prepare("SELECT * FROM accounts WHERE user_id = ?");
    }

    qint64 held() { return runTask(vault.service().getChangeMark()).get().count; }

    void emptyVault() {
        MYSQL_BIND user{};
        long long userId = raw.userId();
        user.buffer_type = MYSQL_TYPE_LONGLONG;
        user.buffer = &userId;
        raw.execute(empty, &user);
    }

    // A fresh VaultProvider over the vault as it stands, loaded.
    std::unique_ptr<VaultProvider> openVault() {
        auto provider = std::make_unique<VaultProvider>(vault.service());
        runTask(provider->loadAccounts()).get();
        return provider;
    }

    // The export benchmarks read a vault that holds one import of the file.
    void ensureImported() {
        if (held() == kRows)
            return;
        emptyVault();
        runTask(openVault()->importFile(ImportSource::chrome, ImportFile::ofText(csv))).get();
    }

    BenchVault vault;
    RawMariaDb raw;
    std::vector<ChromeRow> rows;
    QString csv;
    MYSQL_STMT* insert = nullptr;
    MYSQL_STMT* empty = nullptr;
    MYSQL_STMT* load = nullptr;
};

Fixture* g_fixture = nullptr;

MYSQL_BIND text(const std::string& value, unsigned long& length) {
    length = (unsigned long)value.size();
    MYSQL_BIND b{};
    b.buffer_type = MYSQL_TYPE_STRING;
    b.buffer = const_cast<char*>(value.data());
    b.buffer_length = length;
    b.length = &length;
    return b;
}

// ---- the raw floors --------------------------------------------------------------------

// The same 10,000 rows one statement each, as an import saves them: a new id and the times
// per entry, the password sealed with the key schedule reused.
void BM_ImportRaw(benchmark::State& state) {
    Fixture& f = *g_fixture;
    std::string id;
    std::string now;
    std::string sealed;
    long long userId = f.raw.userId();
    std::array<unsigned long, 8> lengths{};
    for (auto _ : state) {
        state.PauseTiming();
        f.emptyVault();
        state.ResumeTiming();
        for (const ChromeRow& row : f.rows) {
            id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
            now = QDateTime::currentDateTimeUtc()
                      .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
                      .toStdString();
            f.raw.seal(row.password, sealed);
            std::array<MYSQL_BIND, 8> params{text(id, lengths[0]),
                                             text(row.name, lengths[1]),
                                             text(row.username, lengths[2]),
                                             text(row.url, lengths[3]),
                                             text(now, lengths[4]),
                                             text(now, lengths[5]),
                                             MYSQL_BIND{},
                                             text(sealed, lengths[7])};
            params[6].buffer_type = MYSQL_TYPE_LONGLONG;
            params[6].buffer = &userId;
            f.raw.execute(f.insert, params.data());
        }
        state.PauseTiming();
        if (f.held() != kRows)
            state.SkipWithError("the raw inserts stored the wrong rows");
        state.ResumeTiming();
    }
}

// The export's read floor: SELECT * and every sealed value opened.
void BM_ReadRaw(benchmark::State& state) {
    Fixture& f = *g_fixture;
    f.ensureImported();
    for (auto _ : state) {
        long long failures = 0;
        const long long rows = f.raw.fetchAll(f.load, [&](const std::vector<std::string>& names,
                                                          std::vector<std::vector<char>>& buffers,
                                                          const std::vector<unsigned long>& lengths,
                                                          const std::vector<my_bool>& nulls) {
            for (size_t i = 0; i < names.size(); ++i) {
                if (!nulls[i] && !f.raw.open(buffers[i].data(), lengths[i]))
                    ++failures;
            }
        });
        if (rows != kRows || failures != 0)
            state.SkipWithError("the raw read found the wrong rows");
        benchmark::DoNotOptimize(f.raw.opened());
    }
}

// ---- through Quillbox ------------------------------------------------------------------

void BM_ImportProvider(benchmark::State& state) {
    Fixture& f = *g_fixture;
    for (auto _ : state) {
        state.PauseTiming();
        f.emptyVault();
        std::unique_ptr<VaultProvider> provider = f.openVault();
        state.ResumeTiming();
        const qsizetype imported =
            runTask(provider->importFile(ImportSource::chrome, ImportFile::ofText(f.csv)))
                .get()
                .added;
        state.PauseTiming();
        if (imported != kRows || provider->allAccounts().size() != kRows || f.held() != kRows)
            state.SkipWithError("importFile stored the wrong entries");
        provider.reset();
        state.ResumeTiming();
    }
}

void BM_ExportProvider(benchmark::State& state) {
    Fixture& f = *g_fixture;
    f.ensureImported();
    const std::unique_ptr<VaultProvider> provider = f.openVault();
    for (auto _ : state) {
        const QString json = runTask(provider->exportToJson()).get().text;
        if (json.size() < kRows * 100)
            state.SkipWithError("exportToJson left entries out");
        benchmark::DoNotOptimize(json.constData());
    }
}

BENCHMARK(BM_ImportRaw)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ImportProvider)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ReadRaw)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ExportProvider)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (!serverAvailable())
        return 1;
    auto fixture = std::make_unique<Fixture>();
    g_fixture = fixture.get();
    std::printf("Chrome CSV of %d rows, %lld characters\n\n", kRows,
                static_cast<long long>(fixture->csv.size()));

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nEntries per second\n");
    reporter.rate("raw encrypted inserts", "BM_ImportRaw", kRows);
    reporter.rate("importFile (Chrome CSV)", "BM_ImportProvider", kRows);
    reporter.rate("raw SELECT * + decrypt", "BM_ReadRaw", kRows);
    reporter.rate("exportToJson", "BM_ExportProvider", kRows);
    std::printf("\nRatios (ours / raw floor)\n");
    reporter.ratio("import 10,000, importFile / raw encrypted inserts", "BM_ImportProvider",
                   "BM_ImportRaw", "for orientation");
    reporter.ratio("export 10,000, exportToJson / raw encrypted inserts", "BM_ExportProvider",
                   "BM_ImportRaw", "for orientation");
    reporter.ratio("export 10,000, exportToJson / raw SELECT * + decrypt", "BM_ExportProvider",
                   "BM_ReadRaw", "for orientation");

    g_fixture = nullptr;
    fixture->vault.close();
    fixture.reset();
    benchmark::Shutdown();
    return 0;
}
