/*
 * Runs the menus and dialogs behind a list of vault entries: the actions on one entry, the "New
 * item" menu, and the dialogs that name or pick a folder. Each menu is a list of items with text
 * keys; the coroutine waits for the chosen key and then branches on it. Work on the vault goes
 * through the view model, and screens are opened through the links of AppContext. Widget and view
 * model can disappear during a wait, so both are held in QPointers and tested again before they
 * are used. The dialogs hand their answer back as the result of a navigator route.
 */
#include "ui/features/vault/views/vault_list_actions.h"

#include "models/account.h"
#include "models/errors.h"
#include "providers/vault_provider.h"
#include "ui/app/app_context.h"
#include "ui/core/navigation/message_host.h"
#include "ui/core/navigation/navigator.h"
#include "ui/core/theme/app_icons.h"
#include "ui/core/widgets/app_button.h"
#include "ui/core/widgets/confirm_dialog.h"
#include "ui/core/widgets/containers.h"
#include "ui/core/widgets/copy_feedback.h"
#include "ui/core/widgets/labeled_field.h"
#include "ui/core/widgets/text_label.h"
#include "ui/features/account/views/account_image.h"
#include "ui/features/open_limit/views/master_password_gate.h"
#include "ui/features/vault/view_models/vault_list_view_model.h"
#include "ui/features/vault/views/vault_list_model.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quillbox {

