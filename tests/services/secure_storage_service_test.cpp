/*
 * Exercises a store for one key text and two flags that keeps them in the operating system's
 * secret store and falls back to a JSON file in the data folder once a call there fails. The
 * fall-back is state of the whole process, shared by the instances, so the fixture resets it
 * around each test. The tests switch failures on in a fake store, run the service's tasks to their
 * end with runTask, then look behind the service at the fake's entries or at the file. The last
 * test repeats the main path against a real keyring.
 */
#include "services/keychain_secret_store.h"
#include "services/secure_storage_service.h"
#include "support/fake_secret_store.h"
#include "support/private_session_bus.h"
#include "support/run_task.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace quillbox;
using namespace quillbox::test;

namespace {

const QString kMaterial = QStringLiteral("q9V2mXh0Yl8b0p3yK7sWcJ4tR1uZ6aNfE5dGhL2oPvA=");

class SecureStorageTest : public testing::Test {
protected:
    void SetUp() override {
        SecureStorageService::resetForTests();
        // An invalid QTemporaryDir has an empty path, which would turn filePath into
        // /secure_storage.json at the root.
        ASSERT_TRUE(documents.isValid());
        ASSERT_TRUE(data.isValid());
    }
    void TearDown() override { SecureStorageService::resetForTests(); }

    // Services made here share one fake store and one pair of folders, so a second service sees
    // what the first one left.
    std::unique_ptr<SecureStorageService> makeService() {
        return std::make_unique<SecureStorageService>(
            SecureStorageService::Options{os, documents.path(), data.path()});
    }
    QString filePath() const { return data.path() + "/secure_storage.json"; }
    // Where older versions kept the file.
    QString formerPath() const { return documents.path() + "/quillbox/secure_storage.json"; }
    QByteArray fileContent() const {
        QFile file(filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The permissions apply only if the open creates the file, and the process umask may still
    // take bits away; an existing file is truncated and keeps its mode.
    static void writeAt(const QString& path, const QByteArray& content,
                        QFileDevice::Permissions permissions = QFileDevice::ReadOwner |
                                                               QFileDevice::WriteOwner) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly, permissions));
        file.write(content);
    }
    void writeFile(const QByteArray& content) { writeAt(filePath(), content); }
    // The mask drops the file type, so a regular file's 0100600 comes out as 0600. A failing stat
    // gives 0, which matches no expected mode.
    static unsigned modeOf(const QString& path) {
        struct stat info {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 0777 : 0;
    }

    QTemporaryDir documents;
    QTemporaryDir data;
    std::shared_ptr<FakeSecretStore> os = std::make_shared<FakeSecretStore>();
};

} // namespace

TEST_F(SecureStorageTest, WorkingOsStoreHoldsEverythingAndNoFileIsWritten) {
    auto storage = makeService();
    runTask(storage->storeVaultDataKeyMaterial(kMaterial)).get();
    runTask(storage->setVaultInitialized()).get();
    EXPECT_EQ(os->entries.value(SecureStorageService::kDataKeyMaterial), kMaterial);
    EXPECT_EQ(os->entries.value(SecureStorageService::kVaultInitialized), "true");
    EXPECT_TRUE(runTask(storage->isVaultInitialized()).get());
    // This flag was not written. An absent entry reads as false and does not count as a failure,
    // so usesFile stays false below.
    EXPECT_FALSE(runTask(storage->isBiometricsEnabled()).get());
    EXPECT_FALSE(SecureStorageService::usesFile());
    EXPECT_EQ(runTask(storage->fallbackFilePath()).get(), filePath());
    EXPECT_FALSE(QFile::exists(filePath()));
}

TEST_F(SecureStorageTest, OnlyTheExactTextTrueSetsAFlag) {
    // nullopt stands for an entry that is absent, the empty string for one that is there without
    // content; both must read as not set.
    const struct {
        std::optional<QString> stored;
        bool set;
    } cases[] = {{QStringLiteral("true"), true},
                 {QStringLiteral("TRUE"), false},
                 {QStringLiteral("True"), false},
                 {QStringLiteral("1"), false},
                 {QStringLiteral(" true"), false},
                 {QString(""), false},
                 {std::nullopt, false}};
    auto storage = makeService();
    for (const auto& c : cases) {
        os->entries.clear();
        if (c.stored) {
            os->entries.insert(SecureStorageService::kVaultInitialized, *c.stored);
            os->entries.insert(SecureStorageService::kBiometricsEnabled, *c.stored);
        }
        const QString label = c.stored.value_or("(absent)");
        EXPECT_EQ(runTask(storage->isVaultInitialized()).get(), c.set) << label.toStdString();
        EXPECT_EQ(runTask(storage->isBiometricsEnabled()).get(), c.set) << label.toStdString();
    }
}

