// The whole window, offscreen, over vaults of 10,000 and 100,000 realistic entries: from Enter
// in the lock screen's password field to the first frame the vault list paints with every entry
// loaded, against its floor, one key derivation and the raw load (the same rows read through a
// prepared statement and every sealed value opened, with Connector/C and OpenSSL), measured in
// the same run.
//
// Needs the private MariaDB of the tests:
//   scripts/mariadb.sh start /tmp/qb-bench --plain-only
//   QUILLBOX_TEST_MARIADB=/tmp/qb-bench build/bench/first_frame_bench
//   scripts/mariadb.sh stop /tmp/qb-bench
// QUILLBOX_BENCH_SIZES picks the sizes (default 10000,100000), QUILLBOX_BENCH_RUNS the runs of
// each (default 5; the medians are printed).
#include "database_bench.h"
#include "seeded_entries.h"
#include "ui/owner_window.h"

#include "ui/features/auth/views/lock_view.h"
#include "ui/features/auth/views/password_box.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QLocale>
#include <algorithm>

using namespace quillbox;
using namespace quillbox::bench;
using quillbox::test::runTask;
using quillbox::test::waitUntil;

namespace {

std::vector<int> listOf(const char* name, const char* fallback) {
    std::vector<int> values;
    for (const QString& value : qEnvironmentVariable(name, fallback).split(u','))
        if (value.toInt() > 0)
            values.push_back(value.toInt());
    return values;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Notes the time of the first paint of the vault list once every entry is loaded, after the
// paint was handled (the frame is flushed by then).
class ListFrameWatch : public QObject {
public:
    ListFrameWatch(const test::OwnerWindow& window, qsizetype entries)
        : m_window(window), m_entries(entries) {
        qApp->installEventFilter(this);
    }
    ~ListFrameWatch() override { qApp->removeEventFilter(this); }

    void start() {
        m_seen = false;
        m_painted.reset();
        m_clock.start();
    }
    const std::optional<qint64>& paintedNs() const { return m_painted; }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_seen &&
            watched->objectName() == QLatin1String("vaultRows") && loaded()) {
            m_seen = true;
            QTimer::singleShot(0, this, [this] { m_painted = m_clock.nsecsElapsed(); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool loaded() const {
        const VaultProvider* vault = m_window.app->vault();
        return vault && vault->loaded() && vault->accounts().size() == m_entries;
    }

    const test::OwnerWindow& m_window;
    const qsizetype m_entries;
    QElapsedTimer m_clock;
    bool m_seen = false;
    std::optional<qint64> m_painted;
};

struct Figures {
    double windowMs = 0;
    double floorMs = 0;
    double derivationMs = 0;
    double rawLoadMs = 0;
};

// One vault of `entries`, the window over it: `runs` unlocks from the lock screen, each next to
// one floor measured right after it.
Figures measure(int entries, int runs) {
    test::OwnerWindow window;
    if (!window.open()) {
        std::fprintf(stderr, "The window did not open its new vault.\n");
        std::exit(1);
    }
    MySQLService& service = window.app->vault()->database();
    std::printf("Seeding %d entries...\n", entries);
    std::fflush(stdout);
    seed(service, entries);
    RawMariaDb raw(window.database.name(), service);
    MYSQL_STMT* load = raw.prepare(kRawLoadSql);
    ListFrameWatch watch(window, entries);

    std::vector<double> windowMs;
    std::vector<double> derivationMs;
    std::vector<double> rawLoadMs;
    for (int run = 0; run < runs; ++run) {
        runTask(window.auth->lock()).get();
        LockView* lock = nullptr;
        if (!window.waitFor(QStringLiteral("lock")) ||
            !waitUntil([&] { return !window.app->vault(); }) ||
            !(lock = qobject_cast<LockView*>(window.app->gate()->screen()))) {
            std::fprintf(stderr, "The window did not lock.\n");
            std::exit(1);
        }
        // The owner types for longer than the lock screen takes to fade in: Enter comes once
        // the fade has ended (its effect is dropped then), as it does at the keyboard.
        if (!waitUntil([&] { return lock->graphicsEffect() == nullptr; }, 5000)) {
            std::fprintf(stderr, "The lock screen kept fading in.\n");
            std::exit(1);
        }
        QLineEdit* field = lock->passwordBox()->lineEdit();
        field->setText(test::OwnerWindow::kMaster);
        test::settle();

        watch.start();
        QTest::keyClick(field, Qt::Key_Return);
        if (!waitUntil([&] { return watch.paintedNs().has_value(); }, 120000)) {
            std::fprintf(stderr, "The vault list painted no frame with the entries.\n");
            std::exit(1);
        }
        windowMs.push_back(double(*watch.paintedNs()) / 1e6);
        test::settle();

        QElapsedTimer floor;
        floor.start();
        const QByteArray key = EncryptionService::pbkdf2Sha256(
            "correct horse battery staple", "0123456789abcdef", EncryptionService::kIterations, 32);
        derivationMs.push_back(double(floor.nsecsElapsed()) / 1e6);
        benchmark::DoNotOptimize(key.constData());
        floor.restart();
        if (rawLoad(raw, load) != entries) {
            std::fprintf(stderr, "The raw load read the wrong rows.\n");
            std::exit(1);
        }
        rawLoadMs.push_back(double(floor.nsecsElapsed()) / 1e6);
        std::printf("  run %d: window %.1f ms, derivation %.1f ms + raw load %.1f ms\n", run + 1,
                    windowMs.back(), derivationMs.back(), rawLoadMs.back());
        std::fflush(stdout);
    }
    Figures figures{.windowMs = median(windowMs),
                    .derivationMs = median(derivationMs),
                    .rawLoadMs = median(rawLoadMs)};
    figures.floorMs = figures.derivationMs + figures.rawLoadMs;
    return figures;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!serverAvailable())
        return 1;
    const std::vector<int> runs = listOf("QUILLBOX_BENCH_RUNS", "5");
    std::vector<std::pair<int, Figures>> results;
    for (int size : listOf("QUILLBOX_BENCH_SIZES", "10000,100000"))
        results.emplace_back(size, measure(size, runs.empty() ? 5 : runs.front()));

    std::printf("\nRatios (ours / floor, medians)\n");
    for (const auto& [size, f] : results) {
        const std::string entries = QLocale(QLocale::English).toString(size).toStdString();
        std::printf("  %-64s %9.3f ms / %9.3f ms = %6.2f x   (target <= 1.3; floor: derivation "
                    "%.1f ms + raw load %.1f ms)\n",
                    ("Enter on the lock screen to the list's first frame, " + entries).c_str(),
                    f.windowMs, f.floorMs, f.windowMs / f.floorMs, f.derivationMs, f.rawLoadMs);
    }
    return 0;
}