namespace {

// Puts a field label into the middle of a menu text: "Password" gives "Copy password".
QString lower(const QString& text) {
    return text.toLower();
}

// The header of the entry menu: the entry's image, name and subtitle.
QWidget* entryHeader(const Account& entry, const ItemTemplate& itemTemplate) {
    auto* header = new QWidget();
    header->setObjectName(QStringLiteral("entryMenuHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 8, 12, 10);
    row->setSpacing(12);
    auto* icon = new AccountIcon(40);
    icon->setAccount(entry, itemTemplate);
    row->addWidget(icon);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(0);
    auto* name = new TextLabel(entry.name(), TextRole::titleSmall);
    name->setElide(true);
    texts->addWidget(name);
    // A door entry shows its trimmed door text here, other entries the subtitle the view model
    // works out. When the result is empty the second label is left out, so the name stands alone
    // beside the icon.
    const QString subtitle =
        entry.doorCode() ? entry.doorCode()->door.trimmed()
                         : VaultListViewModel::subtitleOf(entry, itemTemplate).value_or(QString());
    if (!subtitle.isEmpty()) {
        auto* sub = new TextLabel(subtitle, TextRole::bodySmall, Tone::variant);
        sub->setElide(true);
        texts->addWidget(sub);
    }
    row->addLayout(texts, 1);
    return header;
}

// Copies one value of the entry from the menu, with its announcement and message.
void copyFromMenu(QWidget* context, VaultListViewModel& model, const Account& entry,
                  const QString& value, const QString& label, bool secret) {
    // One text serves twice: it goes to copyToClipboard as the announcement and is shown as the
    // brief message afterwards.
    const QString copied = QStringLiteral("%1 copied").arg(label);
    // When the copy fails, the model is not told of a copied value and no message claims one.
    if (!copyToClipboard(context, value, copied, secret))
        return;
    model.valueCopied(entry);
    showBriefMessage(context, copied);
}

// Builds the title for the master password step of a move. No folder and an empty folder name both
// mean "out of its folder"; with the name "Mail" and the folder "Work" the result is Move “Mail”
// to “Work”.
QString moveTitle(const QString& name, const std::optional<QString>& folder) {
    if (!folder || folder->isEmpty())
        return QStringLiteral("Move “%1” out of its folder").arg(name);
    // Both values go into one arg() call, which fills the places in a single pass. With two
    // chained calls, an entry name that contains "%2" would itself be replaced by the folder.
    return QStringLiteral("Move “%1” to “%2”").arg(name, *folder);
}

// Opens the form for a new entry of the template with this key and passes on the category selected
// in the vault. Without an AppContext, or with the link unset, nothing happens.
void openNewEntry(QWidget* context, VaultListViewModel& model, const QString& key) {
    if (AppContext* app = AppContext::of(context))
        if (app->links().newEntry)
            app->links().newEntry(context, {key, model.vault().selectedCategory()});
}

// A dialog panel: title, optional subtitle, body, and the buttons at the end.
struct DialogPanel {
    // The root has no parent yet when dialogPanel returns it. The two layouts are nested in its
    // layout, so they live and die with it and must not be used after it is gone.
    QWidget* widget;
    QVBoxLayout* body;
    QHBoxLayout* buttons;
};
// Stacks heading, optional subtitle, an empty body and an empty button row. Callers fill body and
// buttons before they show the widget; name becomes the object name, title also the accessible
// name.
DialogPanel dialogPanel(const QString& name, const QString& title, const QString& subtitle) {
    auto* panel = new QWidget();
    panel->setObjectName(name);
    panel->setAccessibleName(title);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(12);
    auto* heading = new TextLabel(title, TextRole::title, Tone::normal, panel);
    heading->setHeading(true);
    layout->addWidget(heading);
    if (!subtitle.isEmpty()) {
        auto* sub = new TextLabel(subtitle, TextRole::body, Tone::variant, panel);
        sub->setElide(true);
        layout->addWidget(sub);
    }
    auto* body = new QVBoxLayout();
    body->setSpacing(8);
    layout->addLayout(body);
    layout->addSpacing(4);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    // The stretch comes first, so buttons added later are pushed to the end of the row in the
    // order they are added.
    buttons->addStretch(1);
    layout->addLayout(buttons);
    return {panel, body, buttons};
}

} // namespace

// Works in three steps: build the items from the entry as it is now, wait for the menu, then look
// the entry up again and act on the chosen key. The id is taken by value because the coroutine
// still needs it after its first suspension, when a caller's string could be gone.
QCoro::Task<> showAccountActions(QWidget* context, VaultListViewModel& model, QString id,
                                 VaultMenuPlace place) {
    // The raw pointer and the reference don't keep their objects alive across a co_await. After
    // every wait these guards have to be tested before context or model is touched again.
    const QPointer<QWidget> guard(context);
    const QPointer<VaultListViewModel> modelGuard(&model);
    // An id that is no longer in the vault opens no menu.
    AccountRef entry = model.find(id);
    if (!entry)
        co_return;
    const bool door = entry->doorCode().has_value();
    const ItemTemplate itemTemplate = model.templateOf(*entry);
    // The labels are read before the wait, so the message after copying uses the same word as the
    // menu item that was clicked.
    const QString userLabel = itemTemplate.labelOf(ItemModule::username);
    const QString passwordLabel = itemTemplate.labelOf(ItemModule::password);

    QList<VaultMenuEntry> items;
    // The copy items appear just for values that exist: doors offer neither username nor password,
    // and an empty username counts as none.
    if (!door && entry->username() && !entry->username()->isEmpty())
        items << VaultMenuItem{QStringLiteral("copyUsername"),
                               QStringLiteral("Copy %1").arg(lower(userLabel)), Icons::person};
    if (!door && entry->hasPassword())
        items << VaultMenuItem{QStringLiteral("copyPassword"),
                               QStringLiteral("Copy %1").arg(lower(passwordLabel)), Icons::key};
    // A door has a code when its first code is not blank; other entries have one when the view
    // model can give a code for them.
    const bool hasCode =
        door ? !VaultListModel::doorCodeOf(*entry).isEmpty() : model.codeFor(*entry).has_value();
    if (hasCode)
        items << VaultMenuItem{QStringLiteral("copyCode"), QStringLiteral("Copy code"),
                               Icons::timer};
    // The divider follows at least one copy item, so a menu without copy items starts directly
    // with "Edit".
    if (!items.isEmpty())
        items << VaultMenuDivider{};
    items << VaultMenuItem{QStringLiteral("edit"), QStringLiteral("Edit"), Icons::edit};
    // Text and icon both show what the click will do, not the present state: a favourite gets the
    // outlined star and "Remove".
    items << VaultMenuItem{QStringLiteral("favourite"),
                           entry->isFavorite() ? QStringLiteral("Remove from favourites")
                                               : QStringLiteral("Add to favourites"),
                           entry->isFavorite() ? Icons::starOutlined : Icons::star};
    items << VaultMenuItem{QStringLiteral("move"), QStringLiteral("Move to folder"),
                           QStringLiteral("drive_file_move")};
    // One test decides both the wording "Change" or "Set" and whether "Remove image" is offered.
    const bool hasImage = entry->icon() && !entry->icon()->isEmpty();
    items << VaultMenuItem{QStringLiteral("image"),
                           hasImage ? QStringLiteral("Change image") : QStringLiteral("Set image"),
                           QStringLiteral("add_photo_alternate")};
    if (hasImage)
        items << VaultMenuItem{QStringLiteral("removeImage"), QStringLiteral("Remove image"),
                               QStringLiteral("hide_image")};
    // The guide item depends on the modules that the template yields for this very entry, and
    // doors don't get it.
    if (!door && itemTemplate.modulesOf(*entry).contains(ItemModule::guide))
        items << VaultMenuDivider{}
              << VaultMenuItem{QStringLiteral("guide"), QStringLiteral("Agent Login Guide"),
                               QStringLiteral("smart_toy")};
    items << VaultMenuDivider{}
          << VaultMenuItem{QStringLiteral("delete"), QStringLiteral("Delete"), Icons::delete_,
                           true};

    // The answer is the key of the chosen item, or nothing when the menu is dismissed. The
    // branches below compare it as text, so a key renamed above must be renamed there too, or the
    // click does nothing.
    const std::optional<QString> choice = co_await showVaultMenu(
        context, items, entry->name(), place, entryHeader(*entry, itemTemplate));
    // Only while the screen is still shown, and with the entry as it is now.
    if (!choice || !guard || !modelGuard || !guard->isVisible())
        co_return;
    // The entry can have been changed or removed while the menu was open. If it is gone the action
    // ends without a message.
    entry = model.find(id);
    if (!entry)
        co_return;
    // An own copy of the name, which the dialogs and messages below still use after a move or a
    // deletion.
    const QString name = entry->name();
    const QString& action = *choice;
    if (action == QLatin1String("copyUsername")) {
        // The last argument tells copyToClipboard whether the value is secret: the username is
        // not, while password and code are.
        copyFromMenu(guard, model, *entry, entry->username().value_or(QString()), userLabel, false);
    } else if (action == QLatin1String("copyPassword")) {
        copyFromMenu(guard, model, *entry, entry->password().value_or(QString()), passwordLabel,
                     true);
    } else if (action == QLatin1String("copyCode")) {
        // The code is worked out again instead of being kept from when the menu was built, since a
        // time-based code may have changed while the menu stood open.
        const QString code = entry->doorCode() ? VaultListModel::doorCodeOf(*entry)
                                               : model.codeFor(*entry).value_or(QString());
        // A code that has vanished in the meantime copies nothing, so the clipboard keeps its
        // content.
        if (!code.isEmpty())
            copyFromMenu(guard, model, *entry, code, QStringLiteral("Code"), true);
    } else if (action == QLatin1String("edit")) {
        if (AppContext* app = AppContext::of(guard))
            if (app->links().editEntry)
                app->links().editEntry(guard, id);
    } else if (action == QLatin1String("favourite")) {
        // Failures of the view model arrive as exceptions and end here as a brief message. The
        // guard is tested inside the catch because the widget may have gone during the wait. The
        // image, move and delete branches follow the same pattern.
        try {
            co_await model.toggleFavourite(id);
        } catch (...) {
            if (guard)
                showBriefMessage(guard, QStringLiteral("Could not change the favourite."));
        }
    } else if (action == QLatin1String("move")) {
        // The dialog gets the entry's present category, which it ticks, and the folders the view
        // model offers as targets.
        const std::optional<FolderChoice> target =
            co_await showMoveToFolderDialog(guard, name, entry->category(), model.moveTargets());
        // Two levels of optional: no target at all means the dialog was cancelled, while a target
        // without a folder means "No folder" and carries on with the move.
        if (!target || !guard || !modelGuard)
            co_return;
        const std::optional<QString> folder = target->folder;
        // Stays false unless withMasterPassword reports true, and a failure leaves the function
        // before it is read.
        bool moved = false;
        try {
            // The move itself is handed over as a callback and is not done here. It captures id
            // and folder by value and the view model through its guard, so it doesn't depend on
            // the references of this function.
            moved = co_await withMasterPassword(
                guard,
                [modelGuard, id, folder]() -> QCoro::Task<> {
                    // If the view model is gone by the time the callback runs, nothing is moved.
                    if (modelGuard)
                        co_await modelGuard->moveToFolder(id, folder);
                },
                moveTitle(name, folder));
        } catch (...) {
            if (guard)
                showBriefMessage(guard, QStringLiteral("Could not move %1.").arg(name));
            co_return;
        }
        // A plain successful move shows no message here; the text appears just when the entry
        // still waits for admission to its new folder, which is asked after the move.
        if (moved && guard && modelGuard && modelGuard->waitsForAdmission(id))
            showBriefMessage(guard, QStringLiteral("%1 moved. AI agents still ask for it until you "
                                                   "admit it to “%2”.")
                                        .arg(name, folder.value_or(QString())));
    } else if (action == QLatin1String("image")) {
        try {
            co_await model.changeImage(id);
        } catch (...) {
            if (guard)
                showBriefMessage(guard, QStringLiteral("Could not use that image."));
        }
    } else if (action == QLatin1String("removeImage")) {
        try {
            co_await model.removeImage(id);
        } catch (...) {
            if (guard)
                showBriefMessage(guard, QStringLiteral("Could not remove the image."));
        }
    } else if (action == QLatin1String("guide")) {
        // The guide screen receives two callbacks, one to load and one to save. They may run after
        // this coroutine has ended, so they hold the id by value and the view model through its
        // guard.
        if (AppContext* app = AppContext::of(guard))
            if (app->links().loginGuide)
                app->links().loginGuide(
                    guard, name,
                    [modelGuard, id]() -> QCoro::Task<std::optional<QString>> {
                        // Throws instead of returning nothing, because an empty optional is an
                        // ordinary result of loading and would read as "no guide".
                        if (!modelGuard)
                            throw StateError(QStringLiteral("Vault is locked"));
                        co_return co_await modelGuard->loadGuide(id);
                    },
                    [modelGuard, id](QString text) -> QCoro::Task<> {
                        // A silent return would look to the caller like a finished save; the
                        // exception tells it that the text was not stored.
                        if (!modelGuard)
                            throw StateError(QStringLiteral("Vault is locked"));
                        co_await modelGuard->saveGuide(id, std::move(text));
                    });
    } else if (action == QLatin1String("delete")) {
        // Nothing is deleted until the dialog answers yes. Widget and view model are tested again
        // after it, as the question may stand open for a long time.
        const bool yes = co_await showConfirmDialog(
            guard, QStringLiteral("Delete %1?").arg(name),
            QStringLiteral("It waits in the trash for 30 days."), QStringLiteral("Delete"));
        if (!yes || !guard || !modelGuard)
            co_return;
        try {
            // The trash message comes after the wait, so it appears only if the deletion did not
            // throw. It gets name and id as copies, not the entry.
            co_await model.deleteAccount(id);
            if (guard)
                showMovedToTrash(guard, name, id);
        } catch (...) {
            if (guard)
                showBriefMessage(guard, QStringLiteral("Could not delete %1.").arg(name));
        }
    }
}

// Lists the templates first, then the fixed commands, and waits for one key. Dismissing the menu
// ends the flow without any change.
QCoro::Task<> showNewItemMenu(QWidget* context, VaultListViewModel& model, VaultMenuPlace place) {
    const QPointer<QWidget> guard(context);
    const QPointer<VaultListViewModel> modelGuard(&model);
    QList<VaultMenuEntry> items;
    // The prefix keeps template keys apart from the fixed commands: a template with the key
    // "folder" becomes "template:folder" and can't be mistaken for the item "folder".
    for (const ItemTemplate& t : model.templates())
        items << VaultMenuItem{QStringLiteral("template:") + t.key, t.name,
                               ItemTemplateIcon::icon(t.icon)};
    items << VaultMenuDivider{}
          << VaultMenuItem{QStringLiteral("newTemplate"), QStringLiteral("New template…"),
                           Icons::add}
          << VaultMenuItem{QStringLiteral("editTemplates"), QStringLiteral("Edit templates…"),
                           Icons::settingsOutlined}
          << VaultMenuItem{QStringLiteral("folder"), QStringLiteral("Folder"),
                           QStringLiteral("create_new_folder")};
    const std::optional<QString> choice =
        co_await showVaultMenu(context, items, QStringLiteral("New item"), place);
    if (!choice || !guard || !modelGuard)
        co_return;
    // May be null, so each branch that needs it tests it. If the newTemplate link is not set, that
    // choice falls to the next branch and opens the screen of editTemplates instead.
    AppContext* app = AppContext::of(guard);
    if (choice->startsWith(QLatin1String("template:"))) {
        // Cuts off the nine characters of "template:", so "template:login" passes on "login". The
        // number has to change together with the prefix.
        openNewEntry(guard, model, choice->mid(9));
    } else if (*choice == QLatin1String("newTemplate") && app && app->links().newTemplate) {
        app->links().newTemplate(guard);
    } else if (*choice == QLatin1String("newTemplate") ||
               *choice == QLatin1String("editTemplates")) {
        // The templates screen makes new templates as well as editing them.
        if (app && app->links().editTemplates)
            app->links().editTemplates(guard);
    } else if (*choice == QLatin1String("folder")) {
        co_await createFolder(guard, model);
    }
}

// Joins the name dialog to the view model. The name arrives trimmed and not empty, since the
// dialog doesn't submit anything else.
QCoro::Task<> createFolder(QWidget* context, VaultListViewModel& model) {
    const QPointer<QWidget> guard(context);
    const QPointer<VaultListViewModel> modelGuard(&model);
    const std::optional<QString> name = co_await showNewFolderDialog(context);
    // No name means cancelled; the guards cover a list that was closed while the dialog was open.
    if (!name || !guard || !modelGuard)
        co_return;
    // The message appears only when the view model returns true; otherwise the flow ends silently.
    if (model.createFolder(*name))
        showBriefMessage(
            guard, QStringLiteral("Folder “%1” selected. Add or move accounts to it.").arg(*name));
}

// Builds the panel, shows it as a route and waits for the route's result. Create and Return close
// the route with the name as a QString, and Cancel closes it with an invalid QVariant.
QCoro::Task<std::optional<QString>> showNewFolderDialog(QWidget* context) {
    Navigator* navigator = Navigator::of(context);
    // Without a navigator there is no place to show a dialog, and the caller sees the same result
    // as for a cancel.
    if (!navigator)
        co_return std::nullopt;
    DialogPanel panel =
        dialogPanel(QStringLiteral("newFolderDialog"), QStringLiteral("New folder"), QString());
    QPointer<QWidget> widget = panel.widget;
    // A shared slot for the function that closes the dialog. The buttons are built before the
    // route exists, so they capture the slot, and it is filled once showDialog has returned the
    // route. It must be filled before a button can be clicked, because calling an empty
    // std::function throws.
    auto answer = std::make_shared<std::function<void(QVariant)>>();
    LabeledField::Options options;
    options.hint = QStringLiteral("e.g. Work, Personal, Finance");
    options.autofocus = true;
    auto* field = new LabeledField(QStringLiteral("Folder name"), options);
    field->setObjectName(QStringLiteral("folderNameField"));
    panel.body->addWidget(field);
    // The empty braces make an invalid QVariant, which the type test at the end reads as
    // cancelled.
    auto* cancel = new SecondaryButton(QStringLiteral("Cancel"), [answer]() { (*answer)({}); });
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto* create = new PrimaryButton(QStringLiteral("Create"));
    create->setObjectName(QStringLiteral("createButton"));
    cancel->setCompact(true);
    create->setCompact(true);
    panel.buttons->addWidget(cancel);
    panel.buttons->addWidget(create);
    // Tests the text itself because Return calls it directly, whatever action the button has at
    // that moment. A name of blanks is ignored and the dialog stays open.
    const auto submit = [answer, field]() {
        const QString name = field->text().trimmed();
        if (!name.isEmpty())
            (*answer)(name);
    };
    // Gives the button its action while the trimmed text is not empty and an empty action
    // otherwise, so typing spaces alone doesn't arm it.
    const auto refresh = [create, field, submit]() {
        create->setAction(field->text().trimmed().isEmpty() ? AppButton::Action() : submit);
    };
    // The button is the context object of both connections, so they end when it is destroyed.
    QObject::connect(field->lineEdit(), &QLineEdit::textChanged, create, refresh);
    QObject::connect(field->lineEdit(), &QLineEdit::returnPressed, create, submit);
    // textChanged is not sent for the initial text, so the button's first state has to be set by
    // hand.
    refresh();

    Navigator::DialogOptions dialog;
    dialog.maxWidth = 400;
    dialog.name = QStringLiteral("newFolder");
    Route* route = navigator->showDialog(panel.widget, dialog);
    // Both are held weakly: once the route or the navigator is destroyed, a late answer does
    // nothing.
    const QPointer<Navigator> nav(navigator);
    const QPointer<Route> shown(route);
    *answer = [nav, shown](QVariant value) {
        if (nav && shown)
            nav->removeRoute(shown, value);
    };
    field->lineEdit()->setFocus(Qt::OtherFocusReason);
    // Suspends until the route has its result, from a button or from a dismissal.
    const QVariant result = co_await resultOf(route);
    if (result.typeId() != QMetaType::QString)
        co_return std::nullopt;
    co_return result.toString();
}

// Offers two ways to answer: a click on a row answers at once, and the field with the Move button
// answers with a typed name. Both close the route with a QString, so typing the name of an
// existing target has the same result as clicking its row.
QCoro::Task<std::optional<FolderChoice>> showMoveToFolderDialog(QWidget* context, QString entryName,
                                                                std::optional<QString> folder,
                                                                QStringList targets) {
    Navigator* navigator = Navigator::of(context);
    if (!navigator)
        co_return std::nullopt;
    DialogPanel panel = dialogPanel(QStringLiteral("moveToFolderDialog"),
                                    QStringLiteral("Move to folder"), entryName);
    auto answer = std::make_shared<std::function<void(QVariant)>>();
    // Folder rows: "No folder", then every target; the entry's own folder is ticked.
    auto* rows = new QWidget();
    auto* rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(0);
    // The lambda captures by reference, which is fine because it is called just below, before the
    // first suspension. The row's action runs later and therefore copies answer and value.
    const auto addRow = [&](const QString& title, const QString& value, bool ticked,
                            const QString& icon) {
        SettingsRow::Options options;
        options.icon = icon;
        options.chevron = false;
        if (ticked) {
            auto* tick =
                new TextLabel(AppIcons::glyph(Icons::check), TextRole::body, Tone::primary);
            tick->setFont(AppIcons::font(20));
            tick->setAccessibleName(QString());
            options.trailing = tick;
        }
        // Puts the tick into words for assistive technology: the row of the present folder is
        // spoken as "Work, current folder".
        options.spokenLabel = ticked ? title + QStringLiteral(", current folder") : title;
        options.action = [answer, value]() { (*answer)(value); };
        auto* row = new SettingsRow(title, options);
        row->setObjectName(QStringLiteral("folderRow_") + title);
        row->setToggled(ticked);
        rowsLayout->addWidget(row);
    };
    // A missing and an empty folder are treated alike: the entry is in no folder and the first row
    // is ticked.
    const bool inFolder = folder && !folder->isEmpty();
    // "No folder" answers the empty text, a folder its name; a dismissal answers nothing.
    addRow(QStringLiteral("No folder"), QString(""), !inFolder, Icons::folderOutlined);
    // inFolder is tested first, so folder is not dereferenced when it holds nothing. If the
    // entry's folder is not among the targets, no row is ticked.
    for (const QString& target : targets)
        addRow(target, target, inFolder && *folder == target, Icons::folder);
    auto* scroll = new QScrollArea();
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(rows);
    // Counts 56 per row, with one more row for "No folder", plus 4, up to 360. Three targets give
    // 56 * 4 + 4 = 228; six would give 396, so the area stops at 360 and scrolls. Minimum and
    // maximum are equal, which fixes the height.
    scroll->setMaximumHeight(qMin(360, 56 * int(targets.size() + 1) + 4));
    scroll->setMinimumHeight(qMin(360, 56 * int(targets.size() + 1) + 4));
    panel.body->addWidget(scroll);

    LabeledField::Options options;
    options.hint = QStringLiteral("Folder name");
    auto* field = new LabeledField(QStringLiteral("New folder"), options);
    field->setObjectName(QStringLiteral("newFolderField"));
    panel.body->addWidget(field);
    auto* cancel = new SecondaryButton(QStringLiteral("Cancel"), [answer]() { (*answer)({}); });
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto* moveButton = new PrimaryButton(QStringLiteral("Move"));
    moveButton->setObjectName(QStringLiteral("moveButton"));
    cancel->setCompact(true);
    moveButton->setCompact(true);
    panel.buttons->addWidget(cancel);
    panel.buttons->addWidget(moveButton);
    // Blank text is refused here, so the field can't produce the empty answer that stands for "No
    // folder".
    const auto submit = [answer, field]() {
        const QString name = field->text().trimmed();
        if (!name.isEmpty())
            (*answer)(name);
    };
    const auto refresh = [moveButton, field, submit]() {
        moveButton->setAction(field->text().trimmed().isEmpty() ? AppButton::Action() : submit);
    };
    QObject::connect(field->lineEdit(), &QLineEdit::textChanged, moveButton, refresh);
    QObject::connect(field->lineEdit(), &QLineEdit::returnPressed, moveButton, submit);
    refresh();

    Navigator::DialogOptions dialog;
    dialog.maxWidth = 420;
    dialog.name = QStringLiteral("moveToFolder");
    Route* route = navigator->showDialog(panel.widget, dialog);
    const QPointer<Navigator> nav(navigator);
    const QPointer<Route> shown(route);
    *answer = [nav, shown](QVariant value) {
        if (nav && shown)
            nav->removeRoute(shown, value);
    };
    const QVariant result = co_await resultOf(route);
    // The type separates the cases, not the text: "No folder" is an empty QString and must not be
    // taken for a cancel.
    if (result.typeId() != QMetaType::QString)
        co_return std::nullopt;
    const QString chosen = result.toString();
    // An empty text becomes a FolderChoice without a folder, which callers read as moving the
    // entry out, unlike the nullopt above.
    co_return FolderChoice{chosen.isEmpty() ? std::nullopt : std::optional<QString>(chosen)};
}

} // namespace quillbox
