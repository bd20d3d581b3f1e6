/*
 * Runs a task with nobody awaiting it, inside a coroutine that catches and logs whatever it
 * throws.
 */
#include "ui/core/detached.h"

#include "models/errors.h"

#include <QLoggingCategory>

namespace quillbox {

namespace {
Q_LOGGING_CATEGORY(lc, "QuillboxApp")

QCoro::Task<> guarded(QCoro::Task<> task, QString what) {
    // `what` is held by value, so it outlives the caller's string.
    try {
        co_await std::move(task);
    } catch (...) {
        qCWarning(lc).noquote()
            << QStringLiteral("Cannot %1 (%2)").arg(what, errorTypeName(std::current_exception()));
    }
}
} // namespace

void runDetached(QObject* context, QCoro::Task<> task, const QString& what) {
    QCoro::connect(guarded(std::move(task), what), context, []() {});
}

} // namespace quillbox
