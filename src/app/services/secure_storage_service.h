#pragma once

#include "services/secret_store.h"

#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>

namespace quillbox {

namespace detail {
struct SecureStorageState;
}

// The few values Quillbox keeps on the desktop itself: the material of the current vault key,
// the flag beside it that says the agent rules keep it after the lock, and two flags. They go to
// the operating system's secure store; when that store fails once, every instance in the process
// uses the fallback file "secure_storage.json" from then on: on Linux in the program's data
// folder (beside its settings; a file that older versions left in the folder "quillbox" of the
// user's documents folder moves there on first use), elsewhere in the folder "quillbox" of the
// user's documents folder. It is a compact JSON object of text values, readable and writable by
// the user alone.
//
// The vault key material is never written to the fallback file: after a fall-back it is kept
// in memory only, for the rest of the process. The flags are written to the file.
//
// Every operation waits for the preparation of the fallback file, which starts at
// construction. Operations run on the event loop's thread; the object may be destroyed while
// one is running.
class SecureStorageService {
public:
    static inline const QString kDataKeyMaterial = QStringLiteral("quillbox_data_key_material");
    static inline const QString kVaultInitialized = QStringLiteral("quillbox_vault_initialized");
    static inline const QString kBiometricsEnabled = QStringLiteral("quillbox_biometrics_enabled");
    // "true" while the agent rules keep the key material after the lock; an item without it
    // (one written before the flag existed, too) was left behind by a program that ended
    // without locking.
    static inline const QString kDataKeyKept = QStringLiteral("quillbox_data_key_kept");

    struct Options {
        // The OS secure store; none gives the platform's store (QtKeychain).
        std::shared_ptr<SecretStore> store;
        // The user's documents folder (on Linux only where older versions kept the file); none
        // asks the platform, an empty text means there is none.
        std::optional<QString> documentsFolder;
        // The program's data folder, the file's own folder on Linux (unused elsewhere); none
        // asks the platform, an empty text means there is none (and so no fallback file).
        std::optional<QString> dataFolder;
    };

    SecureStorageService();
    explicit SecureStorageService(Options options);
    ~SecureStorageService();
    SecureStorageService(const SecureStorageService&) = delete;
    SecureStorageService& operator=(const SecureStorageService&) = delete;

    QCoro::Task<> storeVaultDataKeyMaterial(QString material);
    // Removes the vault key material and the flag beside it (the other flags stay).
    QCoro::Task<> removeVaultDataKeyMaterial();
    // Sets or removes the flag that the key material is kept after the lock.
    QCoro::Task<> setVaultDataKeyKept(bool kept);
    QCoro::Task<bool> isVaultDataKeyKept();
    QCoro::Task<bool> isVaultInitialized();
    QCoro::Task<> setVaultInitialized();
    QCoro::Task<bool> isBiometricsEnabled();
    // Removes exactly the four keys above; other entries stay.
    QCoro::Task<> clearAll();

    // The fallback file once prepared; none without its folder.
    QCoro::Task<std::optional<QString>> fallbackFilePath();

    // Whether the process has fallen back to the file (shared by every instance).
    static bool usesFile();
    // Whether this process wrote vault key material (or is writing it) and has not removed it
    // since: a program that ends now would leave the key behind.
    static bool holdsKeyMaterial();
    // Forgets the fall-back and the in-memory values: for tests only.
    static void resetForTests();

private:
    std::shared_ptr<detail::SecureStorageState> m_state;
};

} // namespace quillbox
