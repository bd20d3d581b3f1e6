#include "services/secure_storage_service.h"

#include "models/errors.h"
#include "models/json_reader.h"
#include "services/keychain_secret_store.h"
#include "utils/async.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMap>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>

namespace quillbox {

namespace {
Q_LOGGING_CATEGORY(lc, "SecureStorageService")

// Process-wide: the fall-back flag (it only ever turns on) and the in-memory copy of the
// fallback file. The map is touched on the event loop's thread only.
std::atomic<bool> g_useFile{false};
std::atomic<bool> g_holdsMaterial{false};

struct SharedValues {
    QMap<QString, QString> values;
    // Bumped by every save, so that a preparation that read the file before a save does not
    // put the older content back.
    quint64 saveGeneration = 0;
};

// Built on first use and then shared by every service, so a value written through one is seen by
// the others.
SharedValues& shared() {
    static SharedValues values;
    return values;
}

// What a preparation found on disk, read on a background thread.
struct Prepared {
    // None when there is no documents folder or the subfolder cannot be made; save() then writes
    // nothing and the map alone keeps the values.
    std::optional<QString> path;
    bool exists = false;
    std::optional<QByteArray> content; // none when the file could not be read
    quint64 generationAtStart = 0;
};

constexpr auto kPrivate = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr auto kOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                         QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

// The folder of the fallback file, and where older versions kept it (empty: nowhere else).
struct Places {
    QString folder;
    QString former;
};

Places placesOf(const std::optional<QString>& documentsFolder,
                const std::optional<QString>& dataFolder) {
    const QString documents =
        documentsFolder ? *documentsFolder
                        : QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString inDocuments =
        documents.isEmpty() ? QString() : documents + QStringLiteral("/quillbox");
#if defined(Q_OS_LINUX)
    // The program's data folder, beside its other files; older versions used the documents.
    const QString data = dataFolder
                             ? *dataFolder
                             : QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return {data, inDocuments};
#else
    Q_UNUSED(dataFolder);
    return {inDocuments, QString()};
#endif
}

#if defined(Q_OS_LINUX)
// Moves the file an older version left at `former` to `path` (which does not exist), readable
// and writable by the user alone; the former folder goes too when nothing else is in it.
void moveFormerFile(const QString& former, const QString& path) {
    if (!QFile::exists(former))
        return;
    if (std::rename(QFile::encodeName(former).constData(), QFile::encodeName(path).constData()) !=
        0) {
        // Another file system: a private copy first, then the old file goes.
        QFile old(former);
        if (!old.open(QIODevice::ReadOnly)) {
            qCWarning(lc) << "Cannot move the fallback file:" << old.errorString();
            return;
        }
        const QByteArray content = old.readAll();
        old.close();
        QFile copy(path);
        if (!copy.open(QIODevice::WriteOnly | QIODevice::NewOnly, kPrivate)) {
            qCWarning(lc) << "Cannot move the fallback file:" << copy.errorString();
            return;
        }
        if (copy.write(content) != content.size() || !copy.flush()) {
            qCWarning(lc) << "Cannot move the fallback file:" << copy.errorString();
            copy.close();
            copy.remove();
            return;
        }
        copy.close();
        old.remove();
    }
    QFile moved(path);
    if (moved.permissions() & kOthers)
        moved.setPermissions(kPrivate);
    QDir().rmdir(QFileInfo(former).absolutePath());
    qCInfo(lc).noquote() << QStringLiteral("Moved the fallback file to %1").arg(path);
}
#endif

QFuture<Prepared> startPreparation(Places places) {
    const quint64 generation = shared().saveGeneration;
    return QtConcurrent::run([places, generation] {
        Prepared found;
        found.generationAtStart = generation;
        if (places.folder.isEmpty())
            return found;
        if (!QDir().mkpath(places.folder))
            return found;
        const QString path = places.folder + QStringLiteral("/secure_storage.json");
#if defined(Q_OS_LINUX)
        if (!places.former.isEmpty() && !QFile::exists(path))
            moveFormerFile(places.former + QStringLiteral("/secure_storage.json"), path);
#endif
        found.path = path;
        QFile file(path);
        if (!file.exists())
            return found;
        found.exists = true;
        if (file.open(QIODevice::ReadOnly))
            found.content = file.readAll();
        return found;
    });
}

// Writes the compact JSON of the map, without the key material, to a file that is readable
// and writable by the user alone from the moment it exists. Failures are ignored: the map
// keeps the values for the rest of the process.
void save(const std::optional<QString>& path) {
    SharedValues& s = shared();
    ++s.saveGeneration;
    if (!path)
        return;
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (auto it = s.values.cbegin(); it != s.values.cend(); ++it) {
        if (it.key() != SecureStorageService::kDataKeyMaterial)
            object[it.key().toStdString()] = it.value().toStdString();
    }
    const QByteArray bytes = QByteArray::fromStdString(object.dump());
    QFile file(*path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, kPrivate)) {
        qCWarning(lc) << "Cannot save the fallback file:" << file.errorString();
        return;
    }
    if (file.permissions() & kOthers)
        file.setPermissions(kPrivate); // a file left by an older version
    if (file.write(bytes) != bytes.size())
        qCWarning(lc) << "Cannot save the fallback file:" << file.errorString();
}

// The text form of a JSON member value.
QString textOf(const nlohmann::ordered_json& value) {
    // A string is taken without its quotes, other values as their JSON text: both "true" and a
    // bare true become the text true, which the flag readers accept.
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

} // namespace

namespace detail {
struct SecureStorageState {
    std::shared_ptr<SecretStore> store;
    Places places;
    QFuture<Prepared> preparation;
    // Tells one preparation from the next, so that a waiter can see that the one it awaited has
    // been replaced.
    quint64 preparationId = 0;
    bool applied = false;
    std::optional<QString> path;

