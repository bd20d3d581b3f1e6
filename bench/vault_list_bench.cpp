// The vault list screen over a 10,000-entry vault on the private MariaDB: opening the list
// (the row model filled and the first rows painted offscreen) next to building the vault's
// sorted list, and one search keystroke (filter, relayout, repaint of the rows on screen) next
// to the raw substring scan over fields lowered beforehand.
#include "database_bench.h"
#include "search_floor.h"

#include "providers/vault_index.h"
#include "providers/vault_provider.h"
#include "services/account_row.h"
#include "ui/core/theme/app_colors.h"
#include "ui/core/theme/theme_scope.h"
#include "ui/core/vault_selection.h"
#include "ui/core/widgets/search_field.h"
#include "ui/features/vault/views/vault_list_model.h"
#include "ui/features/vault/views/vault_list_view.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QUuid>

using namespace quillbox;

namespace {

// Seeds the vault and is the row count BM_OpenList checks against. The ratio labels in main spell
// out 10,000 as text, so they must be changed along with it.
constexpr int kEntries = 10000;
// Shared by the window, the lists and the canvas in paintList, so a whole list fits the picture
// exactly.
const QSize kListSize(440, 720);

QString word(QRandomGenerator& rng, int n) {
    // The characters start out undefined; the loop below writes all n of them.
    QString s(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        s[i] = QChar(char16_t(u'a' + rng.bounded(26)));
    return s;
}

// Entries as a vault of many years holds them: names from a few hundred services, user names,
// web addresses, a 2FA key on every fourth, favourites, folders and a door code now and then.
Account entry(int i, QRandomGenerator& rng) {
    static const QStringList services{"GitHub", "Mail",   "Bank",    "Shop",   "Cloud", "Forum",
                                      "Wi-Fi",  "Router", "Licence", "Server", "Game",  "News"};
    static const QStringList folders{"Work", "Home", "Finance", "Travel"};
    AccountFields f;
    // Not drawn from rng: the ids differ from run to run, while the words repeat with the seed.
    f.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The remainders of i decide the rest. Entry 97 is a "Mail" (97 % 12 = 1) in folder "Home" (97
    // % 4 = 1), with no 2FA key and no favourite mark, but with door "Gate 97" and code 1097.
    f.name = QStringLiteral("%1 %2 %3").arg(services[i % services.size()], word(rng, 6)).arg(i);
    f.username = word(rng, 8);
    f.email = word(rng, 7) + QStringLiteral("@example.org");
    f.password = word(rng, 18);
    f.website = QStringLiteral("https://%1.example.com").arg(word(rng, 8));
    if (i % 4 == 0)
        f.totpSecret = QStringLiteral("JBFHX9CSUMMI2IFV");
    if (i % 3 != 0)
        f.category = folders[i % folders.size()];
    f.isFavorite = i % 13 == 0;
    if (i % 97 == 0)
        f.doorCode = DoorCode{.door = QStringLiteral("Gate %1").arg(i),
                              .codes = {NamedCode{.label = QStringLiteral("Main"),
                                                  .code = QString::number(1000 + i)}}};
    return Account(std::move(f));
}

const QStringList& keystrokes() {
    // 6 + 6 + 7 + 5 + 3 = 27 queries, built on the first call and cycled through by both search
    // benchmarks.
    static const QStringList list = bench::typedPrefixes(
        {QStringLiteral("github"), QStringLiteral("bank 4"), QStringLiteral("example"),
         QStringLiteral("wi-fi"), QStringLiteral("zzz")});
    return list;
}

struct ListVault {
    ListVault() {
        std::printf("Seeding %d entries...\n", kEntries);
        QRandomGenerator rng(20261215);
        QList<QList<QVariant>> rows;
        // All rows are built in memory first and go to the server in a single batch.
        for (int i = 0; i < kEntries; ++i)
            rows.append(accountRow::values(entry(i, rng), *vault.service().userId(),
                                           vault.service().encryption(),
                                           vault.service().vaultKey()));
        test::runTask(vault.service().connection().executeBatch(accountRow::saveStatement(), rows))
            .get();
        provider = std::make_unique<VaultProvider>(vault.service());
        test::runTask(provider->loadAccounts()).get();
        // Two forms of the same entries: lowered texts for the raw scan, and separate Account
        // copies for BM_SortedList, whose index then never touches the provider's own objects.
        for (const AccountRef& e : provider->allAccounts()) {
            lowered.push_back(searchedTexts(*e));
            held.append(std::make_shared<Account>(*e));
        }
        // Asks for the list once up front, so that ordering it for the first time is not charged
        // to a benchmark.
        benchmark::DoNotOptimize(provider->accounts());
        window.resize(kListSize);
        ThemeScope::install(&window, AppColors::light());
    }

    // Declared before the provider, which is built on its service: members are destroyed in
    // reverse order, so the provider goes first.
    bench::BenchVault vault;
    std::unique_ptr<VaultProvider> provider;
    std::vector<std::array<QString, 6>> lowered;
    QList<VaultIndex::Entry> held;
    QWidget window;
};

// Filled in main rather than at static initialisation, because the QWidget inside needs a living
// QApplication.
std::unique_ptr<ListVault> g_vault;

// Paints what the list shows into an offscreen picture.
void paintList(QWidget* list) {
    // Allocated on the first call only, so later paints are not charged for it. It is not cleared
    // in between; each paint goes over the last one.
    static QImage canvas(kListSize, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&canvas);
    list->render(&painter);
}

// ---- floors ---------------------------------------------------------------------------

void BM_RawScan(benchmark::State& state) {
    // Lives outside the loop so that each iteration takes the next query; the 28th starts over
    // with "g".
    qsizetype k = 0;
    for (auto _ : state) {
        const auto hits = bench::rawScan(g_vault->lowered, keystrokes()[k++ % keystrokes().size()]);
        benchmark::DoNotOptimize(hits.data());
    }
}

// The vault's sorted list made from nothing: the index over the held entries, ordered.
void BM_SortedList(benchmark::State& state) {
    const TemplateSet& templates = g_vault->provider->templates();
    for (auto _ : state) {
        // A new index per iteration, so filling and sorting are both timed and no earlier order
        // can be reused.
        VaultIndex index;
        index.setEntries(g_vault->held);
        const QList<AccountRef> list = index.filtered(VaultFilter{}, templates);
        benchmark::DoNotOptimize(list.constData());
    }
}

// ---- the screen -------------------------------------------------------------------------

VaultListView::Options expandedList() {
    VaultListView::Options options;
    options.layout = WindowSize::expanded;
    return options;
}

// Times construction, layout and the first paint. main never enters an event loop and the parent
// window is never shown, so the layout is requested directly and the picture comes from render().
void BM_OpenList(benchmark::State& state) {
    VaultSelection selection;
    for (auto _ : state) {
        auto* list =
            new VaultListView(*g_vault->provider, &selection, expandedList(), &g_vault->window);
        list->resize(kListSize);
        list->show();
        list->rows()->doItemsLayout();
        paintList(list);
        state.PauseTiming();
        // SkipWithError marks the run as failed but does not return, so the list is still deleted.
        // Without that delete, lists would pile up under the shared window.
        if (list->rows()->model()->rowCount() != kEntries)
            state.SkipWithError("the list holds the wrong rows");
        delete list;
        state.ResumeTiming();
    }
}

// One list serves all iterations and is built before timing starts, so only the keystroke's own
// work is measured.
void BM_Keystroke(benchmark::State& state) {
    VaultSelection selection;
    auto* list =
        new VaultListView(*g_vault->provider, &selection, expandedList(), &g_vault->window);
    list->resize(kListSize);
    list->show();
    qsizetype k = 0;
    for (auto _ : state) {
        list->searchField()->setText(keystrokes()[k++ % keystrokes().size()]);
        // Searches the model directly, so the filtering falls inside this iteration whatever the
        // field does with its text change.
        list->model()->search(list->searchField()->text());
        list->rows()->doItemsLayout();
        // Paints the rows alone, where BM_OpenList paints the whole list view.
        paintList(list->rows());
    }
    // The library may call this function several times while settling the iteration count, always
    // over the same provider, so each call ends on an empty query.
    list->model()->search(QString());
    delete list;
}

// The function names are the keys main passes to the reporter; renaming one means changing it
// there too.
BENCHMARK(BM_RawScan)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_SortedList)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_OpenList)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Keystroke)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, which picks its platform plugin on construction. A value set
    // by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (!bench::serverAvailable())
        return 1;
    g_vault = std::make_unique<ListVault>();
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRatios (ours / floor)\n");
    // The targets are only label text here: a missed one does not change the exit code.
    reporter.ratio("search keystroke 10,000, list filter+relayout+repaint / raw scan",
                   "BM_Keystroke", "BM_RawScan", "target <= 5");
    reporter.ratio("open the list 10,000, model+first rows painted / sorted list", "BM_OpenList",
                   "BM_SortedList", "target <= 2");
    // The provider goes before the vault it reads from is closed, and the window inside g_vault
    // before app is destroyed at the end of main.
    g_vault->provider.reset();
    g_vault->vault.close();
    g_vault.reset();
    return 0;
}
