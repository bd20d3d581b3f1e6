/*
 * Checks that AppSettings keeps its choices in the UI settings file and reads them back. The
 * fixture gives each test its own folder; a test may seed the file, then loads the settings,
 * changes them and reads the result through a second AppSettings or straight from the JSON. Writes
 * have to be waited for with waitForWrites before the file is read.
 */
#include "services/app_settings.h"
#include "services/ui_settings_file.h"
#include "support/run_task.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quillbox;
using namespace quillbox::test;

namespace {

struct AppSettingsFixture : ::testing::Test {
    QTemporaryDir dir;
    QString path() const { return dir.filePath(UiSettingsFile::fileName); }
    AppSettings::FileFn file() const {
        // The path is copied into the function, so it does not depend on the fixture object.
        return [p = path()]() -> std::optional<QString> { return p; };
    }
    void writeFile(const QByteArray& text) {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
};

} // namespace

TEST_F(AppSettingsFixture, ChoicesSurviveARestartAndTheThemeKeyIsKept) {
    // Neither key is set through AppSettings below, so both must come through its writes
    // unchanged.
    writeFile(R"({"themeMode":"dark","futureKey":[1,2]})");
    {
        AppSettings settings(file());
        runTask(settings.load()).get();
        settings.setLockAfterMinutes(std::nullopt);
        settings.setLockOnMinimise(true);
        settings.setClipboardClearSeconds(90);
        settings.setGeneratorStyle(GeneratorStyle::passphrase);
        settings.setPassphraseWords(8);
        settings.setPassphraseSeparator(QStringLiteral("."));
        settings.waitForWrites();
    }
    const Json stored = UiSettingsFile::read(path());
    EXPECT_EQ(stored.at("themeMode"), "dark");
    EXPECT_EQ(stored.at("futureKey"), Json::array({1, 2}));
    // No locking is stored as an explicit null, since a value that cannot be used reads as the
    // default number of minutes.
    EXPECT_TRUE(stored.at("lockAfterMinutes").is_null());

    AppSettings again(file());
    runTask(again.load()).get();
    EXPECT_EQ(again.lockAfterMinutes(), std::nullopt);
    EXPECT_TRUE(again.lockOnMinimise());
    EXPECT_EQ(again.clipboardClearSeconds(), 90);
    EXPECT_EQ(again.generatorStyle(), GeneratorStyle::passphrase);
    EXPECT_EQ(again.passphraseWords(), 8);
    EXPECT_EQ(again.passphraseSeparator(), QStringLiteral("."));
}

// The first text is valid JSON with unusable values, such as 7 minutes or a number given as a
// string. The second is an array instead of an object and the third is cut off in the middle. All
// of them must load without an error and give the defaults.
TEST_F(AppSettingsFixture, ValuesOutsideTheChoicesReadAsDefaults) {
    const QByteArray files[] = {
        R"({"lockAfterMinutes":7,"clipboardClearSeconds":"30","passphraseWords":99,
            "generatorStyle":"fancy","passphraseSeparator":"\u0000x","readableLength":3})",
        R"([1,2,3])",
        R"({"lockAfterMinutes":)",
    };
    for (const QByteArray& text : files) {
        SCOPED_TRACE(text.toStdString());
        writeFile(text);
        AppSettings settings(file());
        runTask(settings.load()).get();
        EXPECT_EQ(settings.lockAfterMinutes(), AppSettings::defaultLockAfterMinutes);
        EXPECT_EQ(settings.clipboardClearSeconds(), AppSettings::defaultClipboardClearSeconds);
        EXPECT_EQ(settings.generatorStyle(), GeneratorStyle::standard);
        EXPECT_EQ(settings.passphraseWords(), 6);
        EXPECT_EQ(settings.passphraseSeparator(), QStringLiteral("-"));
        EXPECT_EQ(settings.readableLength(), 24);
    }
}

TEST_F(AppSettingsFixture, TheLastOfManyQuickChangesIsWhatTheFileKeeps) {
    AppSettings settings(file());
    // The index runs through 0 to 3 and ends on 3 (39 % 4), so the list needs at least four
    // choices.
    for (int i = 0; i < 40; ++i)
        settings.setLockAfterMinutes(AppSettings::lockAfterChoices.at(i % 4));
    settings.setLockAfterMinutes(5);
    settings.waitForWrites();
    EXPECT_EQ(UiSettingsFile::read(path()).at("lockAfterMinutes"), 5);
}
