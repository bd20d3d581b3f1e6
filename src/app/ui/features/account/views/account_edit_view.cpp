/*
 * Shows the entry editor as a form of cards over an AccountEditViewModel, which holds the texts,
 * the errors and the save state. Typed text goes to the model through setText(), and the model's
 * changed signal brings its state back through refresh(). structure() sums up what decides which
 * widgets exist; when that string differs from the one last built, refresh() calls rebuild(),
 * which makes the cards anew and fills m_fields again. The scan, style, remove and save actions
 * are coroutines that may outlast the view, so they hold a QPointer to it and test it after an
 * await before touching members.
 */
#include "ui/features/account/views/account_edit_view.h"

#include "models/errors.h"
#include "providers/vault_provider.h"
#include "ui/app/app_context.h"
#include "ui/core/announce.h"
#include "ui/core/detached.h"
#include "ui/core/navigation/message_host.h"
#include "ui/core/navigation/navigator.h"
#include "ui/core/platform_vault_files.h"
#include "ui/core/theme/app_colors.h"
#include "ui/core/theme/app_icons.h"
#include "ui/core/widgets/app_button.h"
#include "ui/core/widgets/app_icon_button.h"
#include "ui/core/widgets/confirm_dialog.h"
#include "ui/core/widgets/containers.h"
#include "ui/core/widgets/editor_frame.h"
#include "ui/core/widgets/labeled_field.h"
#include "ui/core/widgets/menu_text.h"
#include "ui/core/widgets/text_label.h"
#include "ui/core/window_size.h"
#include "ui/features/account/views/account_image.h"
#include "ui/features/open_limit/views/master_password_gate.h"
#include "ui/features/open_limit/views/open_limit_text.h"
#include "ui/features/vault/views/vault_menu.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace quillbox {

// How one input of the form is set up.
struct FieldSetup {
    // An empty hint is normal: the callers pass value_or(QString()) when the template has none for
    // the module.
    QString hint{};
    QString note{};
    QString prefixIcon{};
    QList<QWidget*> trailing{};
    // Sets both the obscured input and the code style in addField(); whether the text is really
    // hidden is then kept up to date by refresh().
    bool secret = false;
    // Not enough by itself for a remove button: addField() also needs a module here and the
    // model's canRemove() for it.
    bool removable = true;
    bool autofocus = false;
    int minLines = 1;
    int maxLines = 1;
    // Left empty for inputs that belong to no module of their own: name, email and folder.
    std::optional<ItemModule> module{};
};

