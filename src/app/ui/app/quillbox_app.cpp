#include "ui/app/quillbox_app.h"

#include "models/errors.h"
#include "services/agent_prompt_service.h"
#include "services/agent_prompt_source.h"
#include "ui/app/app_context.h"
#include "ui/app/auth_gate.h"
#include "ui/app/auth_provider_session.h"
#include "ui/core/detached.h"
#include "ui/core/navigation/message_host.h"
#include "ui/core/navigation/navigator.h"
#include "ui/core/theme/theme_binder.h"
#include "ui/features/agent/views/agent_prompt_layer.h"
#include "ui/features/auth/view_models/auth_session.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QVBoxLayout>

namespace quillbox {

namespace {
Q_LOGGING_CATEGORY(lc, "QuillboxApp")

bool inBackground() {
    const Qt::ApplicationState state = QGuiApplication::applicationState();
    return state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended;
}
} // namespace

QuillboxApp::QuillboxApp(Options options, QWidget* parent)
    : QWidget(parent), m_shellSlots(std::move(options.shell)) {
    setObjectName(QStringLiteral("quillboxApp"));
    setWindowTitle(QStringLiteral("Quillbox"));
    // 1. The session.
    m_auth = options.auth ? std::move(options.auth) : std::make_unique<AuthProvider>();
    m_session = options.session ? std::move(options.session)
                                : std::make_unique<AuthProviderSession>(*m_auth);
    // 2. The theme, read without waiting.
    m_theme = std::make_unique<ThemeModeController>(std::move(options.themeStore));
    runDetached(this, m_theme->load(), QStringLiteral("read the theme"));
    m_binder = new ThemeBinder(this, m_theme.get());
    m_context = new AppContext(this, m_auth.get(), m_theme.get());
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
    // 7. The poll.
    m_poll.setInterval(options.pollIntervalMs);
    connect(&m_poll, &QTimer::timeout, this, &QuillboxApp::lookForChanges);
    m_poll.start();
    // 8. After the first frame, start the session.
    QTimer::singleShot(0, this, [this]() {
        runDetached(this, m_auth->initialize(), QStringLiteral("start the session"));
    });
}

QuillboxApp::~QuillboxApp() {
    m_poll.stop();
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
    if (syncVault())
        m_gate->setVaultReady(m_vault->loaded());
}

namespace {
QCoro::Task<> loadVault(QPointer<VaultProvider> vault, QPointer<QWidget> context) {
    try {
        co_await vault->loadAccounts();
    } catch (...) {
        const QString text = errorText(std::current_exception());
        qCCritical(lc).noquote() << QStringLiteral("Failed to load accounts: %1").arg(text);
        // The list would look empty: the owner is told why (the next poll reads again).
        if (context && vault && vault->loadError())
            showMessage(context, QStringLiteral("Could not read the vault: %1").arg(text));
    }
}

QCoro::Task<> refreshVault(QPointer<VaultProvider> vault) {
    if (vault)
        co_await vault->refreshIfChanged();
}
} // namespace

bool QuillboxApp::syncVault() {
    const bool unlocked = m_auth->state() == AuthState::unlocked;
    if (unlocked && !m_vault) {
        AuthProvider* auth = m_auth.get();
        m_vault = std::make_unique<VaultProvider>(
            m_auth->database(), [auth](const StoredPolicy& policy) { auth->policyChanged(policy); },
            Clock::system(), m_auth->timings());
        connect(m_vault.get(), &VaultProvider::changed, this, [this]() {
            if (m_vault && !m_teardownPending)
                m_gate->setVaultReady(m_vault->loaded());
        });
        runDetached(this, loadVault(m_vault.get(), m_navigator), QStringLiteral("load accounts"));
        m_selection = std::make_unique<VaultSelection>();
        m_context->setVault(m_vault.get());
        m_context->setSelection(m_selection.get());
        return true;
    }
    if (!unlocked && m_vault && !m_teardownPending) {
        // Every pushed screen and dialog goes first; the vault one frame later.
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

void QuillboxApp::promptsChanged() {
    const bool showing = m_prompts && m_prompts->current() != nullptr;
    if (m_promptShowing && !showing)
        lookForChanges();
    m_promptShowing = showing;
}

void QuillboxApp::lookForChanges() {
    if (inBackground() || !m_vault || m_auth->state() != AuthState::unlocked)
        return;
    ++m_changeChecks;
    runDetached(this, refreshVault(m_vault.get()), QStringLiteral("look for changes"));
    emit lookedForChanges();
}

} // namespace quillbox
