/*
 * Builds the settings screen as one scrolling column and runs the actions behind its rows. The
 * constructor makes the view model, lets buildBody() create the rows, then connects the change
 * signals of the model, the server settings and the stored settings to refresh(), which copies
 * current values back into the rows. Row controls write straight to the model or the stored
 * settings. Actions that need an answer run as detached coroutines and check after waiting that
 * the view still exists. The vault and the stored settings are optional, and rows that depend on
 * them are built only when they are given.
 */
#include "ui/features/settings/views/settings_view.h"

#include "models/errors.h"

#include "providers/auth_provider.h"
#include "providers/vault_health_monitor.h"
#include "providers/vault_provider.h"
#include "services/app_settings.h"
#include "ui/app/app_context.h"
#include "ui/core/detached.h"
#include "ui/core/navigation/message_host.h"
#include "ui/core/navigation/navigator.h"
#include "ui/core/platform_vault_files.h"
#include "ui/core/theme/app_icons.h"
#include "ui/core/widgets/app_switch.h"
#include "ui/core/widgets/confirm_dialog.h"
#include "ui/core/widgets/containers.h"
#include "ui/core/widgets/segmented_choice.h"
#include "ui/core/widgets/settings_group.h"
#include "ui/core/widgets/text_label.h"
#include "ui/core/window_size.h"
#include "ui/features/auth/views/server_connect_view.h"
#include "ui/features/open_limit/views/agent_rules_group.h"
#include "ui/features/open_limit/views/master_password_gate.h"
#include "ui/features/settings/views/change_password_dialog.h"
#include "ui/features/settings/views/export_dialog.h"
#include "ui/features/settings/views/import_dialog.h"
#include "ui/features/settings/views/restore_dialog.h"

#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quillbox {

