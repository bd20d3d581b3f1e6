#pragma once

#include "ui/features/settings/view_models/settings_view_model.h"

#include <QPointer>
#include <QWidget>

class QScrollArea;

namespace quillbox {

class AppSettings;
class AppSwitch;
class AuthProvider;
class SegmentedChoice;
class SettingsGroup;
class SettingsRow;
class TextLabel;
class VaultProvider;

// The settings section: security, the agent rules, data, appearance, deleting
// all data, the vault's summary and the version, in one scrolling column.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    static inline const QString versionLine = QStringLiteral("Quillbox 1.1.1");

    // Without `settings` the lock and clipboard rows are not shown.
    SettingsView(AuthProvider& auth, VaultProvider* vault, ThemeModeController* theme,
                 AppSettings* settings = nullptr, QWidget* parent = nullptr);
    ~SettingsView() override;

    SettingsViewModel* viewModel() const { return m_model; }

    // The flows behind the rows.
    void changeMasterPassword();
    void deleteAllData();
    void exportVault();
    void importEntries();
    void restoreBackup();

    // The whole column when there is room; the scroll area takes over below that.
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    QWidget* buildBody(AuthProvider& auth, VaultProvider* vault);
    void addLockRows(SettingsGroup* security);
    QCoro::Task<> runChangePassword();
    QCoro::Task<> runDeleteAll();
    QCoro::Task<> runExport();

    SettingsViewModel* m_model;
    QPointer<AuthProvider> m_auth;
    QScrollArea* m_scroll;
    QWidget* m_body;
    TextLabel* m_heading = nullptr;
    SettingsRow* m_serverRow = nullptr;
    SettingsRow* m_healthRow = nullptr;
    QPointer<VaultProvider> m_vault;
    SegmentedChoice* m_theme = nullptr;
    QPointer<AppSettings> m_settings;
    SegmentedChoice* m_lockAfter = nullptr;
    AppSwitch* m_lockOnMinimise = nullptr;
    AppSwitch* m_keepInTray = nullptr;
    SegmentedChoice* m_clipboard = nullptr;
    SegmentedChoice* m_retention = nullptr;
    TextLabel* m_stats = nullptr;
};

} // namespace quillbox
