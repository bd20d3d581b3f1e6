#include "ui/app/run_quillbox_app.h"

#include "models/errors.h"
#include "providers/agent_activity_hooks.h"
#include "providers/agent_prompt_hooks.h"
#include "providers/auth_provider.h"
#include "providers/session_hooks.h"
#include "services/agent/agent_prompt_service.h"
#include "services/db/db.h"
#include "services/desktop_lock_watch.h"
#include "ui/app/font_licenses.h"
#include "ui/app/program_screens.h"
#include "ui/app/quillbox_app.h"
#include "ui/app/window_placement.h"
#include "ui/core/first_frame_probe.h"
#include "ui/core/theme/app_theme.h"
#include "ui/core/theme/system_motion.h"
#include "ui/core/widgets/brand_mark.h"
#include "utils/logging.h"
#include "utils/termination_signals.h"

#include <QApplication>
#include <QIcon>
#include <QLocale>
#include <QLoggingCategory>
#include <QPointer>
#include <QStyleFactory>
#include <QTimer>
#include <utility>

namespace quillbox {

namespace {
Q_LOGGING_CATEGORY(lc, "QuillboxApp")

QIcon appIcon() {
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(BrandMark::pixmap(size));
    return icon;
}

bool g_ending = false;

// Locks an open vault (its key item goes, unless the agent rules keep it; the clipboard
// forgets a copied secret), then quits the event loop. Once per program.
QCoro::Task<> lockThenQuit(QPointer<QuillboxApp> window) {
    if (window && window->auth().state() == AuthState::unlocked) {
        try {
            co_await window->auth().lock(true);
        } catch (...) {
            qCWarning(lc).noquote()
                << QStringLiteral("Cannot lock (%1)").arg(errorTypeName(std::current_exception()));
        }
    }
    QApplication::quit();
}

void endProgram(QPointer<QuillboxApp> window) {
    if (std::exchange(g_ending, true))
        return;
    QCoro::connect(lockThenQuit(window), qApp, []() {});
}

QCoro::Task<> start(QPointer<QuillboxApp>* window, std::unique_ptr<AuthProvider>* auth,
                    const PrepareMainWindow* prepare) {
    try {
        co_await SessionHooks::global().programStart.run();
    } catch (...) {
        qCWarning(lc).noquote() << QStringLiteral("Program start failed (%1)")
                                       .arg(errorTypeName(std::current_exception()));
    }
    QuillboxApp::Options options;
    options.auth = std::move(*auth);
    options.prompts = &AgentPromptService::instance();
    options.desktop = std::make_unique<DesktopLockWatch>();
    options.shell = programShellSlots();
    options.links = programScreenLinks();
    auto* app = new QuillboxApp(std::move(options));
    app->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(
        app, &QuillboxApp::quitRequested, app, [app]() { endProgram(app); }, Qt::QueuedConnection);
    app->setWindowIcon(appIcon());
    // No animations where the desktop turned them off.
    new SystemMotion(app);
    // The place the owner left the window in, where it fits the screens of today.
    QPointer<QuillboxApp> guard(app);
    auto* placement = new WindowPlacement(WindowPlacement::defaultFile(), app);
    const std::optional<SavedPlacement> saved = co_await placement->load();
    if (!guard)
        co_return;
    placement->apply(app, saved);
    if (*prepare && !(*prepare)(*app)) {
        qCCritical(lc) << "The main window could not be made";
        delete app;
        QApplication::exit(1);
        co_return;
    }
    FirstFrameProbe::install(app);
    app->show();
    *window = app;
}
} // namespace

int runQuillboxApp(int argc, char** argv, PrepareMainWindow prepare) {
    std::unique_ptr<QApplication> owned;
    if (!QApplication::instance())
        owned = std::make_unique<QApplication>(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillbox"));
    QApplication::setApplicationDisplayName(QStringLiteral("Quillbox"));
    QApplication::setDesktopFileName(QStringLiteral("quillbox"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setWindowIcon(appIcon());
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    installLogging();
    AppTheme::ensureFonts();
    QApplication::setFont(AppTheme::defaultFont());
    // The program's session; the agent bridge reads the open limit through it once unlocked.
    auto auth = std::make_unique<AuthProvider>();
    AuthProvider* session = auth.get();
    attachAgentPromptService(SessionHooks::global(),
                             [session]() { return session->database().getPolicy(); });
    // What agents asked for, kept in the vault.
    attachAgentActivityLog(SessionHooks::global(), AgentPromptService::instance(),
                           session->database());
    // The font licences are registered after the agent service's start.
    SessionHooks::global().programStart.add([]() -> QCoro::Task<> {
        registerFontLicenses();
        registerWordListLicense();
        co_return;
    });
    QPointer<QuillboxApp> window;
    g_ending = false;
    // SIGINT, SIGTERM (the desktop's log-out and shut-down) and SIGHUP lock and quit, as the
    // tray's Quit does; the window ends normally.
    TerminationSignals ending;
    QObject::connect(&ending, &TerminationSignals::received, qApp,
                     [&window](int) { endProgram(window); });
    QTimer::singleShot(0, qApp, [&window, &auth, &prepare]() {
        QCoro::connect(start(&window, &auth, &prepare), qApp, []() {});
    });
    const int code = QApplication::exec();
    // Whatever else ended the event loop, the vault does not stay open past the program: the
    // lock's last steps run here, on a loop of their own, before the window and session go.
    if (window && window->auth().state() == AuthState::unlocked) {
        try {
            QCoro::waitFor(window->auth().lock(true));
        } catch (...) {
            qCWarning(lc).noquote()
                << QStringLiteral("Cannot lock (%1)").arg(errorTypeName(std::current_exception()));
        }
    }
    delete window.data();
    auth.reset();
    // Closed connections finish closing before the process tears the client library down.
    db::waitForClosingConnections(5000);
    return code;
}

} // namespace quillbox