namespace {

// The files service of the part of the window the view stands in, looked up
// when a file is opened or saved (the view is made before it is placed in the
// window).
class ContextVaultFiles : public VaultFiles {
public:
    // The pointer is plain and is not cleared when the widget dies, so this object must not
    // outlive the widget.
    explicit ContextVaultFiles(const QWidget* context) : m_context(context) {}
    QCoro::Task<std::optional<QString>> openText(QString fileType) override {
        return PlatformVaultFiles::of(m_context).openText(std::move(fileType));
    }
    QCoro::Task<std::optional<ImportFile>> openFile(QString fileType) override {
        return PlatformVaultFiles::of(m_context).openFile(std::move(fileType));
    }
    QCoro::Task<std::optional<QString>> saveText(QString fileType, QString suggestedName,
                                                 QString text) override {
        return PlatformVaultFiles::of(m_context).saveText(
            std::move(fileType), std::move(suggestedName), std::move(text));
    }

private:
    const QWidget* m_context;
};

// One files service per view, alive as long as the view.
class OwnedFiles : public QObject {
public:
    // The QObject base is there for the lifetime alone: ContextVaultFiles is no QObject and could
    // not be a child of the view by itself.
    explicit OwnedFiles(QWidget* view) : QObject(view), files(view) {}
    ContextVaultFiles files;
};

// The row has no parent yet; callers hand it to a group. The name becomes the object name, by
// which the row can be found in the widget tree.
SettingsRow* row(const QString& title, SettingsRow::Options options, const char* name) {
    auto* r = new SettingsRow(title, std::move(options));
    r->setObjectName(QString::fromLatin1(name));
    return r;
}

// Word wrap lets a long line break in a narrow window instead of widening the column.
TextLabel* footLine(const QString& text, const char* name) {
    auto* label = new TextLabel(text, TextRole::bodySmall, Tone::muted);
    label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

// Messages of this screen replace the one showing; 400 wide unless the window
// is compact.
void showSettingsMessage(QWidget* context, const QString& text) {
    showNarrowMessage(context, text);
}

} // namespace

// The order matters: buildBody() reads m_model for the theme and m_settings for the lock rows, and
// refresh() writes to rows that buildBody() has made. A null `vault` leaves out the health row and
// the agent rules; a null `settings` leaves out the lock, tray, clipboard and retention rows.
SettingsView::SettingsView(AuthProvider& auth, VaultProvider* vault, ThemeModeController* theme,
                           AppSettings* settings, QWidget* parent)
    : QWidget(parent), m_auth(&auth), m_settings(settings) {
    setObjectName(QStringLiteral("settingsView"));
    // Made before the model, which is given a reference to the files service inside it.
    auto* files = new OwnedFiles(this);
    m_model = new SettingsViewModel(auth, vault, theme, files->files, Clock::system(), this);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("settingsScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The body takes the width of the viewport, so its labels wrap and only the height is left to
    // scroll.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_body = buildBody(auth, vault);
    m_body->setAutoFillBackground(false);
    // QScrollArea needs the widget's layout to be in place before this call, so the body is handed
    // over fully built. The scroll area owns it from here on.
    m_scroll->setWidget(m_body);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scroll);
    connect(m_model, &SettingsViewModel::changed, this, &SettingsView::refresh);
    // The server row shows a value kept outside the model, so its changes need a connection of
    // their own.
    connect(&auth.settings(), &ServerSettings::changed, this, &SettingsView::refresh);
    if (m_settings)
        connect(m_settings, &AppSettings::changed, this, &SettingsView::refresh);
    // Fills in what buildBody() leaves blank: the server line, the statistics and the health
    // subtitle.
    refresh();
}

SettingsView::~SettingsView() {
    // The model is a child of this view and is deleted only after this body has run, so it can
    // still be called here.
    m_model->dispose();
}

// Creates the column from top to bottom and keeps pointers to just those widgets that refresh() or
// resizeEvent() change later. The body has no parent until the scroll area takes it.
QWidget* SettingsView::buildBody(AuthProvider& auth, VaultProvider* vault) {
    auto* body = new QWidget();
    body->setObjectName(QStringLiteral("settingsBody"));
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(16, 24, 16, 24);
    layout->setSpacing(24);

    m_heading = new TextLabel(QStringLiteral("Settings"), TextRole::headline);
    m_heading->setObjectName(QStringLiteral("settingsHeading"));
    m_heading->setHeading(true);
    m_heading->setContentsMargins(8, 0, 8, 0);
    layout->addWidget(m_heading);

    auto* security = new SettingsGroup(QStringLiteral("Security"));
    SettingsRow::Options change;
    change.icon = Icons::key;
    change.action = [this]() { changeMasterPassword(); };
    security->addRow(row(QStringLiteral("Change master password"), change, "changePasswordRow"));
    SettingsRow::Options server;
    server.icon = Icons::dns;
    server.action = [this]() { ServerConnectView::show(this); };
    m_serverRow = row(QStringLiteral("Server"), server, "serverRow");
    security->addRow(m_serverRow);
    if (m_settings)
        addLockRows(security);
    if (vault) {
        SettingsRow::Options health;
        health.icon = QStringLiteral("health_and_safety");
        // Looks up the app context at the click, because the view is not in a window while the
        // rows are built. Without a context or a link for this screen the click does nothing.
        health.action = [this]() {
            if (AppContext* app = AppContext::of(this))
                if (app->links().vaultHealth)
                    app->links().vaultHealth(this);
        };
        m_healthRow = row(QStringLiteral("Vault health"), health, "vaultHealthRow");
        security->addRow(m_healthRow);
        // Set together with m_healthRow. refresh() tests both, since the row pointer stays set
        // while this guarded pointer turns null if the vault provider is destroyed.
        m_vault = vault;
        // The findings change on their own schedule, not with the model, so the health subtitle
        // has to listen to the monitor itself.
        connect(&VaultHealthMonitor::of(*vault), &VaultHealthMonitor::changed, this,
                &SettingsView::refresh);
    }
    layout->addWidget(security);

    if (vault)
        layout->addWidget(new AgentRulesGroup(*vault, &auth));

    auto* data = new SettingsGroup(QStringLiteral("Data"));
    SettingsRow::Options templates;
    templates.subtitle = QStringLiteral("Choose what each type of entry has");
    templates.icon = QStringLiteral("dashboard_customize");
    // Same late lookup as for vault health: the link is resolved at the click and may be empty.
    templates.action = [this]() {
        if (AppContext* app = AppContext::of(this))
            if (app->links().editTemplates)
                app->links().editTemplates(this);
    };
    data->addRow(row(QStringLiteral("Templates"), templates, "templatesRow"));
    SettingsRow::Options importing;
    importing.subtitle = QStringLiteral("Chrome, Firefox, Bitwarden, 1Password, KeePassXC, Aegis");
    importing.icon = QStringLiteral("file_download");
    importing.action = [this]() { importEntries(); };
    data->addRow(row(QStringLiteral("Import"), importing, "importRow"));
    SettingsRow::Options exporting;
    exporting.subtitle = QStringLiteral("CSV or JSON · not protected");
    exporting.icon = QStringLiteral("file_upload");
    exporting.action = [this]() { exportVault(); };
    data->addRow(row(QStringLiteral("Export"), exporting, "exportRow"));
    SettingsRow::Options restoring;
    restoring.subtitle = QStringLiteral("From a JSON backup made with Export");
    restoring.icon = QStringLiteral("settings_backup_restore");
    restoring.action = [this]() { restoreBackup(); };
    data->addRow(row(QStringLiteral("Restore from backup…"), restoring, "restoreRow"));
    layout->addWidget(data);

    auto* appearance = new SettingsGroup(QStringLiteral("Appearance"));
    // The enum values serve as segment values. The cast back in the callback below relies on the
    // same numbers, and so does setSelected() in refresh().
    m_theme = new SegmentedChoice(QStringLiteral("Theme"),
                                  {{int(ThemeMode::dark), QStringLiteral("Dark"), QString()},
                                   {int(ThemeMode::light), QStringLiteral("Light"), QString()},
                                   {int(ThemeMode::system), QStringLiteral("System"), QString()}},
                                  int(m_model->themeMode()));
    m_theme->setObjectName(QStringLiteral("themeChoice"));
    // Setting the theme is a coroutine while the callback is a plain function, so the task is run
    // detached with the view as its owner.
    m_theme->setOnChanged([this](const QVariant& value) {
        runDetached(this, m_model->setThemeMode(static_cast<ThemeMode>(value.toInt())),
                    QStringLiteral("keep the theme"));
    });
    SettingsRow::Options theme;
    theme.icon = QStringLiteral("contrast");
    // m_theme has to exist before the row is made, because the row takes it as its trailing
    // control.
    theme.trailing = m_theme;
    appearance->addRow(row(QStringLiteral("Theme"), theme, "themeRow"));
    layout->addWidget(appearance);

    auto* danger = new SettingsGroup();
    SettingsRow::Options remove;
    remove.danger = true;
    remove.icon = Icons::delete_;
    remove.action = [this]() { deleteAllData(); };
    danger->addRow(row(QStringLiteral("Delete all data"), remove, "deleteAllRow"));
    layout->addWidget(danger);

    auto* foot = new QWidget();
    auto* footLayout = new QVBoxLayout(foot);
    footLayout->setContentsMargins(0, 0, 0, 0);
    footLayout->setSpacing(4);
    // Starts empty; refresh() writes the model's statistics line into it.
    m_stats = footLine(QString(), "statsLine");
    footLayout->addWidget(m_stats);
    footLayout->addWidget(footLine(versionLine, "versionLine"));
    layout->addWidget(foot);
    // Takes up spare height below the last line, so the groups stay together at the top in a tall
    // window.
    layout->addStretch(1);
    return body;
}

// Needs m_settings to be set, as it reads the starting values without a check; buildBody() calls
// it only then. The callbacks do check, because they run later and the guarded pointer may have
// become null by that time.
void SettingsView::addLockRows(SettingsGroup* security) {
    // 0 stands for "Never" in both choices.
    QList<SegmentedChoice::Segment> lockSegments;
    // Labels are in minutes except for 60: a choice of 15 would read "15 min", while 60 reads "1
    // h".
    for (const int minutes : AppSettings::lockAfterChoices)
        lockSegments.append(
            {minutes, minutes == 60 ? QStringLiteral("1 h") : QStringLiteral("%1 min").arg(minutes),
             QString()});
    lockSegments.append({0, QStringLiteral("Never"), QString()});
    // An unset limit is stored as no value and shown as 0, which selects "Never".
    m_lockAfter = new SegmentedChoice(QStringLiteral("Lock after"), lockSegments,
                                      m_settings->lockAfterMinutes().value_or(0));
    m_lockAfter->setObjectName(QStringLiteral("lockAfterChoice"));
    // The reverse of the mapping above: 15 is stored as 15, and 0 is stored as no value. Storing a
    // plain 0 would blur "never" with a limit of zero minutes.
    m_lockAfter->setOnChanged([this](const QVariant& value) {
        if (m_settings)
            m_settings->setLockAfterMinutes(value.toInt() > 0 ? std::optional<int>(value.toInt())
                                                              : std::nullopt);
    });
    SettingsRow::Options lockAfter;
    lockAfter.icon = QStringLiteral("lock_clock");
    lockAfter.subtitle = QStringLiteral("Without input in the window");
    lockAfter.trailing = m_lockAfter;
    security->addRow(row(QStringLiteral("Lock after"), lockAfter, "lockAfterRow"));

    m_lockOnMinimise = new AppSwitch(QStringLiteral("Lock when minimised"));
    m_lockOnMinimise->setObjectName(QStringLiteral("lockOnMinimiseSwitch"));
    // The state is set before the callback is attached, so filling in the stored value is not
    // written back as if the user had changed it.
    m_lockOnMinimise->setOn(m_settings->lockOnMinimise());
    m_lockOnMinimise->setOnChanged([this](bool on) {
        if (m_settings)
            m_settings->setLockOnMinimise(on);
    });
    SettingsRow::Options minimise;
    minimise.icon = QStringLiteral("minimize");
    minimise.subtitle = QStringLiteral("The screen lock and sleep always lock the vault");
    minimise.trailing = m_lockOnMinimise;
    security->addRow(row(QStringLiteral("Lock when minimised"), minimise, "lockOnMinimiseRow"));

    const QString keepInTrayText =
        QStringLiteral("Keep running in the tray when the window is closed");
    m_keepInTray = new AppSwitch(keepInTrayText);
    m_keepInTray->setObjectName(QStringLiteral("keepInTraySwitch"));
    // Set before the callback for the same reason as the switch above.
    m_keepInTray->setOn(m_settings->keepInTray());
    m_keepInTray->setOnChanged([this](bool on) {
        if (m_settings)
            m_settings->setKeepInTray(on);
    });
    SettingsRow::Options tray;
    tray.icon = QStringLiteral("move_to_inbox");
    tray.subtitle = QStringLiteral("Where the desktop has a tray; the vault still locks by itself");
    tray.trailing = m_keepInTray;
    security->addRow(row(keepInTrayText, tray, "keepInTrayRow"));

    QList<SegmentedChoice::Segment> clearSegments;
    // Each choice is a number of seconds and is shown as such: 30 would read "30 s".
    for (const int seconds : AppSettings::clipboardClearChoices)
        clearSegments.append({seconds, QStringLiteral("%1 s").arg(seconds), QString()});
    clearSegments.append({0, QStringLiteral("Never"), QString()});
    m_clipboard = new SegmentedChoice(QStringLiteral("Clear clipboard"), clearSegments,
                                      m_settings->clipboardClearSeconds().value_or(0));
    m_clipboard->setObjectName(QStringLiteral("clipboardClearChoice"));
    // Uses the same convention as the lock time: a positive number is kept as seconds, 0 turns
    // into no value.
    m_clipboard->setOnChanged([this](const QVariant& value) {
        if (m_settings)
            m_settings->setClipboardClearSeconds(
                value.toInt() > 0 ? std::optional<int>(value.toInt()) : std::nullopt);
    });
    SettingsRow::Options clipboard;
    clipboard.icon = QStringLiteral("content_paste_off");
    clipboard.subtitle = QStringLiteral("Copied passwords, codes and answers");
    clipboard.trailing = m_clipboard;
    security->addRow(row(QStringLiteral("Clear clipboard"), clipboard, "clipboardClearRow"));

    QList<SegmentedChoice::Segment> keepSegments;
    // The labels count days, with 365 as the one exception: 30 would read "30 days", 365 reads "1
    // year".
    for (const int days : AppSettings::agentLogRetentionChoices)
        keepSegments.append(
            {days, days == 365 ? QStringLiteral("1 year") : QStringLiteral("%1 days").arg(days),
             QString()});
    // There is no "Never" here, so the setting is a plain number of days and needs no fallback
    // value.
    m_retention = new SegmentedChoice(QStringLiteral("Keep agent activity"), keepSegments,
                                      m_settings->agentLogRetentionDays());
    m_retention->setObjectName(QStringLiteral("activityRetentionChoice"));
    // The chosen number goes through unchanged, as no segment carries a special value.
    m_retention->setOnChanged([this](const QVariant& value) {
        if (m_settings)
            m_settings->setAgentLogRetentionDays(value.toInt());
    });
    SettingsRow::Options keep;
    keep.icon = QStringLiteral("history");
    keep.subtitle = QStringLiteral("Older lines go when the vault opens");
    keep.trailing = m_retention;
    security->addRow(row(QStringLiteral("Keep agent activity"), keep, "activityRetentionRow"));
}

QSize SettingsView::sizeHint() const {
    // QScrollArea limits its own size hint to a modest size, so the hint is taken from the column
    // itself.
    return m_body->sizeHint();
}

void SettingsView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // In a compact window the heading is hidden. The size class is looked at again on each resize,
    // so the heading returns when the window grows.
    m_heading->setVisible(windowSizeOf(this) != WindowSize::compact);
}

