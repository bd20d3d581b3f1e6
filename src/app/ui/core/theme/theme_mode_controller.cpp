/*
 * Holds the current theme mode, tells listeners when it changes and keeps it in a store. load()
 * brings in the stored mode and setMode() records a choice; both are coroutines, and a flag
 * settles which wins if they overlap. The JSON store does its file work on a worker thread and
 * falls back on a memory store when the file yields no mode. Modes are stored by name, so the two
 * name functions must stay inverse to each other.
 */
#include "ui/core/theme/theme_mode_controller.h"

#include "models/errors.h"
#include "models/json_reader.h"
#include "services/ui_settings_file.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QStandardPaths>
#include <QtConcurrent>
#include <nlohmann/json.hpp>

namespace quillbox {

namespace {
Q_LOGGING_CATEGORY(lc, "JsonFileThemeModeStore")

QString writeMode(const QString& path, ThemeMode mode) {
    // The callback sets a single key of the object it is handed. The returned text describes a
    // failure and is empty on success.
    return UiSettingsFile::update(
        path, [mode](Json& object) { object["themeMode"] = themeModeName(mode).toStdString(); });
}

} // namespace

QString themeModeName(ThemeMode mode) {
    switch (mode) {
    case ThemeMode::system:
        return QStringLiteral("system");
    case ThemeMode::light:
        return QStringLiteral("light");
    case ThemeMode::dark:
        return QStringLiteral("dark");
    }
    return QStringLiteral("system");
}

std::optional<ThemeMode> themeModeFromName(const QString& name) {
    // Searching through themeModeName() keeps the spellings in one place, but a new mode must be
    // added to this list to be readable. The match is exact: "Dark" gives no mode.
    for (ThemeMode mode : {ThemeMode::system, ThemeMode::light, ThemeMode::dark})
        if (themeModeName(mode) == name)
            return mode;
    return std::nullopt;
}

QCoro::Task<std::optional<ThemeMode>> MemoryThemeModeStore::read() {
    co_return m_value;
}

QCoro::Task<> MemoryThemeModeStore::write(ThemeMode mode) {
    m_value = mode;
    co_return;
}

JsonFileThemeModeStore::JsonFileThemeModeStore(DirectoryFn directory)
    : m_directory(std::move(directory)) {}

JsonFileThemeModeStore::DirectoryFn JsonFileThemeModeStore::defaultDirectory() {
    return []() -> std::optional<QString> {
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        if (dir.isEmpty()) {
            qCDebug(lc).noquote() << "No settings directory: the platform gives none";
            return std::nullopt;
        }
        return dir;
    };
}

std::optional<QString> JsonFileThemeModeStore::file() const {
    try {
        // An empty function is treated as having no folder, since calling it would throw.
        // Exceptions from the function itself end the same way, through the catch below.
        const std::optional<QString> dir = m_directory ? m_directory() : std::nullopt;
        if (!dir)
            return std::nullopt;
        return *dir + QLatin1Char('/') + fileName;
    } catch (...) {
        qCDebug(lc).noquote() << "No settings directory:" << errorText(std::current_exception());
        return std::nullopt;
    }
}

QCoro::Task<std::optional<ThemeMode>> JsonFileThemeModeStore::read() {
    const std::optional<QString> path = file();
    if (!path)
        co_return co_await m_memory.read();
    // The path is copied into the task, so the worker thread touches no member of the store. A
    // missing or non-string entry yields a name that matches no mode, which leads to the memory
    // store.
    QFuture<QString> future = QtConcurrent::run([p = *path]() {
        const Json object = UiSettingsFile::read(p);
        const auto it = object.find("themeMode");
        if (it == object.end() || !it->is_string())
            return QString();
        return QString::fromStdString(it->get<std::string>());
    });
    const QString name = co_await future;
    if (const auto mode = themeModeFromName(name))
        co_return mode;
    co_return co_await m_memory.read();
}

QCoro::Task<> JsonFileThemeModeStore::write(ThemeMode mode) {
    // Memory comes first, so the choice is kept even when there is no folder or the file cannot be
    // written.
    co_await m_memory.write(mode);
    const std::optional<QString> path = file();
    if (!path)
        co_return;
    QFuture<QString> future = QtConcurrent::run([p = *path, mode]() { return writeMode(p, mode); });
    const QString failure = co_await future;
    if (!failure.isEmpty())
        qCWarning(lc).noquote() << "Cannot save the theme:" << failure;
}

ThemeModeController::ThemeModeController(std::unique_ptr<ThemeModeStore> store, QObject* parent)
    : Observable(parent),
      m_store(store ? std::move(store) : std::make_unique<JsonFileThemeModeStore>()) {}

QCoro::Task<> ThemeModeController::load() {
    // The controller may be destroyed while the read is pending, so its members are touched again
    // only after this pointer has been checked.
    QPointer<ThemeModeController> self(this);
    const std::optional<ThemeMode> stored = co_await m_store->read();
    if (!self)
        co_return;
    // A stored mode that arrives late must not undo the user's choice, and an equal one gives
    // listeners nothing to react to.
    if (stored && !m_userChose && *stored != m_mode) {
        m_mode = *stored;
        notifyListeners();
    }
}

QCoro::Task<> ThemeModeController::setMode(ThemeMode mode) {
    // Set before the comparison, because picking the mode already shown is a choice too: if the
    // user picks system while a stored dark is still loading, the mode stays system.
    m_userChose = true;
    if (mode == m_mode)
        co_return;
    m_mode = mode;
    // Listeners hear of the change before the write starts, so the interface does not wait for the
    // disk.
    notifyListeners();
    co_await m_store->write(mode);
}

} // namespace quillbox