    void prepare() {
        preparation = startPreparation(places);
        ++preparationId;
        applied = false;
    }

    // Puts what the preparation read into the shared map.
    void apply(const Prepared& found) {
        // Set first and followed by no suspension, so of several operations waiting for the same
        // preparation just one applies it.
        applied = true;
        path = found.path;
        SharedValues& s = shared();
        // The path is kept even when the content is not. For example, a preparation started at
        // generation 4 is dropped once a save has made it 5, as the map already holds newer
        // values.
        if (!found.exists || s.saveGeneration != found.generationAtStart)
            return;
        // Key material lives in memory only; it survives the reload.
        const std::optional<QString> material =
            s.values.contains(SecureStorageService::kDataKeyMaterial)
                ? std::optional(s.values.value(SecureStorageService::kDataKeyMaterial))
                : std::nullopt;
        // Entries that are no longer in the file must not linger, so the map is rebuilt from
        // nothing. If the file could not be read, it stays empty apart from the key material.
        s.values.clear();
        bool materialInFile = false;
        if (found.content) {
            std::optional<Json> decoded;
            // Exceeding a decoder limit leaves the result empty, which leads to the same branch as
            // a damaged file.
            try {
                decoded = decodeJson(*found.content);
            } catch (const JsonLimitError&) {
            }
            if (decoded && decoded->is_object()) {
                const Json& json = *decoded;
                for (auto it = json.begin(); it != json.end(); ++it) {
                    const QString key = QString::fromStdString(it.key());
                    // The file's copy is not loaded; it is only noted, so that the file gets
                    // rewritten below.
                    if (key == SecureStorageService::kDataKeyMaterial)
                        materialInFile = true;
                    else
                        s.values.insert(key, textOf(it.value()));
                }
            } else {
                qCWarning(lc) << "The fallback file is damaged; it reads as empty";
            }
        }
        if (material)
            s.values.insert(SecureStorageService::kDataKeyMaterial, *material);
        if (materialInFile) {
            // Written by an older version: the key material leaves the file.
            qCInfo(lc) << "Removing key material from the fallback file";
            // Has to come after the map is complete, since save() writes the map's content over
            // the file and skips the key material.
            save(path);
        }
    }
};
} // namespace detail

namespace {

using State = std::shared_ptr<detail::SecureStorageState>;

QCoro::Task<> ready(State s) {
    // The id and the future are copied before the wait because prepare() may replace both while
    // this coroutine is suspended. A result whose id is outdated, or that another waiter has
    // applied, is ignored.
    const quint64 id = s->preparationId;
    auto future = s->preparation;
    const Prepared found = co_await future;
    if (s->preparationId == id && !s->applied)
        s->apply(found);
}

// Every read, write and clear: the OS store unless the process has fallen back; the first
// failure of the OS store turns the fall-back on and the file action answers instead.
template <typename T>
QCoro::Task<T> route(State s, std::function<QCoro::Task<T>(SecretStore&)> osAction,
                     std::function<T()> fileAction) {
    co_await ready(s);
    if (!g_useFile.load()) {
        // Carries the error's type name out of the handler: co_await is not allowed inside a catch
        // block, so the switch to the file happens after it.
        QString failure;
        try {
            T value = co_await osAction(*s->store);
            co_return value;
        } catch (...) {
            failure = errorTypeName(std::current_exception());
        }
        // exchange() returns the previous value, so when several operations fail at about the same
        // time, only the first one logs the switch.
        if (!g_useFile.exchange(true))
            qCInfo(lc).noquote() << QStringLiteral(
                                        "The OS secure store failed (%1); values are kept "
                                        "in the fallback file from now on")
                                        .arg(failure);
        // Reads the file again, as it may have changed since this service was built. Nothing is
        // copied over from the store; the file action works on the map alone.
        s->prepare();
        co_await ready(s);
    }
    // Runs without suspending, so no other task on the event loop can come between a change to the
    // map and its save.
    co_return fileAction();
}

// Not a coroutine itself: it hands on the task of route(). The actions capture the key by value
// because they may run after this function has returned.
QCoro::Task<std::optional<QString>> readKey(State s, QString key) {
    return route<std::optional<QString>>(
        s, [key](SecretStore& store) { return store.read(key); },
        [key]() -> std::optional<QString> {
            const auto& values = shared().values;
            return values.contains(key) ? std::optional(values.value(key)) : std::nullopt;
        });
}

// The store action is a coroutine that uses its captures after suspending. They stay valid because
// route() keeps the std::function in its own frame until the action is done.
QCoro::Task<Unit> writeKey(State s, QString key, QString value) {
    return route<Unit>(
        s,
        [key, value](SecretStore& store) -> QCoro::Task<Unit> {
            co_await store.write(key, value);
            co_return Unit{};
        },
        [s, key, value]() {
            shared().values.insert(key, value);
            // Key material stays in the map and causes no save, so the generation does not move
            // either; that is why apply() carries it across a reload by itself.
            if (key != SecureStorageService::kDataKeyMaterial)
                save(s->path);
            return Unit{};
        });
}

// Only the exact text true counts as set; a missing entry, "TRUE" or "1" reads as false.
QCoro::Task<bool> readFlag(State s, QString key) {
    const std::optional<QString> value = co_await readKey(s, key);
    co_return value == QStringLiteral("true");
}

QCoro::Task<bool> readInitialized(State s) {
    const std::optional<QString> value =
        co_await readKey(s, SecureStorageService::kVaultInitialized);
    const bool result = value == QStringLiteral("true");
    qCDebug(lc).noquote() << QStringLiteral("Vault initialized check - value: %1, result: %2")
                                 .arg(value.value_or(QStringLiteral("null")),
                                      result ? QStringLiteral("true") : QStringLiteral("false"));
    co_return result;
}

QCoro::Task<> writeInitialized(State s) {
    qCInfo(lc).noquote() << "Setting vault initialized to true";
    // A failing store does not end up here as an error, since route() then records the flag in the
    // map and the file.
    co_await writeKey(s, SecureStorageService::kVaultInitialized, QStringLiteral("true"));
    qCInfo(lc).noquote() << "Vault initialized flag set successfully";
}

const QStringList& ownKeys() {
    static const QStringList keys{
        SecureStorageService::kDataKeyMaterial, SecureStorageService::kDataKeyKept,
        SecureStorageService::kVaultInitialized, SecureStorageService::kBiometricsEnabled};
    return keys;
}

QCoro::Task<Unit> clearKeys(State s) {
    return route<Unit>(
        s,
        [](SecretStore& store) -> QCoro::Task<Unit> {
            // A remove that throws ends the loop, and route() then runs the file action over the
            // full list.
            for (const QString& key : ownKeys())
                co_await store.remove(key);
            co_return Unit{};
        },
        [s]() {
            for (const QString& key : ownKeys())
                shared().values.remove(key);
            // One save after the loop, so the file is written once and not once per key.
            save(s->path);
            return Unit{};
        });
}

QCoro::Task<Unit> removeKey(State s, QString key) {
    return route<Unit>(
        s,
        [key](SecretStore& store) -> QCoro::Task<Unit> {
            co_await store.remove(key);
            co_return Unit{};
        },
        [s, key]() {
            // Removing a key that the map does not hold does nothing, in line with the store's
            // contract.
            shared().values.remove(key);
            if (key != SecureStorageService::kDataKeyMaterial)
                save(s->path);
            return Unit{};
        });
}

// Turns a task with a Unit result into one without a result. Unit exists because route() stores
// the outcome in a variable of type T, which cannot be void.
QCoro::Task<> discard(QCoro::Task<Unit> task) {
    co_await std::move(task);
}

QCoro::Task<> storeMaterial(State s, QString material) {
    // Noted before the write: a program ending while it runs may leave the item.
    g_holdsMaterial = true;
    co_await writeKey(s, SecureStorageService::kDataKeyMaterial, std::move(material));
}

QCoro::Task<> clearOwn(State s) {
    co_await clearKeys(s);
    g_holdsMaterial = false;
}

QCoro::Task<> removeMaterial(State s) {
    co_await removeKey(s, SecureStorageService::kDataKeyMaterial);
    co_await removeKey(s, SecureStorageService::kDataKeyKept);
    g_holdsMaterial = false;
}

// Waits first, because the path is not known until a preparation has been applied.
QCoro::Task<std::optional<QString>> preparedPath(State s) {
    co_await ready(s);
    co_return s->path;
}

} // namespace

SecureStorageService::SecureStorageService() : SecureStorageService(Options{}) {}

SecureStorageService::SecureStorageService(Options options)
    : m_state(std::make_shared<detail::SecureStorageState>()) {
    m_state->store =
        options.store ? std::move(options.store) : std::make_shared<KeychainSecretStore>();
    m_state->places = placesOf(options.documentsFolder, options.dataFolder);
    m_state->prepare();
}

SecureStorageService::~SecureStorageService() = default;

QCoro::Task<> SecureStorageService::storeVaultDataKeyMaterial(QString material) {
    return storeMaterial(m_state, std::move(material));
}

QCoro::Task<> SecureStorageService::removeVaultDataKeyMaterial() {
    return removeMaterial(m_state);
}

QCoro::Task<> SecureStorageService::setVaultDataKeyKept(bool kept) {
    return discard(kept ? writeKey(m_state, kDataKeyKept, QStringLiteral("true"))
                        : removeKey(m_state, kDataKeyKept));
}

QCoro::Task<bool> SecureStorageService::isVaultDataKeyKept() {
    return readFlag(m_state, kDataKeyKept);
}

QCoro::Task<bool> SecureStorageService::isVaultInitialized() {
    return readInitialized(m_state);
}

QCoro::Task<> SecureStorageService::setVaultInitialized() {
    return writeInitialized(m_state);
}

QCoro::Task<bool> SecureStorageService::isBiometricsEnabled() {
    return readFlag(m_state, kBiometricsEnabled);
}

QCoro::Task<> SecureStorageService::clearAll() {
    return clearOwn(m_state);
}

QCoro::Task<std::optional<QString>> SecureStorageService::fallbackFilePath() {
    return preparedPath(m_state);
}

// Answers for the whole process: a failure seen by one service switches all of them.
bool SecureStorageService::usesFile() {
    return g_useFile.load();
}

bool SecureStorageService::holdsKeyMaterial() {
    return g_holdsMaterial.load();
}

void SecureStorageService::resetForTests() {
    g_useFile = false;
    g_holdsMaterial = false;
    shared().values.clear();
    ++shared().saveGeneration;
}

} // namespace quillbox