// Copies state into the widgets and never builds or removes rows, so it can run on any change
// signal, however often one comes.
void SettingsView::refresh() {
    const std::optional<QString> server = m_model->serverLine();
    // Without a server line the subtitle is cleared, so an old address does not stay behind.
    m_serverRow->setSubtitle(server.value_or(QString()));
    m_theme->setSelected(int(m_model->themeMode()));
    m_stats->setText(m_model->statsLine());
    if (m_healthRow && m_vault) {
        VaultHealthMonitor& health = VaultHealthMonitor::of(*m_vault);
        // The subtitle has three forms: 0 gives "Nothing to fix", 1 gives "1 entry needs a look",
        // 4 gives "4 entries need a look".
        const int n = health.entriesWithFindings();
        m_healthRow->setSubtitle(n == 0   ? QStringLiteral("Nothing to fix")
                                 : n == 1 ? QStringLiteral("1 entry needs a look")
                                          : QStringLiteral("%1 entries need a look").arg(n));
    }
    // If the settings are here now they were here when the rows were built, because the guarded
    // pointer can only go from set to null. That is why the five controls are used without checks
    // of their own.
    if (m_settings) {
        m_lockAfter->setSelected(m_settings->lockAfterMinutes().value_or(0));
        m_lockOnMinimise->setOn(m_settings->lockOnMinimise());
        m_keepInTray->setOn(m_settings->keepInTray());
        m_clipboard->setSelected(m_settings->clipboardClearSeconds().value_or(0));
        m_retention->setSelected(m_settings->agentLogRetentionDays());
    }
}

