/*
 * Runs a change that may need the master password, asks for it when the change demands it, and
 * then runs the change again. withMasterPassword() is the core: MasterPasswordRequired from the
 * first run leads to showLoosenDialog(), whose answer decides on the second run. changeAgentRule()
 * wraps it and turns any exception into a log line, a message and false. The context widget is
 * held in a QPointer, since it can vanish during an await.
 */
#include "ui/features/open_limit/views/master_password_gate.h"

#include "models/errors.h"
#include "ui/app/app_context.h"
#include "ui/core/navigation/message_host.h"
#include "ui/core/navigation/navigator.h"
#include "ui/features/open_limit/views/loosen_dialog.h"

#include <QLoggingCategory>
#include <QPointer>

namespace quillbox {

namespace {
Q_LOGGING_CATEGORY(lc, "OpenLimit")
} // namespace

QCoro::Task<bool> withMasterPassword(QWidget* context, std::function<QCoro::Task<>()> action,
                                     QString title, bool keepsKey, bool neverAsk, QString why) {
    const QPointer<QWidget> screen(context);
    try {
        co_await action();
        co_return true;
    } catch (const MasterPasswordRequired&) {
        // asked for below: a dialog cannot be awaited inside a handler
    }
    // Reached only after MasterPasswordRequired: success has returned above, and any other
    // exception has already left for the caller.
    if (!screen)
        co_return false;
    if (!co_await showLoosenDialog(screen, keepsKey, neverAsk, title, why))
        co_return false;
    // This run is outside the try block, so a second MasterPasswordRequired goes to the caller
    // instead of opening the dialog again. The action runs up to twice and must therefore be
    // repeatable.
    co_await action();
    co_return true;
}

QCoro::Task<bool> changeAgentRule(QWidget* context, std::function<QCoro::Task<>()> action,
                                  bool keepsKey, QString title, bool neverAsk) {
    const QPointer<QWidget> screen(context);
    try {
        // The co_await belongs inside the try block: handing the task on without awaiting it would
        // let its exceptions pass this handler. A cancelled dialog is no exception, so it gives
        // false without a message.
        co_return co_await withMasterPassword(context, std::move(action), std::move(title),
                                              keepsKey, neverAsk);
    } catch (...) {
        qCWarning(lc).noquote() << QStringLiteral("Cannot save the agent rules (%1)")
                                       .arg(errorTypeName(std::current_exception()));
    }
    if (screen)
        showNarrowMessage(screen, QStringLiteral("Could not save the rules for AI agents."));
    co_return false;
}

QCoro::Task<bool> showLoosenDialog(QWidget* context, bool keepsKey, bool neverAsk, QString title,
                                   QString why) {
    Navigator* navigator = Navigator::of(context);
    AppContext* app = AppContext::of(context);
    VaultProvider* vault = app ? app->vault() : nullptr;
    // A context without a navigator or a vault gives the same false as a cancelled dialog.
    if (!navigator || !vault)
        co_return false;
    auto* dialog = new LoosenDialog(*vault, keepsKey, neverAsk, title, nullptr, why);
    Navigator::DialogOptions options;
    options.maxWidth = 440;
    options.name = QStringLiteral("loosen");
    const QPointer<LoosenDialog> panel(dialog);
    // Answers true while the password is being checked. The QPointer makes it answer false once
    // the panel is deleted, even if the options outlive it.
    options.holdOpen = [panel]() { return panel && panel->viewModel()->checking(); };
    Route* route = navigator->showDialog(dialog, options);
    const QPointer<Navigator> nav(navigator);
    // With the route as context object, the connection ends when the route is deleted, so the raw
    // `route` pointer is not used after that.
    QObject::connect(dialog, &LoosenDialog::answered, route, [nav, route](bool confirmed) {
        if (nav)
            nav->removeRoute(route, confirmed);
    });
    const QVariant result = co_await resultOf(route);
    // Only a bool that is true counts as confirmed; a result of another type, such as an invalid
    // QVariant, counts as a refusal.
    co_return result.typeId() == QMetaType::Bool&& result.toBool();
}

} // namespace quillbox
