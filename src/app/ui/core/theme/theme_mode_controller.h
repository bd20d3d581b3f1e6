#pragma once

#include "utils/observable.h"

#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace quillbox {

enum class ThemeMode { system, light, dark };

QString themeModeName(ThemeMode mode);
std::optional<ThemeMode> themeModeFromName(const QString& name);

// Where the light/dark choice is kept.
class ThemeModeStore {
public:
    virtual ~ThemeModeStore() = default;
    virtual QCoro::Task<std::optional<ThemeMode>> read() = 0;
    virtual QCoro::Task<> write(ThemeMode mode) = 0;
};

// Keeps the choice in memory only.
class MemoryThemeModeStore : public ThemeModeStore {
public:
    QCoro::Task<std::optional<ThemeMode>> read() override;
    QCoro::Task<> write(ThemeMode mode) override;
    std::optional<ThemeMode> value() const { return m_value; }

private:
    std::optional<ThemeMode> m_value;
};

// Keeps the choice under "themeMode" in "ui_settings.json" of the application-support folder,
// leaving every other key of the file as it is. Without a folder it answers from memory;
// unreadable or malformed files read as empty; failed writes are logged and swallowed (the
// memory keeps the choice). File work runs off the UI thread.
class JsonFileThemeModeStore : public ThemeModeStore {
public:
    // The application-support folder, or none when the platform gives none.
    using DirectoryFn = std::function<std::optional<QString>()>;

    explicit JsonFileThemeModeStore(DirectoryFn directory = defaultDirectory());

    QCoro::Task<std::optional<ThemeMode>> read() override;
    QCoro::Task<> write(ThemeMode mode) override;

    static DirectoryFn defaultDirectory();
    static inline const QString fileName = QStringLiteral("ui_settings.json");

private:
    std::optional<QString> file() const;
    DirectoryFn m_directory;
    MemoryThemeModeStore m_memory;
};

// The light/dark choice of the app: `system` until the stored choice is read or the user
// picks one. A choice the user makes before the stored one arrives wins.
class ThemeModeController : public Observable {
    Q_OBJECT
public:
    explicit ThemeModeController(std::unique_ptr<ThemeModeStore> store = nullptr,
                                 QObject* parent = nullptr);

    ThemeMode mode() const { return m_mode; }
    bool userChose() const { return m_userChose; }

    QCoro::Task<> load();
    QCoro::Task<> setMode(ThemeMode mode);

private:
    std::unique_ptr<ThemeModeStore> m_store;
    ThemeMode m_mode = ThemeMode::system;
    bool m_userChose = false;
};

} // namespace quillbox
