/*
 * Builds a yes/no panel and runs it as a dialog route. A button emits answered, the handler
 * connected in openConfirmDialog removes the route with that answer as its result, and
 * showConfirmDialog, waiting on the route, returns it. The panel never closes itself, so code that
 * shows it another way has to handle the signal.
 */
#include "ui/core/widgets/confirm_dialog.h"

#include "ui/core/navigation/navigator.h"
#include "ui/core/widgets/app_button.h"
#include "ui/core/widgets/text_label.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace quillbox {

ConfirmDialog::ConfirmDialog(const QString& title, const QString& message,
                             const QString& confirmLabel, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("confirmDialog"));
    setAccessibleName(title);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(12);
    auto* heading = new TextLabel(title, TextRole::title, Tone::normal, this);
    heading->setHeading(true);
    heading->setWordWrap(true);
    layout->addWidget(heading);
    auto* text = new TextLabel(message, TextRole::body, Tone::variant, this);
    text->setWordWrap(true);
    layout->addWidget(text);
    layout->addSpacing(8);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto* cancel = new SecondaryButton(
        QStringLiteral("Cancel"), [this]() { emit answered(false); }, this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto* confirm = new DangerButton(
        confirmLabel, [this]() { emit answered(true); }, this);
    confirm->setObjectName(QStringLiteral("confirmButton"));
    cancel->setCompact(true);
    confirm->setCompact(true);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    layout->addLayout(buttons);
}

Route* openConfirmDialog(QWidget* context, const QString& title, const QString& message,
                         const QString& confirmLabel) {
    Navigator* navigator = Navigator::of(context);
    if (!navigator)
        return nullptr;
    auto* dialog = new ConfirmDialog(title, message, confirmLabel);
    Navigator::DialogOptions options;
    options.maxWidth = 400;
    options.name = QStringLiteral("confirm");
    Route* route = navigator->showDialog(dialog, options);
    QPointer<Navigator> nav(navigator);
    // The route is the connection's context object, so the handler is dropped when the route is
    // destroyed and never runs with a dead route pointer. The navigator is only captured, hence
    // the QPointer check.
    QObject::connect(dialog, &ConfirmDialog::answered, route, [nav, route](bool yes) {
        if (nav)
            nav->removeRoute(route, yes);
    });
    return route;
}

// The strings are taken by value so that they live in the coroutine's frame, which can outlast the
// caller's arguments.
QCoro::Task<bool> showConfirmDialog(QWidget* context, QString title, QString message,
                                    QString confirmLabel) {
    Route* route = openConfirmDialog(context, title, message, confirmLabel);
    if (!route)
        co_return false;
    const QVariant result = co_await resultOf(route);
    // The type is checked first because toBool() also converts other values, such as the string
    // "true". A route that ends without a result gives an invalid QVariant, which counts as no.
    co_return result.typeId() == QMetaType::Bool&& result.toBool();
}

} // namespace quillbox