TEST_F(SecureStorageTest, FailingWriteMovesValuesToTheFileButNeverTheKeyMaterial) {
    auto storage = makeService();
    runTask(storage->setVaultInitialized()).get(); // in the OS store while it works
    ASSERT_TRUE(runTask(storage->isVaultInitialized()).get());

    os->failWrites = true;
    // The failed write is not reported to the caller: the service switches to the fall-back, and
    // the material stays in memory.
    ASSERT_TRUE(runTask(storage->storeVaultDataKeyMaterial(kMaterial)).ok());
    EXPECT_TRUE(SecureStorageService::usesFile());
    // Compared again further down to show that after the fall-back neither this service nor a
    // second one calls the OS store.
    const int callsAtFallBack = os->calls;
    // The OS store's earlier value is no longer visible: reads answer from the file.
    EXPECT_FALSE(runTask(storage->isVaultInitialized()).get());
    EXPECT_FALSE(fileContent().contains(kMaterial.toLatin1()));

    runTask(storage->setVaultInitialized()).get();
    EXPECT_EQ(fileContent(), QByteArray(R"({"quillbox_vault_initialized":"true"})"));
    EXPECT_EQ(modeOf(filePath()), 0600u);
    // Every instance in the process follows the fall-back and shares the values.
    auto another = makeService();
    EXPECT_TRUE(runTask(another->isVaultInitialized()).get());
    EXPECT_EQ(os->calls, callsAtFallBack);
    EXPECT_FALSE(fileContent().contains(kMaterial.toLatin1()));

    // Clearing removes the flags from the file and the key material from memory.
    runTask(another->clearAll()).get();
    EXPECT_FALSE(runTask(storage->isVaultInitialized()).get());
    EXPECT_EQ(fileContent(), QByteArray("{}"));
}

TEST_F(SecureStorageTest, DamagedOrForeignFileReadsAsEmptyAndTheNextWriteReplacesIt) {
    // Three kinds of damage: JSON cut off in the middle, valid JSON that is not an object, and
    // bytes that are not text. The last needs its length given, since the leading zero byte would
    // end a C string.
    for (const QByteArray& damaged : {QByteArray("{\"quillbox_vault_initialized\":\"tr"),
                                      QByteArray("[\"true\"]"), QByteArray("\x00\xff", 2)}) {
        // The round before left the process on the file; without this the failing read would no
        // longer be what causes the fall-back.
        SecureStorageService::resetForTests();
        writeFile(damaged);
        os->failReads = true;
        auto storage = makeService();
        EXPECT_FALSE(runTask(storage->isVaultInitialized()).get()) << damaged.toStdString();
        EXPECT_TRUE(SecureStorageService::usesFile());
        runTask(storage->setVaultInitialized()).get();
        EXPECT_EQ(fileContent(), QByteArray(R"({"quillbox_vault_initialized":"true"})"));
    }
}

TEST_F(SecureStorageTest, FileValuesAreReadAsTextAndOldKeyMaterialIsRemovedFromTheFile) {
    // A file left by an older version: the key material in it, a flag written as JSON true,
    // another as the number 1, and an entry of someone else.
    writeFile(R"({"quillbox_data_key_material":"OLDMATERIAL","quillbox_vault_initialized":true,)"
              R"("quillbox_biometrics_enabled":1,"other":"kept"})");
    os->failReads = true;
    auto storage = makeService();
    // Members are turned into text before the comparison with "true": JSON true becomes "true" and
    // counts, the number 1 becomes "1" and does not.
    EXPECT_TRUE(runTask(storage->isVaultInitialized()).get());
    EXPECT_FALSE(runTask(storage->isBiometricsEnabled()).get());
    // Only reads have run so far, so reading alone removes the old material and writes the rest
    // back.
    const QByteArray content = fileContent();
    EXPECT_FALSE(content.contains("OLDMATERIAL")) << content.toStdString();
    EXPECT_TRUE(content.contains(R"("other":"kept")"));
}

TEST_F(SecureStorageTest, ClearAllRemovesExactlyTheThreeKeys) {
    // The fourth key shares the prefix of the others, so a clearAll that went by prefix would fail
    // here.
    os->entries = {{SecureStorageService::kDataKeyMaterial, kMaterial},
                   {SecureStorageService::kVaultInitialized, "true"},
                   {SecureStorageService::kBiometricsEnabled, "true"},
                   {QStringLiteral("quillbox_server_password"), "other"}};
    auto storage = makeService();
    runTask(storage->clearAll()).get();
    EXPECT_EQ(os->entries.keys(), QStringList{"quillbox_server_password"});
    EXPECT_FALSE(runTask(storage->isVaultInitialized()).get());

    // The same through the file after a failing delete.
    writeFile(R"({"quillbox_vault_initialized":"true","other":"kept"})");
    SecureStorageService::resetForTests();
    // The flag is now in the file but not in the OS store. The refused removal starts the
    // fall-back in the middle of clearAll, which must then clear the file as well.
    os->failRemoves = true;
    auto fresh = makeService();
    runTask(fresh->clearAll()).get();
    EXPECT_TRUE(SecureStorageService::usesFile());
    EXPECT_EQ(fileContent(), QByteArray(R"({"other":"kept"})"));
}

