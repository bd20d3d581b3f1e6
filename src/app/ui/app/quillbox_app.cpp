#include "ui/app/quillbox_app.h"

#include "models/errors.h"
#include "services/agent/agent_prompt_service.h"
#include "services/agent/agent_prompt_source.h"
#include "ui/app/app_context.h"
#include "ui/app/auth_gate.h"
#include "ui/app/auth_provider_session.h"
#include "ui/app/editor_drafts.h"
#include "ui/app/tray_icon.h"
#include "ui/core/accessibility.h"
#include "ui/core/detached.h"
#include "ui/core/navigation/message_host.h"
#include "ui/core/navigation/navigator.h"
#include "ui/core/theme/theme_binder.h"
#include "ui/core/vault_windows.h"
#include "ui/core/widgets/clipboard_countdown.h"
#include "ui/core/widgets/confirm_dialog.h"
#include "ui/core/widgets/editor_frame.h"
#include "ui/features/account/view_models/account_edit_view_model.h"
#include "ui/features/account/views/account_edit_view.h"
#include "ui/features/agent/views/agent_prompt_layer.h"
#include "ui/features/auth/view_models/auth_session.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QSessionManager>
#include <QShortcut>
#include <QVBoxLayout>

namespace quillbox {

namespace {
Q_LOGGING_CATEGORY(lc, "QuillboxApp")

// The agent activity log keeps the owner's number of days.
QCoro::Task<> pruneActivity(QPointer<AuthProvider> auth, int days) {
    // The session is tested once, before the wait; afterwards only the two numbers are used, so it
    // may go while the database works.
    if (!auth)
        co_return;
    // The cut-off is a moment in UTC: with 30 days, noon on the 31st gives noon on the 1st.
    const int dropped = co_await auth->database().pruneAgentActivity(
        QDateTime::currentDateTimeUtc().addDays(-days));
    if (dropped > 0)
        qCInfo(lc) << "Dropped" << dropped << "lines of agent activity older than" << days
                   << "days";
}

bool inBackground() {
    // Qt::ApplicationInactive is left out on purpose: a window that is visible but without focus
    // still looks for changes.
    const Qt::ApplicationState state = QGuiApplication::applicationState();
    return state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended;
}
} // namespace

QuillboxApp::QuillboxApp(Options options, QWidget* parent)
    : QWidget(parent), m_shellSlots(std::move(options.shell)) {
    setObjectName(QStringLiteral("quillboxApp"));
    setWindowTitle(QStringLiteral("Quillbox"));
    // Before any widget meets a screen reader: what it may see, on every screen.
    accessibility::install();
    // 1. The session.
    m_auth = options.auth ? std::move(options.auth) : std::make_unique<AuthProvider>();
    m_session = options.session ? std::move(options.session)
                                : std::make_unique<AuthProviderSession>(*m_auth);
    // 2. The theme, read without waiting.
    m_theme = std::make_unique<ThemeModeController>(std::move(options.themeStore));
    runDetached(this, m_theme->load(), QStringLiteral("read the theme"));
    m_binder = new ThemeBinder(this, m_theme.get());
    m_context = new AppContext(this, m_auth.get(), m_theme.get());
    m_drafts = new EditorDrafts(this);
    // The owner's other choices, read without waiting.
    m_settings = options.settings ? std::move(options.settings)
                                  : std::make_unique<AppSettings>(AppSettings::defaultFile());
    runDetached(this, m_settings->load(), QStringLiteral("read the settings"));
    m_context->setSettings(m_settings.get());
    // Every copy goes through one clipboard service, which forgets copied secrets.
    m_clipboard = new SecretClipboard(std::move(options.clipboard),
                                      options.clock ? *options.clock : Clock::system(), this);
    m_context->setClipboard(m_clipboard);
    m_context->setLinks(std::move(options.links));

    AuthGate::Screens screens;
    screens.shell = [this]() -> QWidget* {
        return new AppShell(*m_auth, m_vault.get(), m_selection.get(), m_shellSlots);
    };
    m_gate = new AuthGate(*m_auth, *m_session, screens);
    m_navigator = new Navigator(m_gate);
    m_routes.observe(m_navigator);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_navigator);