void SettingsView::changeMasterPassword() {
    // The public entry points are plain functions that row actions can call; the waiting is done
    // in the private coroutine.
    runDetached(this, runChangePassword(), QStringLiteral("change the master password"));
}

void SettingsView::deleteAllData() {
    runDetached(this, runDeleteAll(), QStringLiteral("delete all data"));
}

void SettingsView::exportVault() {
    runDetached(this, runExport(), QStringLiteral("export the vault"));
}

void SettingsView::importEntries() {
    showImportFlow(this);
}

void SettingsView::restoreBackup() {
    showRestoreFlow(this);
}

// Reports only a completed change. Cancelling the dialog, or the view going away while it is open,
// ends the flow without a message.
QCoro::Task<> SettingsView::runChangePassword() {
    // The view can be deleted while the dialog is open, and `this` must not be used after the wait
    // unless this pointer is still set.
    const QPointer<SettingsView> self(this);
    const bool changed = co_await showChangeMasterPasswordDialog(this);
    if (self && changed)
        showSettingsMessage(self, QStringLiteral("Master password changed"));
}

// Runs in order: a yes or no question, the master password, then the deletion. A refusal at either
// question ends the flow with nothing deleted.
QCoro::Task<> SettingsView::runDeleteAll() {
    const QPointer<SettingsView> self(this);
    const bool yes = co_await showConfirmDialog(
        this, QStringLiteral("Delete all data?"),
        QStringLiteral("Every account, code and sign-in guide is deleted and you "
                       "start over with "
                       "a new vault. This cannot be undone."),
        QStringLiteral("Delete all data"));
    // A view that was hidden while the question was open also stops the flow, so the password
    // dialog does not appear over another screen.
    if (!yes || !self || !self->isVisible())
        co_return;
    // Deleting the vault takes its master password, as it does on the command line.
    const bool confirmed =
        co_await showLoosenDialog(this, false, false, QStringLiteral("Delete all data"),
                                  QStringLiteral("Deleting the vault needs your master password."));
    // The same test again, as the password dialog was another wait during which the view could be
    // hidden or deleted.
    if (!confirmed || !self || !self->isVisible())
        co_return;
    // The screen goes with the vault; the window's navigator stays to say what happened.
    const qsizetype entries = m_vault ? m_vault->allAccounts().size() : 0;
    // These locals, with the entry count, are what the final message is made from. The count has
    // to be taken before the deletion, when the entries are still there to be counted.
    const QPointer<Navigator> navigator(Navigator::of(this));
    const QPointer<AuthProvider> auth(m_auth);
    // From here on no member is used, since the view may be gone when the deletion returns.
    co_await m_model->deleteAllData();
    if (!navigator || !auth)
        co_return;
    const QString what =
        entries == 1 ? QStringLiteral("1 entry") : QStringLiteral("%1 entries").arg(entries);
    // The outcome is read from the auth provider: an error there is shown as it is, otherwise the
    // summary is shown. With 12 entries it starts "All data deleted: 12 entries with their codes".
    navigator->messageHost()->showMessage(
        auth->error() ? *auth->error()
                      : QStringLiteral("All data deleted: %1 with their codes and sign-in guides, "
                                       "the templates, the rules for AI agents and the key kept "
                                       "on this device.")
                            .arg(what));
}

