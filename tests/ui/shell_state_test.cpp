// The observable state objects of the app frame, without widgets.
#include "support/run_task.h"
#include "ui/app/font_licenses.h"
#include "ui/core/theme/theme_mode_controller.h"
#include "ui/core/vault_selection.h"
#include "ui/core/window_size.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFuture>
#include <QPromise>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>

namespace quillbox {
namespace {

using namespace quillbox::test;

// Runs the state objects behind the app frame directly and counts their change notices with
// QSignalSpy. Coroutine loads and saves go through runTask, which drives each one to its end
// before the next assertion. The theme tests put a ThemeModeController on one of two stores: a
// JSON file in a temporary folder, or GatedStore, which holds a read back until the test releases
// it. The typing guard and the license registry are static, process-wide state, so their tests
// reset it before relying on it.
TEST(WindowSizeTest, WidthClassesAndMediumListWidth) {
    const struct {
        qreal width;
        WindowSize expected;
    } cases[] = {
        {0, WindowSize::compact},
        {599, WindowSize::compact},
        {599.5, WindowSize::compact},
        {600, WindowSize::medium},
        {1023, WindowSize::medium},
        {1024, WindowSize::expanded},
        {1399, WindowSize::expanded},
        {1400, WindowSize::expanded},
        {std::numeric_limits<qreal>::quiet_NaN(), WindowSize::compact},
    };
    // Medium starts at exactly 600, so 599.5 must not be rounded up into it. NaN compares false
    // with every bound and still has to end up as compact.
    for (const auto& c : cases)
        EXPECT_EQ(windowSizeForWidth(c.width), c.expected) << c.width;
    EXPECT_EQ(windowSizeOf(nullptr), WindowSize::compact);
    // The three values fit 40% of the width, held between 280 and 360: 800 gives 320, 1000 would
    // give 400 and is cut to 360, 650 would give 260 and is raised to 280.
    EXPECT_EQ(mediumListWidth(1000), 360);
    EXPECT_EQ(mediumListWidth(650), 280);
    EXPECT_EQ(mediumListWidth(800), 320);
}

TEST(VaultSelectionTest, NotifiesOnlyWhenTheIdChanges) {
    VaultSelection selection;
    QSignalSpy changed(&selection, &VaultSelection::changed);
    selection.select(QStringLiteral("a"));
    selection.select(QStringLiteral("a"));
    EXPECT_EQ(changed.size(), 1);
    EXPECT_TRUE(selection.isSelected(QStringLiteral("a")));
    EXPECT_FALSE(selection.isSelected(QStringLiteral("b")));
    selection.clear();
    selection.clear();
    // The spy's count is cumulative: one notice from the first select, one from the first clear.
    // The repeated calls add none.
    EXPECT_EQ(changed.size(), 2);
    EXPECT_FALSE(selection.selectedId().has_value());
}

TEST(ShellControllerTest, StartsOnVaultAndNotifiesOnlyOnChange) {
    ShellController shell;
    QSignalSpy changed(&shell, &ShellController::changed);
    EXPECT_EQ(shell.section(), ShellSection::vault);
    shell.select(ShellSection::vault);
    EXPECT_EQ(changed.size(), 0);
    shell.select(ShellSection::settings);
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(shellSectionInfo(ShellSection::vault).title, QStringLiteral("Vault"));
    EXPECT_EQ(shellSectionInfo(ShellSection::settings).navigationLabel, QStringLiteral("Settings"));
}

TEST(TypingGuardTest, RecentForOneSecondAfterAKeystroke) {
    // The guard is static, so a keystroke noted by an earlier test in the same process could still
    // count as recent.
    TypingGuard::reset();
    EXPECT_FALSE(TypingGuard::recentlyTyped());
    TypingGuard::noteTyping();
    EXPECT_TRUE(TypingGuard::recentlyTyped());
    // 50 ms past the one-second limit, so that timer granularity does not decide the result.
    QTest::qWait(1050);
    EXPECT_FALSE(TypingGuard::recentlyTyped());
}

// On macOS the body is empty and the test passes without checking a label.
TEST(SearchShortcutTest, LabelOutsideMacOs) {
#ifndef Q_OS_MACOS
    EXPECT_EQ(SearchShortcut::label(), QStringLiteral("Ctrl K"));
#endif
}

// Gives each test its own temporary folder. The "app" subfolder is not created up front, so a test
// that skips writeFile starts with neither folder nor file.
class ThemeModeFileTest : public ::testing::Test {
protected:
    QString path() const { return dir.path() + QStringLiteral("/app/ui_settings.json"); }
    // Each call builds a new store on the same folder, so a second controller has to get the mode
    // from disk and not from the first store's memory.
    std::unique_ptr<JsonFileThemeModeStore> store() const {
        const QString folder = dir.path() + QStringLiteral("/app");
        return std::make_unique<JsonFileThemeModeStore>(
            [folder]() -> std::optional<QString> { return folder; });
    }
    // WriteOnly truncates, so a second call replaces the earlier text. The QFile closes when the
    // helper returns, which flushes the text before a store reads it.
    void writeFile(const QByteArray& text) const {
        QDir().mkpath(dir.path() + QStringLiteral("/app"));
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // Returns a value, so it cannot use ASSERT_TRUE, which needs a void function. If the file does
    // not open, the parse of the empty text throws.
    nlohmann::ordered_json readFile() const {
        QFile file(path());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return nlohmann::ordered_json::parse(file.readAll().toStdString());
    }
    QTemporaryDir dir;
};

TEST_F(ThemeModeFileTest, WritingKeepsTheFilesOtherKeys) {
    writeFile(R"({"windowWidth": 1280, "themeMode": "light", "nested": {"a": [1, 2]}})");
    ThemeModeController controller(store());
    // Loading first makes "light" the current mode, so the switch to dark is a real change that
    // has to be written.
    runTask(controller.load());
    EXPECT_EQ(controller.mode(), ThemeMode::light);
    runTask(controller.setMode(ThemeMode::dark));
    const auto json = readFile();
    EXPECT_EQ(json["themeMode"], "dark");
    EXPECT_EQ(json["windowWidth"], 1280);
    EXPECT_EQ(json["nested"]["a"][1], 2);
}

TEST_F(ThemeModeFileTest, MissingFolderAndFileAreCreated) {
    ThemeModeController controller(store());
    runTask(controller.setMode(ThemeMode::light));
    EXPECT_EQ(readFile()["themeMode"], "light");
    ThemeModeController again(store());
    runTask(again.load());
    EXPECT_EQ(again.mode(), ThemeMode::light);
}

TEST_F(ThemeModeFileTest, UnusableFilesReadAsEmpty) {
    // Four ways to be unusable: no JSON at all, JSON that is not an object, an unknown mode name,
    // and a mode of the wrong type. Each one leaves the default mode and sends no notice.
    for (const QByteArray& text :
         {QByteArray("not json"), QByteArray("[1, 2]"), QByteArray(R"({"themeMode": "sepia"})"),
          QByteArray(R"({"themeMode": 3})")}) {
        writeFile(text);
        ThemeModeController controller(store());
        QSignalSpy changed(&controller, &ThemeModeController::changed);
        runTask(controller.load());
        EXPECT_EQ(controller.mode(), ThemeMode::system) << text.constData();
        EXPECT_EQ(changed.size(), 0);
    }
    writeFile("not json");
    ThemeModeController controller(store());
    runTask(controller.setMode(ThemeMode::dark)); // a malformed file is replaced
    EXPECT_EQ(readFile()["themeMode"], "dark");
}

// A store whose read answers only when the test opens the gate.
class GatedStore : public ThemeModeStore {
public:
    // Reads stored only after the gate has finished, so a test may set it at any time before that.
    QCoro::Task<std::optional<ThemeMode>> read() override {
        QFuture<void> future = gate.future();
        co_await future;
        co_return stored;
    }
    // Does not wait for the gate, so a setMode can complete while a read is still pending.
    QCoro::Task<> write(ThemeMode mode) override {
        written.append(mode);
        co_return;
    }
    QPromise<void> gate;
    std::optional<ThemeMode> stored;
    QList<ThemeMode> written;
};

TEST(ThemeModeControllerTest, TheUsersChoiceWinsOverALateRead) {
    auto owned = std::make_unique<GatedStore>();
    // The controller takes ownership below. This raw pointer stays valid for as long as the
    // controller lives.
    GatedStore* store = owned.get();
    store->stored = ThemeMode::light;
    store->gate.start();
    ThemeModeController controller(std::move(owned));
    QSignalSpy changed(&controller, &ThemeModeController::changed);
    // The task is kept instead of run to its end: its read cannot answer before the gate finishes,
    // and running it here would wait forever.
    auto loading = controller.load();
    runTask(controller.setMode(ThemeMode::dark));
    store->gate.finish(); // the stored "light" arrives now
    runTask(std::move(loading));
    EXPECT_EQ(controller.mode(), ThemeMode::dark);
    // The single notice is from the choice of dark. Applying the late "light" would have added a
    // second one.
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(store->written, QList<ThemeMode>{ThemeMode::dark});
}

TEST(ThemeModeControllerTest, StoredModeIsTakenWhenTheUserHasNotChosen) {
    auto owned = std::make_unique<GatedStore>();
    owned->stored = ThemeMode::dark;
    owned->gate.start();
    // The gate is open before the load starts, so the read does not have to wait.
    owned->gate.finish();
    ThemeModeController controller(std::move(owned));
    QSignalSpy changed(&controller, &ThemeModeController::changed);
    runTask(controller.load());
    EXPECT_EQ(controller.mode(), ThemeMode::dark);
    EXPECT_EQ(changed.size(), 1);
    runTask(controller.setMode(ThemeMode::dark)); // same mode: no notice, no write
    EXPECT_EQ(changed.size(), 1);
}

TEST(ThemeModeStoreTest, WithoutAFolderTheChoiceLivesInMemory) {
    JsonFileThemeModeStore store([]() -> std::optional<QString> { return std::nullopt; });
    EXPECT_FALSE(runTask(store.read()).get().has_value());
    runTask(store.write(ThemeMode::dark));
    // Has to be the same store object, as no file holds the value.
    EXPECT_EQ(runTask(store.read()).get(), ThemeMode::dark);
}

TEST(ThemeModeStoreTest, AFailedWriteIsSwallowedAndKeptInMemory) {
    QTemporaryDir dir;
    QFile blocker(dir.path() + QStringLiteral("/file"));
    // Opening for writing creates the file on disk, which is what blocks the path.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The "folder" is a file: nothing can be created under it.
    JsonFileThemeModeStore store(
        [p = blocker.fileName()]() -> std::optional<QString> { return p; });
    const auto end = runTask(store.write(ThemeMode::light));
    EXPECT_TRUE(end.ok());
    EXPECT_EQ(runTask(store.read()).get(), ThemeMode::light);
}

TEST(FontLicensesTest, OneSourceWithTheThreeFamiliesReadOnDemand) {
    // Drops sources that other tests may have registered, as the count below has to be exactly 1.
    LicenseRegistry::resetForTests();
    registerFontLicenses();
    EXPECT_EQ(LicenseRegistry::sourceCount(), 1);
    const QList<LicenseEntry> entries = LicenseRegistry::collect();
    // Fatal on purpose, since the lines below index three entries.
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].packages, QStringList{QStringLiteral("Inter")});
    EXPECT_EQ(entries[1].packages, QStringList{QStringLiteral("Plus Jakarta Sans")});
    EXPECT_EQ(entries[2].packages, QStringList{QStringLiteral("JetBrains Mono")});
    for (const auto& entry : entries)
        EXPECT_GT(entry.paragraphs.size(), 3) << entry.packages.first().toStdString();
    // Leaves the registry empty for the tests that follow.
    LicenseRegistry::resetForTests();
}

} // namespace
} // namespace quillbox