    // 3. Listen to the session; 4. sync the vault once.
    connect(m_auth.get(), &AuthProvider::changed, this, &QuillboxApp::authChanged);
    syncVault();
    // 5. Coming back to the foreground looks for changes.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive)
                    lookForChanges();
            });
    // 6. The end of an agent prompt looks for changes.
    m_prompts = options.prompts;
    if (m_prompts) {
        connect(m_prompts, &AgentPromptService::changed, this, &QuillboxApp::promptsChanged);
        // The prompts show over everything, the lock screen included.
        auto* source = new ServiceAgentPromptSource(*m_prompts, this);
        m_promptOverlay = new AgentPromptOverlay(source, this, [this](const QString& id) {
            std::optional<QString> name;
            if (m_vault)
                if (const AccountRef entry = m_vault->getAccount(id))
                    name = entry->name();
            return name;
        });
    }
    // 7. Locking by itself: idle input, the desktop's lock and sleep, minimising.
    m_autoLock = new AutoLockService(options.clock ? *options.clock : Clock::system(), this);
    m_autoLock->setHeld([this]() { return m_auth->database().workHolds().busy(); });
    // Only a prompt of the paired module on screen may hold back the idle lock, for a while.
    m_autoLock->setPromptShown([this]() {
        const auto shown = m_prompts ? m_prompts->onScreen() : nullptr;
        return shown && !shown->isPairing();
    });
    connect(m_autoLock, &AutoLockService::lockRequested, this, [this](AutoLockReason) {
        if (m_auth->state() == AuthState::unlocked)
            runDetached(this, m_auth->lock(true), QStringLiteral("lock"));
    });
    connect(&m_auth->database().workHolds(), &WorkHolds::changed, m_autoLock,
            &AutoLockService::holdsChanged);
    connect(m_settings.get(), &AppSettings::changed, this, &QuillboxApp::applySettings);
    applySettings();
    m_desktop = std::move(options.desktop);
    if (m_desktop) {
        connect(m_desktop.get(), &DesktopLockWatch::screenLocked, m_autoLock,
                &AutoLockService::screenLocked);
        connect(m_desktop.get(), &DesktopLockWatch::sleeping, m_autoLock,
                &AutoLockService::sleeping);
        connect(m_desktop.get(), &DesktopLockWatch::shuttingDown, this, &QuillboxApp::lockNow);
    }
    // The desktop session ends: the vault locks before the session manager ends the program.
    connect(qApp, &QGuiApplication::commitDataRequest, this,
            [this](QSessionManager&) { lockNow(); });
    qApp->installEventFilter(this);
    new ClipboardCountdown(m_clipboard, this);
    m_autoLock->setArmed(m_auth->state() == AuthState::unlocked);
    // The tray, where the desktop has one.
    const bool inTray = options.tray == Tray::whereAvailable && TrayIcon::available();
    if (inTray || options.tray == Tray::menuOnly) {
        m_tray = new TrayIcon(this, *m_auth, inTray, this);
        connect(m_tray, &TrayIcon::quitRequested, this, &QuillboxApp::quitRequested);
    }
    // Ctrl+Q ends the program from any screen, as the tray's Quit does.
    auto* quitShortcut = new QShortcut(quitKey(), this);
    quitShortcut->setContext(Qt::WindowShortcut);
    connect(quitShortcut, &QShortcut::activated, this, &QuillboxApp::quitRequested);
    // 8. The poll.
    m_poll.setInterval(options.pollIntervalMs);
    connect(&m_poll, &QTimer::timeout, this,
            [this]() { lookForChanges(VaultProvider::ChangeCheck::quick); });
    m_poll.start();
    // 9. After the first frame, start the session.
    QTimer::singleShot(0, this, [this]() {
        runDetached(this, m_auth->initialize(), QStringLiteral("start the session"));
    });
}