namespace {

// The switch has no default, so a compiler that checks enum switches can point out an input added
// later without a name.
QString objectNameOf(EditInput input) {
    switch (input) {
    case EditInput::name:
        return QStringLiteral("nameField");
    case EditInput::website:
        return QStringLiteral("websiteField");
    case EditInput::username:
        return QStringLiteral("usernameField");
    case EditInput::email:
        return QStringLiteral("emailField");
    case EditInput::password:
        return QStringLiteral("passwordField");
    case EditInput::setupKey:
        return QStringLiteral("setupKeyField");
    case EditInput::folder:
        return QStringLiteral("folderField");
    case EditInput::notes:
        return QStringLiteral("notesField");
    case EditInput::expires:
        return QStringLiteral("expiresField");
    }
    // Reached just for a value that is none of the enumerators.
    return QString();
}

// The input a field module is edited in.
std::optional<EditInput> inputOf(ItemModule module) {
    // Name, email and folder never come out of here, as no module stands for them. Modules without
    // an input of their own give nullopt, and showAddMenu() then leaves the focus alone.
    switch (module) {
    case ItemModule::website:
        return EditInput::website;
    case ItemModule::username:
        return EditInput::username;
    case ItemModule::password:
        return EditInput::password;
    case ItemModule::totp:
        return EditInput::setupKey;
    case ItemModule::expires:
        return EditInput::expires;
    case ItemModule::notes:
        return EditInput::notes;
    default:
        return std::nullopt;
    }
}

// Giving the box to the layout's constructor installs the layout on it, so callers just add their
// widgets. The margins are zero because the surrounding card or frame brings the padding.
QVBoxLayout* column(QWidget* box, int spacing = 12) {
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace

// The model gets this view as its parent, so it is deleted with the view; the destructor disposes
// it before that. accountId, templateId and folder are moved into the model and are not to be read
// from the parameters afterwards.
AccountEditView::AccountEditView(VaultProvider& vault, std::optional<QString> accountId,
                                 QString templateId, std::optional<QString> folder, QWidget* parent)
    : QWidget(parent), m_vault(vault),
      m_model(new AccountEditViewModel(std::move(accountId), std::move(templateId), vault,
                                       std::move(folder), this)) {
    setObjectName(QStringLiteral("accountEditView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    // An entry that is gone gets a frame without form, footer, shortcut or changed connection.
    // m_form is not set on this path, which is why refresh() and showEvent() test it, and save()
    // tests missing() before it starts.
    if (m_model->missing()) {
        auto* empty = new EmptyState(Icons::error, QStringLiteral("This account no longer exists"));
        empty->setObjectName(QStringLiteral("missingState"));
        m_frame = new EditorFrame(m_model->title(), empty, nullptr, this);
        layout->addWidget(m_frame);
        return;
    }

    m_form = new QWidget();
    m_form->setObjectName(QStringLiteral("editorForm"));
    m_formLayout = column(m_form, 16);

    auto* footer = new QWidget();
    auto* footerLayout = column(footer, 8);
    m_saveError = new ErrorNote();
    m_saveError->setObjectName(QStringLiteral("saveError"));
    m_saveError->hide();
    footerLayout->addWidget(m_saveError);
    m_saveButton = new PrimaryButton(QStringLiteral("Save"), [this]() { save(); });
    m_saveButton->setObjectName(QStringLiteral("saveButton"));
    m_saveButton->setExpand(true);
    footerLayout->addWidget(m_saveButton);

    m_frame = new EditorFrame(m_model->title(), m_form, footer, this);
    // True means there is something to lose. Once a new entry has been added the answer is false,
    // so closing after that save does not ask about changes that are already stored.
    m_frame->setDiscardGuard(
        [this]() { return !m_model->missing() && !m_model->added() && m_model->hasChanges(); },
        QStringLiteral("Your changes to this entry have not been saved."));
    layout->addWidget(m_frame);

    // The shortcut fires while the focus is in this view or one of its children, so the save keys
    // pressed elsewhere in the window do not save this entry.
    auto* saveKey = new QShortcut(QKeySequence::Save, this);
    saveKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(saveKey, &QShortcut::activated, this, [this]() { save(); });

    // rebuild() goes first because refresh() fills the fields it makes. It also records the
    // structure, so the refresh() after it finds no difference and just sets texts, errors, eye
    // buttons and the icon.
    connect(m_model, &AccountEditViewModel::changed, this, &AccountEditView::refresh);
    rebuild();
    refresh();
}

AccountEditView::~AccountEditView() {
    // The menus are children of this view with handlers that use the model, so an open one is
    // closed before the model is disposed.
    if (m_menu)
        m_menu->close();
    // Disposing is separate from deleting: the model object goes later, with the view's other
    // children. Until then refresh() and takeScan() see isDisposed() and stop.
    m_model->dispose();
}

// Opens the editor as a route and returns it, or returns null when the context leads to no vault.
Route* AccountEditView::show(QWidget* context, std::optional<QString> accountId, QString templateId,
                             std::optional<QString> folder) {
    AppContext* app = AppContext::of(context);
    VaultProvider* vault = app ? app->vault() : nullptr;
    if (!vault)
        return nullptr;
    // A given folder counts just for a new entry. With an accountId it is dropped; without one, a
    // missing folder becomes the vault's selected category, so a new entry opened while "Work" is
    // selected starts with "Work".
    if (accountId)
        folder.reset();
    else if (!folder)
        folder = vault->selectedCategory();
    return openEditorRoute(context, new AccountEditView(*vault, std::move(accountId),
                                                        std::move(templateId), std::move(folder)));
}

// ---- building the form -------------------------------------------------------------------

QString AccountEditView::structure() const {
    // Builds a key of everything that changes which widgets exist or texts that are fixed when a
    // card is built. The typed texts are not part of it, so typing does not throw the form away. A
    // module that is not shown adds an empty part, which keeps the places fixed.
    QStringList parts{m_model->templateKey()};
    for (ItemModule module : ItemModule::values())
        parts << (m_model->shows(module) ? module.id() : QString());
    // These matter because refresh() does not update their widgets in place: the access row, the
    // email field, the guide's subtitle and the eye of the setup key. A state newly used in a
    // card's fixed parts has to be added here too.
    parts << QString::number(int(m_model->access().value()))
          << QString::number(m_model->accessShown()) << QString::number(m_model->emailShown())
          << QString::number(int(m_model->guide())) << QString::number(m_model->hasStoredKey());
    return parts.join(QLatin1Char('|'));
}

void AccountEditView::rebuild() {
    // Recorded before the cards are made, so a refresh() that runs during or after the build
    // compares equal and does not start another rebuild.
    m_structure = structure();
    // Keep the focus on the same input across the rebuild.
    std::optional<EditInput> focusedInput;
    // The focus usually sits in an inner editor and not in the LabeledField itself, so the fields
    // are asked whether they contain it. A focused button inside a field counts as that field, and
    // its input gets the focus afterwards.
    if (QWidget* focused = QApplication::focusWidget(); focused && m_form->isAncestorOf(focused)) {
        for (auto it = m_fields.cbegin(); it != m_fields.cend(); ++it) {
            if (it.value()->isAncestorOf(focused))
                focusedInput = it.key();
        }
    }
    // An open menu shows choices taken from the old state, with its place taken from a widget that
    // is about to go.
    if (m_menu)
        m_menu->close();
    // Out of the form at once (a handler of it may still be running).
    discardLayoutItems(m_formLayout);
    // These all point into the discarded form. Some cards may not come back, so without the reset
    // refresh() and updateIcon() could reach a deleted widget; they take null to mean that it is
    // not shown.
    m_fields.clear();
    m_passwordEye = nullptr;
    m_keyEye = nullptr;
    m_scanButton = nullptr;
    m_icon = nullptr;
    m_iconPlace = nullptr;

    // The cards appear in the order they are added. A card function that returns null has nothing
    // to show for the current template, and its place closes up.
    m_formLayout->addWidget(identityCard());
    if (QWidget* card = credentialsCard())
        m_formLayout->addWidget(card);
    if (QWidget* card = setupKeyCard())
        m_formLayout->addWidget(card);
    if (QWidget* card = expiryCard())
        m_formLayout->addWidget(card);
    m_formLayout->addWidget(templateCard());
    if (QWidget* card = notesCard())
        m_formLayout->addWidget(card);
    if (QWidget* card = sectionsCard())
        m_formLayout->addWidget(card);
    if (!m_model->addable().isEmpty()) {
        auto* add = new SecondaryButton(QStringLiteral("Add field"));
        add->setObjectName(QStringLiteral("addFieldButton"));
        add->setLeadingIcon(Icons::add);
        add->setAction([this, add]() { showAddMenu(add); });
        m_formLayout->addWidget(add, 0, Qt::AlignLeft);
    }
    // Has to come after all cards are in the form, as it collects its widgets from there.
    chainTabOrder();
    // When the input is no longer on the form, value() gives null and the focus is not restored.
    if (focusedInput) {
        if (LabeledField* field = m_fields.value(*focusedInput))
            field->input()->setFocus(Qt::OtherFocusReason);
    }
}

// Makes one input, ties it to the model and registers it in m_fields. Whatever is registered here
// gets its text and error from refresh(), is searched for errors after a refused save, and can
// take the focus back after a rebuild.
LabeledField* AccountEditView::addField(QVBoxLayout* into, EditInput input, const QString& label,
                                        FieldSetup setup) {
    LabeledField::Options options;
    options.hint = setup.hint;
    options.note = setup.note;
    options.prefixIcon = setup.prefixIcon;
    options.trailing = setup.trailing;
    options.obscure = setup.secret;
    options.codeStyle = setup.secret;
    options.autofocus = setup.autofocus;
    options.minLines = setup.minLines;
    options.maxLines = setup.maxLines;
    options.text = m_model->text(input);
    // The input is captured by value, because the handler runs long after this call has returned.
    options.onChanged = [this, input](const QString& text) { m_model->setText(input, text); };
    // Notes has room for several lines, so Return there is left to the text and does not save.
    if (input != EditInput::notes)
        options.onSubmitted = [this](const QString&) { save(); };
    // All three must hold: the caller allows it, the input belongs to a module, and the model lets
    // that module go. The button leads to confirmRemove(), so a value is not lost without a
    // question.
    if (setup.removable && setup.module && m_model->canRemove(*setup.module)) {
        const ItemModule module = *setup.module;
        options.onRemove = [this, module]() { confirmRemove(module); };
    }
    auto* field = new LabeledField(label, options);
    field->setObjectName(objectNameOf(input));
    into->addWidget(field);
    m_fields.insert(input, field);
    return field;
}

// The icon and the empty place are both made, with the same size of 56, and updateIcon() shows one
// of them. The name field therefore does not move when the first letter is typed.
QWidget* AccountEditView::identityCard() {
    const ItemTemplate& t = m_model->currentTemplate();
    auto* box = new QWidget();
    auto* layout = column(box);
    auto* nameRow = new QHBoxLayout();
    nameRow->setSpacing(16);
    m_icon = new AccountIcon(56);
    m_icon->setObjectName(QStringLiteral("iconPreview"));
    nameRow->addWidget(m_icon, 0, Qt::AlignBottom);
    m_iconPlace = new InsetBox();
    m_iconPlace->setObjectName(QStringLiteral("iconPlaceholder"));
    m_iconPlace->setFixedSize(56, 56);
    nameRow->addWidget(m_iconPlace, 0, Qt::AlignBottom);
    auto* nameColumn = new QVBoxLayout();
    nameColumn->setContentsMargins(0, 0, 0, 0);
    addField(nameColumn, EditInput::name, t.nameLabel, {.hint = t.nameHint, .removable = false});
    nameRow->addLayout(nameColumn, 1);
    layout->addLayout(nameRow);
    if (m_model->shows(ItemModule::website)) {
        addField(layout, EditInput::website, m_model->labelOf(ItemModule::website),
                 {.hint = t.hintOf(ItemModule::website).value_or(QString()),
                  .prefixIcon = Icons::link,
                  .module = ItemModule::website});
    }
    auto* card = new SectionCard(box);
    card->setObjectName(QStringLiteral("identityCard"));
    return card;
}

QWidget* AccountEditView::credentialsCard() {
    // One card serves both modules, so it is left out just when neither is shown.
    const bool user = m_model->shows(ItemModule::username);
    const bool password = m_model->shows(ItemModule::password);
    if (!user && !password)
        return nullptr;
    const ItemTemplate& t = m_model->currentTemplate();
    auto* box = new QWidget();
    auto* layout = column(box);
    if (user) {
        addField(layout, EditInput::username, m_model->labelOf(ItemModule::username),
                 {.hint = t.hintOf(ItemModule::username).value_or(QString()),
                  .module = ItemModule::username});
        // The email input sits under the username one and is not shown without it. It cannot be
        // removed by itself.
        if (m_model->emailShown())
            addField(layout, EditInput::email, QStringLiteral("Email"), {.removable = false});
    }
    if (password) {
        auto* generate =
            new AppIconButton(QStringLiteral("autorenew"), QStringLiteral("Generate password"),
                              [this]() { generatePassword(); });
        generate->setObjectName(QStringLiteral("generatePasswordButton"));
        generate->setTip(QStringLiteral("Generate password"));
        auto* style = new AppIconButton(QStringLiteral("arrow_drop_down"),
                                        QStringLiteral("Password style"), {});
        // Set after construction because the handler needs the button itself, as the anchor of the
        // menu.
        style->setOnTap([this, style]() {
            runDetached(this, choosePasswordStyle(style), QStringLiteral("choose a style"));
        });
        style->setObjectName(QStringLiteral("passwordStyleButton"));
        style->setTip(QStringLiteral("Password style"));
        // The spoken label is empty for now: refresh() sets icon, label and tip together,
        // according to whether the password is hidden.
        m_passwordEye = new AppIconButton(Icons::visibility, QString(),
                                          [this]() { m_model->togglePasswordVisibility(); });
        m_passwordEye->setObjectName(QStringLiteral("passwordEyeButton"));
        addField(layout, EditInput::password, m_model->labelOf(ItemModule::password),
                 {.trailing = {generate, style, m_passwordEye},
                  .secret = true,
                  .module = ItemModule::password});
    }
    auto* card = new SectionCard(box);
    card->setObjectName(QStringLiteral("credentialsCard"));
    return card;
}

QWidget* AccountEditView::setupKeyCard() {
    if (!m_model->shows(ItemModule::totp))
        return nullptr;
    auto* box = new QWidget();
    auto* layout = column(box);
    auto* paste = new AppIconButton(Icons::paste, QStringLiteral("Paste setup key"),
                                    [this]() { pasteSetupKey(); });
    paste->setObjectName(QStringLiteral("pasteKeyButton"));
    paste->setTip(QStringLiteral("Paste setup key"));
    // Kept in a member because refresh() disables it during a scan and takeScan() places its menu
    // below it.
    m_scanButton = new AppIconButton(
        QStringLiteral("qr_code_scanner"), QStringLiteral("Scan QR code…"),
        [this]() { runDetached(this, scanQrFile(), QStringLiteral("scan a QR code")); });
    m_scanButton->setObjectName(QStringLiteral("scanQrButton"));
    m_scanButton->setTip(QStringLiteral("Scan QR code… (or drop or paste a picture)"));
    QList<QWidget*> trailing{m_scanButton, paste};
    // The eye exists just for an entry with a stored key. hasStoredKey() is part of structure(),
    // so the button comes or goes through a rebuild.
    if (m_model->hasStoredKey()) {
        m_keyEye = new AppIconButton(Icons::visibility, QString(),
                                     [this]() { m_model->toggleKeyVisibility(); });
        m_keyEye->setObjectName(QStringLiteral("keyEyeButton"));
        trailing << m_keyEye;
    }
    addField(layout, EditInput::setupKey, m_model->labelOf(ItemModule::totp),
             {.hint = QStringLiteral("Paste or type the key"),
              .trailing = trailing,
              .secret = true,
              .module = ItemModule::totp});
    auto* card = new SectionCard(box);
    card->setObjectName(QStringLiteral("setupKeyCard"));
    // A picture dropped on the 2FA field is scanned.
    card->setAcceptDrops(true);
    // The drag events of the card are handled in eventFilter() of this view. Each rebuild makes a
    // new card, so the filter is installed again here.
    card->installEventFilter(this);
    return card;
}

QWidget* AccountEditView::expiryCard() {
    if (!m_model->shows(ItemModule::expires))
        return nullptr;
    auto* box = new QWidget();
    auto* layout = column(box);
    auto* choose = new AppIconButton(QStringLiteral("event"), QStringLiteral("Choose date"));
    choose->setObjectName(QStringLiteral("chooseDateButton"));
    choose->setTip(QStringLiteral("Choose date"));
    // The typed text and the calendar lead to the same model value, so the field shows a picked
    // date after the next refresh().
    choose->setOnTap([this, choose]() { showDateMenu(choose); });
    addField(layout, EditInput::expires, m_model->labelOf(ItemModule::expires),
             {.hint = QStringLiteral("YYYY-MM-DD"),
              .trailing = {choose},
              .module = ItemModule::expires});
    auto* card = new SectionCard(box);
    card->setObjectName(QStringLiteral("expiryCard"));
    return card;
}

QWidget* AccountEditView::templateCard() {
    auto* box = new QWidget();
    auto* layout = column(box);
    const ItemTemplate& t = m_model->currentTemplate();
    // The picker does not exist yet when its handler is written, so the handler finds it by name
    // at the tap. This works after a rebuild because the old picker has left the form by then; the
    // name here and the one set below must stay the same.
    auto* picker = new PickerField(t.name, ItemTemplateIcon::icon(t.icon), [this]() {
        showTemplateMenu(m_form->findChild<QWidget*>("templateChooser"));
    });
    picker->setObjectName(QStringLiteral("templateChooser"));
    layout->addWidget(picker);
    auto* choose = new AppIconButton(Icons::folderOutlined, QStringLiteral("Choose folder"));
    choose->setObjectName(QStringLiteral("chooseFolderButton"));
    choose->setTip(QStringLiteral("Choose folder"));
    choose->setOnTap([this, choose]() { showFolderMenu(choose); });
    // The folder can be typed freely as well as picked, so a name that is not in the menu is
    // possible.
    addField(layout, EditInput::folder, QStringLiteral("Folder"),
             {.hint = QStringLiteral("No folder"),
              .prefixIcon = Icons::folder,
              .trailing = {choose},
              .removable = false});
    auto* card = new SectionCard(box);
    card->setObjectName(QStringLiteral("templateCard"));
    return card;
}

QWidget* AccountEditView::notesCard() {
    if (!m_model->shows(ItemModule::notes))
        return nullptr;
    auto* box = new QWidget();
    auto* layout = column(box);
    // For a note this text is the entry itself, so the "(optional)" remark is left out.
    const bool note = m_model->kind() == ItemKind::note;
    addField(layout, EditInput::notes, m_model->labelOf(ItemModule::notes),
             {.hint = m_model->currentTemplate().hintOf(ItemModule::notes).value_or(QString()),
              .note = note ? QString() : QStringLiteral("(optional)"),
              .minLines = 3,
              .maxLines = 8,
              .module = ItemModule::notes});
    auto* card = new SectionCard(box);
    card->setObjectName(QStringLiteral("notesCard"));
    return card;
}

// These modules get a row and not an input: their content is edited on the entry page. The card
// also holds the AI agents row, and is left out when there is neither.
QWidget* AccountEditView::sectionsCard() {
    const QList<ItemModule> sections{ItemModule::guide, ItemModule::questions,
                                     ItemModule::backupCodes};
    QList<ItemModule> shown;
    for (ItemModule module : sections) {
        if (m_model->shows(module))
            shown << module;
    }
    if (shown.isEmpty() && !m_model->accessShown())
        return nullptr;
    auto* box = new QWidget();
    auto* layout = column(box, 0);
    for (ItemModule module : shown) {
        const QString label = m_model->labelOf(module);
        // While the guide's state is unknown its row keeps the neutral subtitle and does not claim
        // content. The state is part of structure(), so the row is built again once it is known.
        const bool loading = module == ItemModule::guide &&
                             m_model->guide() == AccountEditViewModel::GuideState::unknown;
        const bool content = m_model->hasContent(module) && !loading;
        QWidget* remove = nullptr;
        if (m_model->canRemove(module)) {
            auto* button = new SectionAction(Icons::close, QStringLiteral("Remove %1").arg(label),
                                             [this, module]() { confirmRemove(module); });
            button->setObjectName(QStringLiteral("remove_%1").arg(module.id()));
            remove = button;
        }
        SettingsRow::Options options;
        options.subtitle = content ? QStringLiteral("Has content: edit it on the entry page")
                                   : QStringLiteral("Edited on the entry page");
        options.trailing = remove;
        options.chevron = false;
        options.icon = module.iconName();
        auto* row = new SettingsRow(label, options);
        row->setObjectName(QStringLiteral("section_%1").arg(module.id()));
        layout->addWidget(row);
    }
    // The label, hint and icon are fixed when the row is built. A new choice shows because the
    // access value is part of structure() and leads to a rebuild.
    if (m_model->accessShown()) {
        const AgentAccess access = m_model->access();
        auto* value = new QWidget();
        auto* valueRow = new QHBoxLayout(value);
        valueRow->setContentsMargins(0, 0, 0, 0);
        valueRow->setSpacing(2);
        auto* label = new TextLabel(access.label(), TextRole::titleSmall, Tone::primary);
        valueRow->addWidget(label);
        auto* mark = new QLabel();
        mark->setPixmap(AppIcons::pixmap(Icons::unfold, AppColors::of(this).textMuted, 18,
                                         devicePixelRatioF()));
        valueRow->addWidget(mark);
        // Lets a press on the label or the mark go through to the row, which holds the action.
        value->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The row finds itself by name when tapped, as the template picker does, so the object
        // name set below has to match.
        auto* row = new SettingsRow(
            QStringLiteral("AI agents"),
            {.subtitle = access.hint(),
             .trailing = value,
             .action = [this]() { showAccessMenu(m_form->findChild<QWidget*>("accessRow")); },
             .chevron = false,
             .spokenLabel = QStringLiteral("AI agents: %1").arg(access.label()),
             .icon = access.iconName()});
        row->setObjectName(QStringLiteral("accessRow"));
        layout->addWidget(row);
    }
    auto* card = new SectionCard(box);
    card->setPadding(8);
    card->setObjectName(QStringLiteral("sectionsCard"));
    return card;
}

void AccountEditView::chainTabOrder() {
    QList<QWidget*> chain;
    // Starts from all widgets inside the form, nested ones included, and keeps those that Tab may
    // reach.
    for (QWidget* w : m_form->findChildren<QWidget*>()) {
        // isHidden() and not isVisible(): the first call comes from the constructor, when nothing
        // is on screen yet, and isVisible() would then be false for the whole form and leave the
        // chain empty.
        if ((w->focusPolicy() & Qt::TabFocus) && !w->isHidden())
            chain << w;
    }
    // The button sits in the footer, outside m_form, so it is added by hand. Tab then goes from
    // the last input to Save.
    if (m_saveButton)
        chain << m_saveButton;
    // Links neighbours in pairs: for A, B, C the calls are A to B and B to C. Fewer than two
    // widgets make no call.
    for (qsizetype i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}

// ---- showing the state -------------------------------------------------------------------

void AccountEditView::refresh() {
    // There is no form for a missing entry, and a disposed model is not to be read any more.
    if (!m_form || m_model->isDisposed())
        return;
    // Has to come before the loop below, because a rebuild replaces the fields in m_fields.
    if (structure() != m_structure)
        rebuild();
    m_frame->setTitle(m_model->title());
    for (auto it = m_fields.cbegin(); it != m_fields.cend(); ++it) {
        const EditInput input = it.key();
        LabeledField* field = it.value();
        // Brings in texts the model set by itself, such as a generated password, a picked folder
        // or a picked date.
        field->setText(m_model->text(input));
        // Name, setup key and expiry have errors of their own, which replace the general one; the
        // other inputs use fieldError().
        std::optional<QString> error = m_model->fieldError(input);
        if (input == EditInput::name)
            error = m_model->nameError();
        else if (input == EditInput::setupKey)
            error = m_model->keyError();
        else if (input == EditInput::expires)
            error = m_model->expiryError();
        if (field->errorText() != error.value_or(QString()))
            field->setErrorText(error.value_or(QString()));
    }
    // Takes null for both widgets: the field may not be on the form, and a setup key without a
    // stored one has no eye.
    auto echo = [](LabeledField* field, AppIconButton* eye, bool hidden, const QString& what) {
        if (!field)
            return;
        field->lineEdit()->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
        if (!eye)
            return;
        // The eye tells what a tap will do, not the present state: a hidden password has the
        // visibility icon and "Show password".
        eye->setIcon(hidden ? Icons::visibility : Icons::visibilityOff);
        eye->setSpokenLabel(
            (hidden ? QStringLiteral("Show %1") : QStringLiteral("Hide %1")).arg(what));
        eye->setTip(eye->spokenLabel());
    };
    echo(m_fields.value(EditInput::password), m_passwordEye, m_model->passwordHidden(),
         QStringLiteral("password"));
    echo(m_fields.value(EditInput::setupKey), m_keyEye, m_model->keyHidden(),
         QStringLiteral("setup key"));
    if (m_scanButton)
        m_scanButton->setEnabled(!m_model->scanning());

    updateIcon();

    const QString saveError = m_model->saveError().value_or(QString());
    m_saveError->setMessage(saveError);
    m_saveError->setVisible(!saveError.isEmpty());
    m_saveButton->setLoading(m_model->saving());
    // After a new entry was added the button gets an empty action, so it cannot be added twice.
    // save() makes the same test for the shortcut and for Return.
    m_saveButton->setAction(m_model->added() ? AppButton::Action() : [this]() { save(); });
}

void AccountEditView::updateIcon() {
    if (!m_icon)
        return;
    // The login template with a blank name and no picture shows an empty place.
    const QString name = m_model->text(EditInput::name).trimmed();
    // The picture comes from the stored entry, so a new one has none.
    const std::optional<QString> picture =
        m_model->opened() ? m_model->opened()->icon() : std::nullopt;
    // All three are needed for the empty place. With the login template, a name of two blanks is
    // trimmed to nothing and, without a picture, shows the place; another template with the same
    // name shows its icon.
    const bool empty = m_model->templateKey() == QLatin1String("login") && name.isEmpty() &&
                       (!picture || picture->isEmpty());
    m_icon->setVisible(!empty);
    m_iconPlace->setVisible(empty);
    // A temporary Account is made from the texts in the form, so the preview follows typing before
    // anything is saved. A new entry has an empty id here.
    if (!empty)
        m_icon->setAccount(Account({.id = m_model->accountId().value_or(QString()),
                                    .name = name,
                                    .website = m_model->text(EditInput::website),
                                    .icon = picture}),
                           m_model->currentTemplate());
}

// ---- actions -----------------------------------------------------------------------------

void AccountEditView::generatePassword() {
    // Without settings the password is made with a default GeneratorRecipe. The model puts the
    // result in its own text, and false leads to the message below.
    const AppContext* app = AppContext::of(this);
    const AppSettings* settings = app ? app->settings() : nullptr;
    if (!m_model->generatePassword(settings ? settings->generatorRecipe() : GeneratorRecipe{}))
        showMessage(this, QStringLiteral("The word list is missing; run the set-up again"));
}

// The anchor is a QPointer since a rebuild can delete the button, and the settings are held the
// same way because the menu may stay open for long.
QCoro::Task<> AccountEditView::choosePasswordStyle(QPointer<QWidget> anchor) {
    const QPointer<AccountEditView> self(this);
    AppContext* app = AppContext::of(this);
    QPointer<AppSettings> settings = app ? app->settings() : nullptr;
    if (!settings || !anchor)
        co_return;
    // A snapshot from when the menu opened. The steps further down are counted from what the menu
    // showed, even if the settings change meanwhile.
    const GeneratorRecipe now = settings->generatorRecipe();
    QList<VaultMenuEntry> items;
    items << VaultMenuItem{QStringLiteral("default"), QStringLiteral("Default"), QString(), false,
                           now.style == GeneratorStyle::standard};
    items << VaultMenuItem{QStringLiteral("readable"),
                           QStringLiteral("Readable · %1 characters").arg(now.readableLength),
                           QString(), false, now.style == GeneratorStyle::readable};
    items << VaultMenuItem{QStringLiteral("passphrase"),
                           QStringLiteral("Passphrase · %1 words").arg(now.words), QString(), false,
                           now.style == GeneratorStyle::passphrase};
    // Both styles use the ids "longer" and "shorter"; which setting they change is decided later
    // by now.style. The default style has no further choices.
    if (now.style == GeneratorStyle::readable) {
        items << VaultMenuDivider{};
        items << VaultMenuItem{QStringLiteral("longer"), QStringLiteral("Longer"),
                               QStringLiteral("add")};
        items << VaultMenuItem{QStringLiteral("shorter"), QStringLiteral("Shorter"),
                               QStringLiteral("remove")};
    } else if (now.style == GeneratorStyle::passphrase) {
        items << VaultMenuDivider{};
        items << VaultMenuItem{QStringLiteral("longer"), QStringLiteral("More words"),
                               QStringLiteral("add")};
        items << VaultMenuItem{QStringLiteral("shorter"), QStringLiteral("Fewer words"),
                               QStringLiteral("remove")};
        // An empty separator or a blank would be invisible in the menu, so these two are shown as
        // words.
        const QString shown = now.separator.isEmpty() ? QStringLiteral("none")
                              : now.separator == QLatin1String(" ")
                                  ? QStringLiteral("space")
                                  : QStringLiteral("“%1”").arg(now.separator);
        items << VaultMenuItem{QStringLiteral("separator"),
                               QStringLiteral("Separator: %1").arg(shown),
                               QStringLiteral("space_bar")};
        items << VaultMenuItem{QStringLiteral("capitalise"), QStringLiteral("Capitalise words"),
                               QString(), false, now.capitalise};
    }
    const std::optional<QString> choice = co_await showVaultMenu(
        this, items, QStringLiteral("Password style"), VaultMenuPlace::below(anchorRectOf(anchor)));
    // The view or the settings may have gone while the menu was open, and no choice means nothing
    // is changed and no password is made.
    if (!self || !settings || !choice)
        co_return;
    // Any choice other than "longer" gives -1 here, but the value is used just in the branch for
    // the two length choices.
    const int step = *choice == QLatin1String("longer") ? 1 : -1;
    if (const auto style = generatorStyleFromName(*choice)) {
        settings->setGeneratorStyle(*style);
    } else if (*choice == QLatin1String("longer") || *choice == QLatin1String("shorter")) {
        // A readable password changes by 4 characters and a passphrase by one word: from 16,
        // "longer" gives 20 and "shorter" 12; from 5 words they give 6 and 4.
        if (now.style == GeneratorStyle::readable)
            settings->setReadableLength(now.readableLength + 4 * step);
        else
            settings->setPassphraseWords(now.words + step);
    } else if (*choice == QLatin1String("separator")) {
        const QStringList cycle = {QStringLiteral("-"), QStringLiteral(" "), QStringLiteral("."),
                                   QString()};
        // Goes to the next separator and wraps around: a blank is at index 1, so index 2, the dot,
        // follows; after the empty one at 3 comes (3 + 1) % 4 = 0, the hyphen. A separator outside
        // the list has index -1 and so also starts at the hyphen.
        settings->setPassphraseSeparator(cycle.at((cycle.indexOf(now.separator) + 1) % 4));
    } else if (*choice == QLatin1String("capitalise")) {
        settings->setPassphraseCapitalise(!now.capitalise);
    }
    // Each choice makes a new password at once, after the setting was stored, because
    // generatePassword() reads the recipe from the settings again.
    generatePassword();
}

void AccountEditView::pasteSetupKey() {
    const QClipboard* clipboard = QApplication::clipboard();
    const QMimeData* mime = clipboard ? clipboard->mimeData() : nullptr;
    // A picture is tried first, so a clipboard that holds both a picture and text is scanned and
    // its text is ignored.
    if (mime && mime->hasImage()) {
        runDetached(this, scanQrImage(qvariant_cast<QImage>(mime->imageData())),
                    QStringLiteral("scan a pasted QR code"));
        return;
    }
    const QString text = clipboard ? clipboard->text() : QString();
    m_model->pasteKey(text);
    // pasteKey() leaves its outcome in keyError(). The field shows the error, and this makes it
    // heard as well.
    if (m_model->keyError())
        announce(this, *m_model->keyError());
}

QCoro::Task<> AccountEditView::scanQrFile() {
    const QPointer<AccountEditView> self(this);
    std::optional<ImportFile> file;
    try {
        // The file dialog may outlast the view, so both the error path and the normal path test
        // self before going on.
        file = co_await PlatformVaultFiles::of(this).openFile(QStringLiteral("image"));
    } catch (const Error& e) {
        if (self)
            announce(this, e.message());
        co_return;
    }
    // No file means that nothing was chosen, which is not an error and is passed over in silence.
    if (!self || !file)
        co_return;
    // Nothing follows this await, so no further test is needed here; takeScan() keeps its own
    // guards.
    co_await takeScan(m_model->scanPicture(*file));
}

// The image is taken by value, so the scan does not depend on the clipboard or the drop event it
// came from.
QCoro::Task<> AccountEditView::scanQrImage(QImage image) {
    co_await takeScan(m_model->scanImage(std::move(image)));
}

// The common end of the scans from a file, the clipboard and a drop. It waits for the reading,
// tells about an error or a single account, and lets the owner choose among several.
QCoro::Task<> AccountEditView::takeScan(QCoro::Task<OtpQrReading> scan) {
    const QPointer<AccountEditView> self(this);
    const QPointer<AccountEditViewModel> model(m_model);
    const OtpQrReading reading = co_await std::move(scan);
    // The view can close during the scan. The model is tested too, as it may be disposed but not
    // yet deleted.
    if (!self || !model || model->isDisposed())
        co_return;
    if (reading.error) {
        announce(this, *reading.error);
        co_return;
    }
    // For a single account just the announcement is left to do; applyAccount() is called here for
    // a choice among several.
    if (reading.accounts.size() == 1) {
        announce(this, QStringLiteral("2FA set up from the QR code"));
        co_return;
    }
    // An authenticator app's export of several accounts: the owner picks the one of this entry.
    QList<VaultMenuEntry> items;
    items << VaultMenuLabel{
        QStringLiteral("The QR code is an export of %1 accounts").arg(reading.accounts.size())};
    // The id of an item is its index as text, which leads back to the account after the choice.
    // labels needs an entry for each account, as at() does not allow an index past the end.
    for (qsizetype i = 0; i < reading.accounts.size(); ++i)
        items << VaultMenuItem{QString::number(i), reading.labels.at(i), Icons::key};
    // The form may have been rebuilt without the setup key card during the scan; the menu is then
    // placed by the view itself.
    const std::optional<QString> choice =
        co_await showVaultMenu(this, items, QStringLiteral("Choose the account"),
                               VaultMenuPlace::below(anchorRectOf(
                                   m_scanButton ? static_cast<QWidget*>(m_scanButton) : this)));
    if (!self || !model || model->isDisposed() || !choice)
        co_return;
    // The choice "2" becomes accounts.value(2). reading is a local of this coroutine, so it is
    // still there after the menu closes.
    if (model->applyAccount(reading.accounts.value(choice->toInt())))
        announce(this, QStringLiteral("2FA set up from the QR code"));
}

// Handles the drag events of the setup key card, the object this filter is installed on; all other
// events go on to QWidget.
bool AccountEditView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::DragEnter) {
        auto* drag = static_cast<QDragEnterEvent*>(event);
        const QMimeData* mime = drag->mimeData();
        // Of several files just the first is looked at, and it has to be a local one. Without
        // acceptance at this point Qt sends no drop to the card.
        if (mime->hasImage() || (mime->hasUrls() && mime->urls().constFirst().isLocalFile()))
            drag->acceptProposedAction();
        return true;
    }
    if (event->type() == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        const QMimeData* mime = drop->mimeData();
        // Picture data comes before a file address, so a drag that carries both is scanned from
        // the data and no file is read.
        if (mime->hasImage()) {
            runDetached(this, scanQrImage(qvariant_cast<QImage>(mime->imageData())),
                        QStringLiteral("scan a dropped QR code"));
        } else if (mime->hasUrls() && mime->urls().constFirst().isLocalFile()) {
            runDetached(this,
                        takeScan(m_model->scanPicture(
                            ImportFile::atPath(mime->urls().constFirst().toLocalFile()))),
                        QStringLiteral("scan a dropped QR code"));
        }
        drop->acceptProposedAction();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// A module that is not a field, or a field without content, goes at once. A field with a value is
// removed just after the owner agrees.
void AccountEditView::confirmRemove(ItemModule module) {
    if (!module.isField() || !m_model->hasContent(module)) {
        m_model->removeModule(module);
        return;
    }
    // The returned task is dropped on purpose of the call being plain: the coroutine is already
    // running and goes on by itself until the dialog is answered.
    removeAfterConfirm(module);
}

QCoro::Task<> AccountEditView::removeAfterConfirm(ItemModule module) {
    const QPointer<AccountEditView> self(this);
    const QString label = m_model->labelOf(module);
    const bool yes = co_await showConfirmDialog(
        this, QStringLiteral("Remove %1?").arg(label),
        QStringLiteral("Its value is removed from this entry."), QStringLiteral("Remove"));
    // self is tested first, because m_model may not be read once the view is gone.
    if (self && yes)
        m_model->removeModule(module);
}

// The button, the save shortcut and Return in a field all come here, so the tests stand here and
// not at the button. They keep a second save from starting during the first, and a new entry from
// being added twice.
void AccountEditView::save() {
    if (!m_model || m_model->saving() || m_model->added() || m_model->missing())
        return;
    runSave();
}

// Saves through the master password gate, then reports a failure, leads to a refused input, or
// announces the result and closes. save() drops the task, so exceptions of the save are caught
// here and shown.
QCoro::Task<> AccountEditView::runSave() {
    const QPointer<AccountEditView> self(this);
    AccountEditViewModel* model = m_model;
    // Read before the save, so that the message at the end tells what the entry was when the save
    // began: "added" for a new one, "saved" for an existing one.
    const bool wasNew = model->isNew();
    const QString kind = model->kindName();
    bool saved = false;
    // The failure is kept and not shown inside the catch, so one test of self covers both outcomes
    // before the view is used.
    std::exception_ptr failure;
    try {
        // saved is a local of this coroutine, which is suspended while the inner one runs, so the
        // reference stays valid. It remains false if the save is never run.
        co_await withMasterPassword(
            this, [model, &saved]() -> QCoro::Task<> { saved = co_await model->save(); },
            OpenLimitText::move(model->text(EditInput::name).trimmed(),
                                model->text(EditInput::folder).trimmed()));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        showMessage(this, QStringLiteral("Could not save: %1").arg(errorText(failure)));
        co_return;
    }
    // No exception and still not saved: an input may have refused its text.
    if (!saved) {
        // Take the owner to the first input that refused its text.
        for (EditInput input : {EditInput::name, EditInput::website, EditInput::username,
                                EditInput::email, EditInput::password, EditInput::setupKey,
                                EditInput::expires, EditInput::folder, EditInput::notes}) {
            // An input that is not on the form gives null and is skipped. The errors are the ones
            // refresh() put into the fields; if none has one, the focus stays where it is.
            LabeledField* field = m_fields.value(input);
            if (field && !field->errorText().isEmpty()) {
                field->input()->setFocus(Qt::OtherFocusReason);
                announce(this, field->errorText());
                break;
            }
        }
        co_return;
    }
    announce(this, (wasNew ? QStringLiteral("%1 added") : QStringLiteral("%1 saved")).arg(kind));
    // Without a navigator the view stays open, with the entry saved.
    if (Navigator* navigator = Navigator::of(this))
        navigator->maybePopFrom(this, true);
}

void AccountEditView::requestClose() {
    // Goes through the frame because it holds the discard guard, so changes that are not saved
    // lead to a question first.
    m_frame->requestClose();
}

void AccountEditView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A new entry starts at its name in an expanded window, once the route took the focus.
    if (m_focused || !m_form || !m_model->isNew())
        return;
    // Set before the window size is tested, so just the first showing counts: an editor first
    // shown in a smaller window does not take the focus when it is shown again in an expanded one.
    m_focused = true;
    if (windowSizeOf(this) != WindowSize::expanded)
        return;
    // Runs once the pending events are done, and not at all if the view is deleted before. The
    // field is looked up then, as a rebuild may have replaced it.
    QTimer::singleShot(0, this, [this]() {
        if (LabeledField* name = m_fields.value(EditInput::name))
            name->input()->setFocus(Qt::OtherFocusReason);
    });
}

void AccountEditView::keyPressEvent(QKeyEvent* event) {
    // Just the plain key closes; with a modifier it is passed on. Accepting it keeps a parent
    // widget from handling the same press again.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        requestClose();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---- menus -------------------------------------------------------------------------------

void AccountEditView::showMenu(QMenu* menu, QWidget* anchor) {
    // Shows one menu at a time. Each is deleted on closing, so callers make a new one for every
    // opening and must not use it afterwards. popup() returns at once, and the choice arrives
    // later through the handlers of the actions.
    if (m_menu)
        m_menu->close();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    m_menu = menu;
    // The point (0, height) is the anchor's lower left corner, so the menu opens below it. The
    // anchor must not be null.
    menu->popup(anchor->mapToGlobal(QPoint(0, anchor->height())));
}

void AccountEditView::showTemplateMenu(QWidget* anchor) {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("templateMenu"));
    menu->setAccessibleName(QStringLiteral("Template"));
    const QColor color = AppColors::of(this).primary;
    for (const ItemTemplate& t : m_model->templates()) {
        QAction* action = menu->addAction(AppIcons::icon(ItemTemplateIcon::icon(t.icon), color),
                                          menuText(t.name));
        action->setCheckable(true);
        action->setChecked(t.key == m_model->templateKey());
        // Copied for the handler, because t is a reference that is good just inside the loop.
        const QString key = t.key;
        connect(action, &QAction::triggered, this, [this, key]() { m_model->setTemplate(key); });
    }
    showMenu(menu, anchor);
}

void AccountEditView::showFolderMenu(QWidget* anchor) {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("folderMenu"));
    menu->setAccessibleName(QStringLiteral("Folder"));
    const QColor color = AppColors::of(this).onSurfaceVariant;
    QAction* none =
        menu->addAction(AppIcons::icon(Icons::folderOutlined, color), QStringLiteral("No folder"));
    // An empty name stands for no folder, so this entry needs no method of its own.
    connect(none, &QAction::triggered, this, [this]() { m_model->pickFolder(QString()); });
    for (const QString& folder : m_model->folders()) {
        QAction* action = menu->addAction(AppIcons::icon(Icons::folder, color), menuText(folder));
        connect(action, &QAction::triggered, this,
                [this, folder]() { m_model->pickFolder(folder); });
    }
    showMenu(menu, anchor);
}

void AccountEditView::showDateMenu(QWidget* anchor) {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("dateMenu"));
    auto* calendar = new QCalendarWidget(menu);
    calendar->setObjectName(QStringLiteral("expiryCalendar"));
    calendar->setAccessibleName(QStringLiteral("Choose date"));
    // Set before the date is selected, as the calendar keeps its selection inside this range.
    calendar->setDateRange(QDate(2000, 1, 1), QDate(2100, 1, 1));
    calendar->setGridVisible(false);
    // The start for an empty or unreadable text. addYears() takes a missing day back to the
    // month's end: 2024-02-29 gives 2025-02-28.
    QDate start = QDate::currentDate().addYears(1);
    try {
        // parseExpires() gives the date as text in ISO form, or nothing for a text without a date,
        // in which case the default above stays.
        if (const auto typed =
                AccountEditViewModel::parseExpires(m_model->text(EditInput::expires)))
            start = QDate::fromString(*typed, QStringLiteral("yyyy-MM-dd"));
    } catch (const FormatError&) {
        // An unreadable date starts the picker a year from today.
    }
    calendar->setSelectedDate(start);
    // The action carries the calendar inside the menu and owns it, so the calendar goes when the
    // menu is deleted.
    auto* action = new QWidgetAction(menu);
    action->setDefaultWidget(calendar);
    menu->addAction(action);
    // activated covers the Return key and clicked, below, the mouse. Picking a day does not
    // trigger the action around the calendar, so both handlers close the menu themselves. They are
    // bound to the menu and end with it.
    connect(calendar, &QCalendarWidget::activated, menu, [this, menu](const QDate& date) {
        m_model->pickExpires(date);
        menu->close();
    });
    connect(calendar, &QCalendarWidget::clicked, menu, [this, menu](const QDate& date) {
        m_model->pickExpires(date);
        menu->close();
    });
    showMenu(menu, anchor);
    // After popup(), so that the arrow keys move through the days and not through the menu.
    calendar->setFocus(Qt::PopupFocusReason);
}

void AccountEditView::showAddMenu(QWidget* anchor) {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("addFieldMenu"));
    menu->setAccessibleName(QStringLiteral("Add field"));
    const QColor color = AppColors::of(this).primary;
    for (ItemModule module : m_model->addable()) {
        // The AI access entry is named here; the other modules take the label of the current
        // template.
        const QString label =
            module == ItemModule::appOnly ? QStringLiteral("AI access") : m_model->labelOf(module);
        QAction* action =
            menu->addAction(AppIcons::icon(module.iconName(), color), menuText(label));
        connect(action, &QAction::triggered, this, [this, module]() {
            // Counts on the model's change having already led through refresh() to a rebuild: the
            // new field is looked up in m_fields right after. A module without an input of its own
            // is just added.
            m_model->addModule(module);
            if (const std::optional<EditInput> input = inputOf(module)) {
                if (LabeledField* field = m_fields.value(*input)) {
                    field->input()->setFocus(Qt::OtherFocusReason);
                    m_frame->reveal(field, field->input());
                }
            }
        });
    }
    showMenu(menu, anchor);
}

void AccountEditView::showAccessMenu(QWidget* anchor) {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("accessMenu"));
    menu->setAccessibleName(QStringLiteral("AI agents"));
    const QColor color = AppColors::of(this).primary;
    // Lists all access values with the present one checked. Choosing another changes structure(),
    // and the rebuild then shows the new label in the row.
    for (AgentAccess access : AgentAccess::values()) {
        QAction* action = menu->addAction(AppIcons::icon(access.iconName(), color), access.label());
        action->setCheckable(true);
        action->setChecked(access == m_model->access());
        connect(action, &QAction::triggered, this,
                [this, access]() { m_model->setAccess(access); });
    }
    showMenu(menu, anchor);
}

} // namespace quillbox