// Exports once, and a second time only if the first try stopped at unreadable entries and the user
// agrees to leave them out.
QCoro::Task<> SettingsView::runExport() {
    const QPointer<SettingsView> self(this);
    const std::optional<ExportFormat> format = co_await showExportDialog(this);
    if (!format || !self)
        co_return;
    // No value from the format dialog has already ended the flow, so the format can be
    // dereferenced here and again for the second try.
    ExportResult result = co_await m_model->exportVault(*format);
    if (!self)
        co_return;
    std::optional<QString> unreadable;
    if (result.isError()) {
        // The result carries its failure as an exception pointer, and rethrowing is the way to
        // find out its type. Other types are swallowed at this point but stay in `result`, so the
        // last branch below still reports them.
        try {
            std::rethrow_exception(result.error);
        } catch (const UnreadableEntriesError& e) {
            unreadable = e.message();
        } catch (...) {
        }
    }
    if (unreadable) {
        // Entries that do not open would be missing from the backup: the owner decides.
        const bool goOn = co_await showConfirmDialog(
            this, QStringLiteral("Leave out unreadable entries?"),
            QStringLiteral("%1 The backup will not hold them.").arg(*unreadable),
            QStringLiteral("Export without them"));
        if (!self || !goOn)
            co_return;
        // The extra argument asks for an export that leaves the unreadable entries out. Its result
        // replaces the first one, so the messages below describe the second try.
        result = co_await m_model->exportVault(*format, true);
        if (!self)
            co_return;
    }
    // A result that is neither saved nor an error shows nothing. For a saved one with leftOut at 2
    // the text is "Vault exported; 2 unreadable entries left out"; with leftOut at 0 it is just
    // "Vault exported".
    if (result.isSaved() && result.leftOut > 0)
        showSettingsMessage(
            this, QStringLiteral("Vault exported; %1 left out")
                      .arg(result.leftOut == 1
                               ? QStringLiteral("1 unreadable entry")
                               : QStringLiteral("%1 unreadable entries").arg(result.leftOut)));
    else if (result.isSaved())
        showSettingsMessage(this, QStringLiteral("Vault exported"));
    else if (result.isError())
        showSettingsMessage(this, QStringLiteral("Export failed: %1").arg(errorText(result.error)));
}

} // namespace quillbox