QuillboxApp::~QuillboxApp() {
    // The tray watches the window and the session; it goes before either.
    delete m_tray;
    m_tray = nullptr;
    m_poll.stop();
    qApp->removeEventFilter(this);
    m_autoLock->setArmed(false);
    // A copied secret does not outlive the app.
    m_clipboard->forget();
    disconnect(m_auth.get(), nullptr, this, nullptr);
    if (m_prompts)
        disconnect(m_prompts, nullptr, this, nullptr);
    // The screens go before the session and the selection they look at.
    delete m_navigator;
    m_navigator = nullptr;
    m_context->setSelection(nullptr);
    m_context->setVault(nullptr);
    m_selection.reset();
    m_vault.reset();
}

void QuillboxApp::authChanged() {
    const bool unlocked = m_auth->state() == AuthState::unlocked;
    // The armed flag still holds the previous state here, so pruning runs on the change to
    // unlocked and not on every later signal while the vault is open. Arming before this test
    // would stop it from running.
    if (unlocked && !m_autoLock->armed())
        runDetached(this, pruneActivity(m_auth.get(), m_settings->agentLogRetentionDays()),
                    QStringLiteral("drop old agent activity"));
    m_autoLock->setArmed(unlocked);
    // Nor the vault.
    if (!unlocked)
        m_clipboard->forget();
    // True means that a vault was made just now. On locking the result is false, and the gate is
    // told by the delayed step in syncVault().
    if (syncVault())
        m_gate->setVaultReady(m_vault->loaded());
}

namespace {
QCoro::Task<> loadVault(QPointer<VaultProvider> vault, QPointer<QWidget> context) {
    try {
        co_await vault->loadAccounts();
    } catch (...) {
        // A lock can delete the vault during the read, so both pointers are tested again before
        // the message is shown.
        const QString text = errorText(std::current_exception());
        qCCritical(lc).noquote() << QStringLiteral("Failed to load accounts: %1").arg(text);
        // The list would look empty: the owner is told why (the next poll reads again).
        if (context && vault && vault->loadError())
            showMessage(context, QStringLiteral("Could not read the vault: %1").arg(text));
    }
}

QCoro::Task<> refreshVault(QPointer<VaultProvider> vault, VaultProvider::ChangeCheck check) {
    if (vault)
        co_await vault->refreshIfChanged(check);
}
} // namespace

bool QuillboxApp::syncVault() {
    const bool unlocked = m_auth->state() == AuthState::unlocked;
    // Drafts belong to the vault they were typed for: a vault deleted or left for another
    // server takes them along.
    if (m_auth->state() == AuthState::uninitialized || m_auth->state() == AuthState::needsServer)
        m_drafts->clear();
    if (unlocked && !m_vault) {
        AuthProvider* auth = m_auth.get();
        m_vault = std::make_unique<VaultProvider>(
            m_auth->database(), [auth](const StoredPolicy& policy) { auth->policyChanged(policy); },
            Clock::system(), m_auth->timings());
        connect(m_vault.get(), &VaultProvider::changed, this, [this]() {
            if (m_vault && !m_teardownPending) {
                m_gate->setVaultReady(m_vault->loaded());
                if (m_vault->loaded() && !m_drafts->isEmpty() && !m_offeringDrafts)
                    runDetached(this, offerDrafts(), QStringLiteral("offer unsaved changes"));
            }
        });
        runDetached(this, loadVault(m_vault.get(), m_navigator), QStringLiteral("load accounts"));
        m_selection = std::make_unique<VaultSelection>();
        m_context->setVault(m_vault.get());
        m_context->setSelection(m_selection.get());
        return true;
    }
    if (!unlocked && m_vault && !m_teardownPending) {
        // Every menu, dialog, file dialog, pushed screen and dialog route goes first (work
        // started from them is cancelled); the vault one frame later. An entry editor with
        // changes nobody agreed to lose (a lock that did not ask) leaves a sealed draft.
        if (VaultWindows* windows = VaultWindows::of(this)) {
            for (EditorFrame* frame : windows->unsavedEditors())
                if (auto* editor = qobject_cast<AccountEditView*>(frame->parentWidget()))
                    m_drafts->keep(*editor);
            windows->closeAll();
        }
        m_routes.removeAllButFirst(m_navigator);
        m_teardownPending = true;
        QTimer::singleShot(0, this, [this]() {
            m_teardownPending = false;
            if (m_auth->state() == AuthState::unlocked)
                return;
            m_gate->setVaultReady(false);
            m_context->setSelection(nullptr);
            m_context->setVault(nullptr);
            m_selection.reset();
            m_vault.reset();
            update();
        });
    }
    return false;
}

