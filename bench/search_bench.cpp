// A search keystroke over 10,000 entries: the vault list's filter and sort (VaultIndex, which
// is what VaultProvider::accounts() runs after setSearchQuery) next to its floor, a raw
// substring scan over fields lowered beforehand, with the ratios printed at the end.
#include "providers/vault_index.h"
#include "ratio_reporter.h"
#include "search_floor.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace quillbox;

namespace {

constexpr int kEntries = 10000;

// What people type into the search field, one keystroke at a time.
const QStringList& keystrokes() {
    static const QStringList list = bench::typedPrefixes(
        {QStringLiteral("github"), QStringLiteral("Bank"), QStringLiteral("mail.example"),
         QStringLiteral("wifi"), QStringLiteral("alice"), QStringLiteral("zzz")});
    return list;
}

// Realistic entries: a few hundred services, user names and e-mail addresses, web addresses,
// issuers on the entries with a 2FA key, door codes, folders, favourites and copy times.
QList<VaultIndex::Entry> seed() {
    static const QStringList services{"GitHub",
                                      "GitLab",
                                      "Google",
                                      "Microsoft",
                                      "Amazon",
                                      "Netflix",
                                      "Spotify",
                                      "Dropbox",
                                      "Slack",
                                      "Zoom",
                                      "PayPal",
                                      "Stripe",
                                      "Bank of Nowhere",
                                      "City Credit Union",
                                      "Steam",
                                      "Twitch",
                                      "Reddit",
                                      "LinkedIn",
                                      "Mastodon",
                                      "Proton",
                                      "Fastmail",
                                      "Hetzner",
                                      "OVH",
                                      "DigitalOcean",
                                      "Cloudflare",
                                      "Namecheap",
                                      "Home Wi-Fi",
                                      "Office Wi-Fi",
                                      "Router",
                                      "NAS",
                                      "Printer",
                                      "Windows License",
                                      "Office License",
                                      "OpenAI API",
                                      "Anthropic API"};
    static const QStringList folders{"Work", "Personal", "Banking", "Shopping", "Dev",
                                     "Home", "Travel",   "Family",  "Games",    "Cloud"};
    std::mt19937 random(20250601);
    const QDateTime now(QDate(2025, 6, 1), QTime(12, 0), Qt::UTC);
    QList<VaultIndex::Entry> entries;
    entries.reserve(kEntries);
    for (int i = 0; i < kEntries; ++i) {
        const QString service = services[int(random() % services.size())];
        const QString slug = service.toLower().remove(QLatin1Char(' '));
        AccountFields f;
        f.id = QStringLiteral("%1").arg(i, 8, 10, QLatin1Char('0'));
        f.name = QStringLiteral("%1 %2").arg(service).arg(i);
        f.username = QStringLiteral("user%1").arg(random() % 5000);
        if (random() % 3 == 0)
            f.email = QStringLiteral("person%1@mail.example.org").arg(random() % 3000);
        f.website = QStringLiteral("https://www.%1.com/login").arg(slug);
        f.password = QStringLiteral("pw-%1-%2").arg(i).arg(random());
        if (random() % 4 == 0) {
            f.totpSecret = QStringLiteral("JBSWY3DPEHPK3PXP");
            f.issuer = service;
        }
        if (random() % 2 == 0)
            f.category = folders[int(random() % folders.size())];
        f.isFavorite = random() % 10 == 0;
        if (random() % 3 == 0)
            f.lastCopied = now.addSecs(-qint64(random() % 10000000));
        if (random() % 50 == 0)
            f.doorCode = DoorCode{.door = QStringLiteral("Gate %1").arg(i)};
        entries.append(std::make_shared<Account>(f));
    }
    return entries;
}

struct Vault {
    VaultIndex index;
    TemplateSet templates;
    // The floor's data: every searched field of every entry, lowered once.
    std::vector<std::array<QString, 6>> lowered;

    Vault() {
        index.setEntries(seed());
        for (const VaultIndex::Entry& e : index.entries())
            lowered.push_back(searchedTexts(*e));
    }
};

Vault& vault() {
    static Vault v;
    return v;
}

// The floor: lower the query and test every pre-lowered field of every entry.
void BM_SearchRawScan(benchmark::State& state) {
    const Vault& v = vault();
    qsizetype k = 0;
    for (auto _ : state) {
        const std::vector<qsizetype> hits =
            bench::rawScan(v.lowered, keystrokes()[k++ % keystrokes().size()]);
        benchmark::DoNotOptimize(hits.data());
    }
}

// A keystroke as the list sees it: the filtered, sorted entries for the new query.
void BM_SearchKeystroke(benchmark::State& state) {
    Vault& v = vault();
    qsizetype k = 0;
    benchmark::DoNotOptimize(v.index.filtered({}, v.templates)); // the order is made once
    for (auto _ : state) {
        const VaultFilter filter{.searchQuery = keystrokes()[k++ % keystrokes().size()]};
        benchmark::DoNotOptimize(v.index.filtered(filter, v.templates));
    }
}

// The worst case: the first keystroke after the entries changed, which sorts them again.
void BM_SearchKeystrokeAfterChange(benchmark::State& state) {
    Vault& v = vault();
    qsizetype k = 0;
    for (auto _ : state) {
        // A favourite mark moves the entry in the list: the order is made again.
        v.index.update(v.index.entries().first()->id(),
                       [](Account& e) { e.setFavorite(!e.isFavorite()); });
        const VaultFilter filter{.searchQuery = keystrokes()[k++ % keystrokes().size()]};
        benchmark::DoNotOptimize(v.index.filtered(filter, v.templates));
    }
}

BENCHMARK(BM_SearchRawScan)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchKeystrokeAfterChange)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRatios (%d entries)\n", kEntries);
    reporter.ratio("search keystroke / raw substring scan", "BM_SearchKeystroke",
                   "BM_SearchRawScan", "<= 1.5");
    reporter.ratio("first keystroke after a change (sorts) / raw scan",
                   "BM_SearchKeystrokeAfterChange", "BM_SearchRawScan", "for orientation");
    benchmark::Shutdown();
    return 0;
}
