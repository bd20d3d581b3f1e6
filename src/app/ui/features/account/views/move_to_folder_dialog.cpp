/*
 * Lets the user pick a folder for an entry and stores the choice. A click on a row, Enter in the
 * text field and the Move button all end in the same signal, `chosen`, which the coroutine below
 * turns into the result of the dialog's route. The coroutine then runs the change through the
 * master-password gate and reports a failure or a pending admission. An empty string means "no
 * folder" while the dialog is open and becomes `nullopt` just before the vault call.
 */
#include "ui/features/account/views/move_to_folder_dialog.h"

#include "models/errors.h"
#include "providers/vault_provider.h"
#include "ui/app/app_context.h"
#include "ui/core/navigation/message_host.h"
#include "ui/core/navigation/navigator.h"
#include "ui/core/theme/app_colors.h"
#include "ui/core/theme/app_icons.h"
#include "ui/core/vault_folders.h"
#include "ui/core/widgets/app_button.h"
#include "ui/core/widgets/containers.h"
#include "ui/core/widgets/labeled_field.h"
#include "ui/core/widgets/text_label.h"
#include "ui/features/open_limit/views/master_password_gate.h"
#include "ui/features/open_limit/views/open_limit_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quillbox {

MoveToFolderDialog::MoveToFolderDialog(const QString& current, const QStringList& folders,
                                       QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("moveToFolderDialog"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(12);
    auto* title = new TextLabel(QStringLiteral("Move to folder"), TextRole::title);
    title->setHeading(true);
    layout->addWidget(title);

    auto* rows = new QWidget();
    auto* list = new QVBoxLayout(rows);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(2);
    // Captures by reference, so it may run only inside this constructor. The action it stores
    // outlives the constructor and therefore takes its own copy of `folder`.
    const auto row = [&](const QString& label, const QString& folder, const QString& icon) {
        QLabel* tick = nullptr;
        if (folder == current) {
            tick = new QLabel();
            tick->setPixmap(AppIcons::pixmap(Icons::check, AppColors::of(parent).primary, 20));
        }
        SettingsRow::Options options;
        options.trailing = tick;
        options.chevron = false;
        options.icon = icon;
        options.action = [this, folder]() { emit chosen(folder); };
        options.spokenLabel = folder == current ? QStringLiteral("%1, current").arg(label) : label;
        auto* r = new SettingsRow(label, options);
        r->setObjectName(folder.isEmpty() ? QStringLiteral("noFolderRow")
                                          : QStringLiteral("folderRow"));
        r->setSelected(folder == current);
        list->addWidget(r);
    };
    // The empty folder string is the answer for "No folder". It also equals an empty `current`, so
    // this row is the ticked one when the entry has no folder.
    row(QStringLiteral("No folder"), QString(), QStringLiteral("folder_off"));
    for (const QString& folder : folders)
        row(folder, folder, Icons::folder);
    auto* scroll = new QScrollArea();
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(rows);
    // A short list asks for just its own height and a long one for 320 at most: a hint of 208
    // gives 208, a hint of 900 gives 320 and the rest scrolls.
    scroll->setMinimumHeight(qMin(rows->sizeHint().height(), 320));
    layout->addWidget(scroll, 1);

    LabeledField::Options options;
    options.hint = QStringLiteral("Folder name");
    options.prefixIcon = Icons::folder;
    options.onChanged = [this](const QString&) { refresh(); };
    // Enter answers with the trimmed text, so "  Work " gives "Work". Blank text is ignored here,
    // because an empty answer would mean "No folder".
    options.onSubmitted = [this](const QString& text) {
        if (!text.trimmed().isEmpty())
            emit chosen(text.trimmed());
    };
    m_field = new LabeledField(QStringLiteral("New folder"), options);
    m_field->setObjectName(QStringLiteral("newFolderField"));
    layout->addWidget(m_field);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    buttons->addStretch(1);
    auto* cancel = new SecondaryButton(QStringLiteral("Cancel"), [this]() {
        if (auto* navigator = Navigator::of(this))
            navigator->maybePopFrom(this);
    });
    cancel->setObjectName(QStringLiteral("cancelButton"));
    buttons->addWidget(cancel);
    m_move = new PrimaryButton(QStringLiteral("Move"));
    m_move->setObjectName(QStringLiteral("moveButton"));
    buttons->addWidget(m_move);
    layout->addLayout(buttons);
    // Has to come after both `m_field` and `m_move` exist, since it reads one and sets up the
    // other. It gives the button its first state, without an action.
    refresh();
}

void MoveToFolderDialog::refresh() {
    const QString name = m_field->text().trimmed();
    // The name is captured by value, so the action is replaced at every edit to keep up with the
    // field. Blank text leaves the button with an empty action, which keeps a blank name from
    // being emitted as "No folder".
    m_move->setAction(name.isEmpty() ? AppButton::Action() : [this, name]() { emit chosen(name); });
}

// `id` is taken by value because the coroutine goes on after its caller has returned, when a
// reference could dangle. The screen and the vault are held by `QPointer` and checked again after
// each wait, as either can be gone by then.
QCoro::Task<> showMoveToFolderDialog(QWidget* context, QString id) {
    const QPointer<QWidget> screen(context);
    AppContext* app = AppContext::of(context);
    const QPointer<VaultProvider> vault = app ? app->vault() : nullptr;
    Navigator* navigator = Navigator::of(context);
    if (!vault || !navigator)
        co_return;
    const AccountRef entry = vault->getAccount(id);
    if (!entry)
        co_return;
    const QString current = entry->category().value_or(QString());
    const QString name = entry->name();
    const QStringList folders = VaultFolders::of(*vault).choices();

    auto* dialog = new MoveToFolderDialog(current, folders);
    Navigator::DialogOptions options;
    options.maxWidth = 400;
    options.maxHeight = 600;
    options.name = QStringLiteral("moveToFolder");
    Route* route = navigator->showDialog(dialog, options);
    // The route is the context object, so the connection ends with it. The `isActive` test makes a
    // further pick do nothing once the route has been closed, and the folder is passed on as the
    // route's result.
    QObject::connect(dialog, &MoveToFolderDialog::chosen, route, [route](const QString& folder) {
        if (route->isActive())
            Navigator::of(route->widget())->closeIfTop(route, folder);
    });
    // An invalid answer means the dialog closed without a choice. "No folder" is an empty but
    // valid `QVariant`, so it gets past this test.
    const QVariant answer = co_await resultOf(route);
    if (!answer.isValid() || !screen || !vault)
        co_return;
    const QString folder = answer.toString();
    // Picking the folder the entry is already in ends here, before the user is asked for a
    // password.
    if (folder == current)
        co_return;
    const std::optional<QString> target =
        folder.isEmpty() ? std::nullopt : std::optional<QString>(folder);
    // Named first: g++ 12 mishandles temporaries with captures inside a co_await expression.
    std::function<QCoro::Task<>()> move = [vault, id, target]() -> QCoro::Task<> {
        // The vault can go away while the gate waits for the password. Throwing keeps that from
        // counting as a completed move.
        if (!vault)
            throw StateError(kVaultLocked);
        co_await vault->setAccountCategory(id, target);
    };
    const QString title = OpenLimitText::move(name, target);
    try {
        const bool moved = co_await withMasterPassword(screen, move, title);
        if (!moved || !screen || !vault)
            co_return;
    } catch (...) {
        // The failure is shown only if the screen survived the wait; otherwise there is nothing to
        // show it on.
        if (screen)
            showMessage(
                screen,
                QStringLiteral("Could not move: %1").arg(errorText(std::current_exception())));
        co_return;
    }
    // The entry is read again because the policy has to judge it in its new folder, not as it was
    // before the move. Without a target folder there is no admission to wait for, so nothing is
    // said.
    if (const AccountRef moved = vault->getAccount(id);
        moved && target && vault->storedPolicy().policy().waitsForAdmission(*moved))
        showMessage(screen, QStringLiteral("%1 moved. AI agents still ask for it until you admit "
                                           "it to “%2”.")
                                .arg(name, folder));
}

} // namespace quillbox