TEST_F(SecureStorageTest, AFileInTheDocumentsFolderMovesToTheDataFolderOnFirstUse) {
    const QByteArray content = R"({"quillbox_vault_initialized":"true","other":"kept"})";
    // Left readable by others: it arrives readable and writable by the user alone.
    writeAt(formerPath(), content,
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                QFileDevice::ReadOther);
    // The failing read makes this the first use of the file, and with it the moment of the move.
    os->failReads = true;
    auto storage = makeService();
    EXPECT_TRUE(runTask(storage->isVaultInitialized()).get());
    EXPECT_EQ(runTask(storage->fallbackFilePath()).get(), filePath());
    EXPECT_EQ(fileContent(), content);
    EXPECT_EQ(modeOf(filePath()), 0600u);
    EXPECT_FALSE(QFile::exists(formerPath()));
    EXPECT_FALSE(QFileInfo::exists(documents.path() + "/quillbox")); // the emptied folder goes

    // A file already in the data folder wins; the one in the documents stays untouched.
    SecureStorageService::resetForTests();
    // Holds only the other flag, so a merge of the two files would show as biometrics being
    // enabled.
    writeAt(formerPath(), R"({"quillbox_biometrics_enabled":"true"})");
    auto again = makeService();
    EXPECT_TRUE(runTask(again->isVaultInitialized()).get());
    EXPECT_FALSE(runTask(again->isBiometricsEnabled()).get());
    EXPECT_EQ(fileContent(), content);
    EXPECT_TRUE(QFile::exists(formerPath()));
}

TEST_F(SecureStorageTest, WithoutItsFolderValuesLiveInMemoryOnly) {
    os->failWrites = true;
    // The null QString means there is no data folder. A documents folder is given all the same and
    // must not be used in its place.
    SecureStorageService storage(SecureStorageService::Options{os, documents.path(), QString()});
    runTask(storage.setVaultInitialized()).get();
    EXPECT_TRUE(runTask(storage.isVaultInitialized()).get());
    EXPECT_EQ(runTask(storage.fallbackFilePath()).get(), std::nullopt);
}

TEST_F(SecureStorageTest, ServiceMayGoAwayWhileAnOperationRuns) {
    auto storage = makeService();
    auto pending = storage->setVaultInitialized();
    // The caller still holds the task when the service is destroyed, so the task has to keep alive
    // on its own what it needs, such as the store.
    storage.reset();
    EXPECT_TRUE(runTask(std::move(pending)).ok());
    EXPECT_EQ(os->entries.value(SecureStorageService::kVaultInitialized), "true");
}

// The real OS store: gnome-keyring's Secret Service on a private session bus.
TEST(SecureStorageKeychainTest, RealSecretServiceKeepsValuesAndClearAllLeavesOtherEntries) {
    PrivateSessionBus bus;
    if (!bus.start())
        GTEST_SKIP() << bus.problem().toStdString();
    ASSERT_TRUE(bus.startSecretService("known keyring password")) << bus.problem().toStdString();
    // Set before the keychain store is created, so that it talks to the private bus and not to the
    // user's own keyring.
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    SecureStorageService::resetForTests();
    QTemporaryDir documents;

    auto keychain = std::make_shared<KeychainSecretStore>();
    SecureStorageService storage(
        SecureStorageService::Options{keychain, documents.path(), documents.path()});
    runTask(keychain->write("quillbox_other_entry", "stays")).get();
    runTask(storage.storeVaultDataKeyMaterial(kMaterial)).get();
    runTask(storage.setVaultInitialized()).get();
    EXPECT_FALSE(SecureStorageService::usesFile());
    EXPECT_TRUE(runTask(storage.isVaultInitialized()).get());
    EXPECT_EQ(runTask(keychain->read(SecureStorageService::kDataKeyMaterial)).get(), kMaterial);
    EXPECT_FALSE(QFile::exists(documents.path() + "/secure_storage.json"));

    runTask(storage.clearAll()).get();
    // The biometrics entry was never written, so this also shows that removing a missing entry
    // does not count as a failure.
    EXPECT_FALSE(SecureStorageService::usesFile());
    for (const QString& key :
         {SecureStorageService::kDataKeyMaterial, SecureStorageService::kVaultInitialized,
          SecureStorageService::kBiometricsEnabled})
        EXPECT_EQ(runTask(keychain->read(key)).get(), std::nullopt) << key.toStdString();
    EXPECT_EQ(runTask(keychain->read("quillbox_other_entry")).get(), QStringLiteral("stays"));
    SecureStorageService::resetForTests();
}
