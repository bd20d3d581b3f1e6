#pragma once

#include "services/export_format.h"
#include "ui/core/theme/theme_mode_controller.h"
#include "utils/clock.h"
#include "utils/observable.h"

#include <QCoroTask>
#include <QPointer>
#include <optional>

namespace quillbox {

class AuthProvider;
class VaultFiles;
class VaultProvider;

// The settings screen's state: the vault's summary line, the server line, the
// theme, and the vault-wide actions (delete all data, export). It passes on
// every notice of the vault and of the theme controller, until disposed.
class SettingsViewModel : public Observable {
    Q_OBJECT
public:
    SettingsViewModel(AuthProvider& auth, VaultProvider* vault, ThemeModeController* theme,
                      VaultFiles& files, const Clock& clock = Clock::system(),
                      QObject* parent = nullptr);
    ~SettingsViewModel() override;

    // "3 items · 1 with 2FA · 0 favourites · 2 folders"
    QString statsLine() const;
    // "db.example.org:3307 · +1 · quillbox · TLS"; none without a server.
    std::optional<QString> serverLine() const;

    ThemeMode themeMode() const;
    QCoro::Task<> setThemeMode(ThemeMode mode);
    QCoro::Task<> deleteAllData();

    // Builds the file, names it and saves it where the owner picks; never raises.
    // An export fails with UnreadableEntriesError naming the entries that do not open,
    // unless `skipUnreadable`: then they are left out and counted in the result.
    QCoro::Task<ExportResult> exportVault(ExportFormat format, bool skipUnreadable = false);
    // "quillbox_backup_{date}.json" / "quillbox_export_{date}.csv" with today's
    // local date.
    QString exportFileName(ExportFormat format) const;

    void dispose();

private:
    QPointer<AuthProvider> m_auth;
    QPointer<VaultProvider> m_vault;
    QPointer<ThemeModeController> m_theme;
    VaultFiles& m_files;
    const Clock& m_clock;
    bool m_disposed = false;
};

} // namespace quillbox