QCoro::Task<> QuillboxApp::offerDrafts() {
    const QPointer<QuillboxApp> self(this);
    m_offeringDrafts = true;
    while (self && m_vault && !m_drafts->isEmpty()) {
        const std::optional<EditorDrafts::Draft> draft = m_drafts->take();
        if (draft->accountId && !m_vault->getAccount(*draft->accountId))
            continue; // the entry went meanwhile
        const QString name = draft->title.trimmed().isEmpty() ? QStringLiteral("a new entry")
                                                              : draft->title.trimmed();
        const bool restore = co_await showConfirmDialog(
            m_navigator, QStringLiteral("Restore unsaved changes?"),
            QStringLiteral("The vault locked while the editor of “%1” held changes that were not "
                           "saved.")
                .arg(name),
            QStringLiteral("Restore"));
        if (!self || !m_vault)
            break;
        if (!restore)
            continue;
        Route* route = AccountEditView::show(m_navigator, draft->accountId, draft->templateKey);
        if (auto* editor = route ? qobject_cast<AccountEditView*>(route->widget()) : nullptr) {
            m_drafts->restoreInto(*draft, *editor);
            // One editor at a time: the rest are offered once this one is closed.
            co_await resultOf(route);
        }
    }
    if (self)
        m_offeringDrafts = false;
}

void QuillboxApp::promptsChanged() {
    const bool showing = m_prompts && m_prompts->onScreen() != nullptr;
    if (m_promptShowing && !showing)
        lookForChanges();
    m_promptShowing = showing;
    m_autoLock->holdsChanged();
}

void QuillboxApp::applySettings() {
    m_autoLock->setLockAfterMinutes(m_settings->lockAfterMinutes());
    m_autoLock->setLockOnMinimise(m_settings->lockOnMinimise());
    m_clipboard->setClearAfterSeconds(m_settings->clipboardClearSeconds());
}

bool QuillboxApp::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
        m_autoLock->activity();
        break;
    case QEvent::WindowStateChange:
        // Dialogs change their window state too; only the main window being minimised is passed
        // on.
        if (watched == window() && window()->isMinimized())
            m_autoLock->minimised();
        break;
    default:
        break;
    }
    // The base filter returns false, so events are watched here and still reach their targets.
    return QWidget::eventFilter(watched, event);
}

void QuillboxApp::closeEvent(QCloseEvent* event) {
    // Kept in the tray, closing only hides the window; the program and its locks go on.
    if (m_tray && m_settings->keepInTray()) {
        hide();
        event->ignore();
        return;
    }
    // The window goes with the session: an open vault locks first, on the way out.
    if (m_auth->state() == AuthState::unlocked) {
        event->ignore();
        emit quitRequested();
        return;
    }
    QWidget::closeEvent(event);
}

void QuillboxApp::lockNow() {
    if (m_auth->state() == AuthState::unlocked)
        runDetached(this, m_auth->lock(true), QStringLiteral("lock"));
}

void QuillboxApp::lookForChanges(VaultProvider::ChangeCheck check) {
    if (inBackground() || !m_vault || m_auth->state() != AuthState::unlocked)
        return;
    ++m_changeChecks;
    runDetached(this, refreshVault(m_vault.get(), check), QStringLiteral("look for changes"));
    emit lookedForChanges();
}

} // namespace quillbox
