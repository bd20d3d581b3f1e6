#include "ui/app/quillbox_app.h"

#include "services/agent_prompt_service.h"
#include "ui/app/app_context.h"
#include "ui/app/auth_gate.h"
#include "ui/core/detached.h"
#include "ui/core/navigation/navigator.h"
#include "ui/core/theme/theme_binder.h"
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
    m_session = std::move(options.session);
    Q_ASSERT(m_session);
    // 2. The theme, read without waiting.
    m_theme = std::make_unique<ThemeModeController>(std::move(options.themeStore));
    runDetached(this, m_theme->load(), QStringLiteral("read the theme"));
    m_binder = new ThemeBinder(this, m_theme.get());
    m_context = new AppContext(this, m_auth.get(), m_theme.get());

    AuthGate::Screens screens;
    screens.shell = [this]() -> QWidget* {
        return new AppShell(*m_auth, m_selection.get(), m_shellSlots);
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
    if (m_prompts)
        connect(m_prompts, &AgentPromptService::changed, this, &QuillboxApp::promptsChanged);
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
    m_selection.reset();
}

void QuillboxApp::authChanged() {
    if (syncVault())
        m_gate->setVaultReady(true);
}

bool QuillboxApp::syncVault() {
    const bool unlocked = m_auth->state() == AuthState::unlocked;
    if (unlocked && !m_vaultOpen) {
        m_vaultOpen = true;
        m_selection = std::make_unique<VaultSelection>();
        m_context->setSelection(m_selection.get());
        qCInfo(lc) << "Vault open";
        return true;
    }
    if (!unlocked && m_vaultOpen && !m_teardownPending) {
        // Every pushed screen and dialog goes first; the vault one frame later.
        m_routes.removeAllButFirst(m_navigator);
        m_teardownPending = true;
        QTimer::singleShot(0, this, [this]() {
            m_teardownPending = false;
            if (m_auth->state() == AuthState::unlocked)
                return;
            m_gate->setVaultReady(false);
            m_context->setSelection(nullptr);
            m_selection.reset();
            m_vaultOpen = false;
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
    if (inBackground() || !m_vaultOpen || m_auth->state() != AuthState::unlocked)
        return;
    ++m_changeChecks;
    emit lookedForChanges();
}

} // namespace quillbox
