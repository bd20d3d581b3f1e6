/*
 * Shows the template editor and runs its save, rename, delete and reset flows. The name and icon
 * card is built once, while the part below it is thrown away and rebuilt when the text from
 * structure() differs from the one last drawn. Input goes to the view model, whose change signal
 * leads to refresh(), and refresh() decides between a rebuild and small updates. The flows are
 * coroutines that wait for dialogs and the model, and test after each wait whether the view still
 * exists. show() opens the editor on a route and turns the route's result into the saved key.
 */
#include "ui/features/templates/views/template_edit_view.h"

#include "providers/vault_provider.h"
#include "ui/app/app_context.h"
#include "ui/core/announce.h"
#include "ui/core/detached.h"
#include "ui/core/navigation/message_host.h"
#include "ui/core/navigation/navigator.h"
#include "ui/core/theme/app_colors.h"
#include "ui/core/theme/app_icons.h"
#include "ui/core/widgets/app_button.h"
#include "ui/core/widgets/app_icon_button.h"
#include "ui/core/widgets/app_switch.h"
#include "ui/core/widgets/confirm_dialog.h"
#include "ui/core/widgets/containers.h"
#include "ui/core/widgets/editor_frame.h"
#include "ui/core/widgets/flow_layout.h"
#include "ui/core/widgets/labeled_field.h"
#include "ui/core/widgets/settings_group.h"
#include "ui/core/widgets/text_label.h"
#include "ui/core/window_size.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace quillbox {

namespace {

// Giving the box to the layout's constructor installs the layout on it, so callers can add widgets
// at once or fetch it later through the box.
QVBoxLayout* column(QWidget* box, int spacing = 12) {
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// Focuses a control now and again once new widgets were shown (on the next event-loop turn).
void focusSoon(QWidget* target) {
    target->setFocus(Qt::OtherFocusReason);
    // The target is also the timer's context, so the second call is dropped if the widget is
    // deleted first, for instance by another rebuild.
    QTimer::singleShot(0, target, [target]() { target->setFocus(Qt::OtherFocusReason); });
}

// "is" for one entry, "are" for more.
QString beVerb(qsizetype count) {
    return count == 1 ? QStringLiteral("is") : QStringLiteral("are");
}

// The panel of the rename dialog.
class RenameDialog : public QWidget {
    Q_OBJECT
public:
    // Enter in the field and the "Rename" button both end in finish(), while "Cancel" answers with
    // an invalid value. The dialog does not close itself; whoever listens to answered() has to do
    // that.
    RenameDialog(const QString& defaultLabel, const QString& current) {
        setObjectName(QStringLiteral("renameDialog"));
        const QString title = QStringLiteral("Rename %1").arg(defaultLabel);
        setAccessibleName(title);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 24, 24, 20);
        layout->setSpacing(16);
        auto* heading = new TextLabel(title, TextRole::title);
        heading->setHeading(true);
        heading->setWordWrap(true);
        layout->addWidget(heading);
        LabeledField::Options options;
        // An empty field shows the default label as its hint, so the user sees which name applies
        // if nothing is typed.
        options.hint = defaultLabel;
        options.text = current;
        options.supportingText = QStringLiteral("Leave empty for \"%1\"").arg(defaultLabel);
        options.autofocus = true;
        options.onSubmitted = [this](const QString&) { finish(); };
        m_field = new LabeledField(QStringLiteral("Name of this field"), options);
        m_field->setObjectName(QStringLiteral("renameField"));
        layout->addWidget(m_field);
        auto* buttons = new QHBoxLayout();
        buttons->setSpacing(8);
        buttons->addStretch(1);
        auto* cancel =
            new SecondaryButton(QStringLiteral("Cancel"), [this]() { emit answered({}); });
        cancel->setObjectName(QStringLiteral("cancelButton"));
        cancel->setCompact(true);
        buttons->addWidget(cancel);
        auto* rename = new PrimaryButton(QStringLiteral("Rename"), [this]() { finish(); });
        rename->setObjectName(QStringLiteral("renameButton"));
        rename->setCompact(true);
        buttons->addWidget(rename);
        layout->addLayout(buttons);
    }
    // Lets showRenameDialog() put the focus into the input once the dialog is on screen.
    LabeledField* field() const { return m_field; }

signals:
    // Carries a string after a rename and an invalid value after a cancel. The string may be
    // empty, which is an answer of its own and not a cancel.
    void answered(const QVariant& text);

private:
    // Trims the ends, so "  Door " is sent as "Door" and a field of spaces as an empty string.
    void finish() { emit answered(m_field->text().trimmed()); }
    LabeledField* m_field;
};

} // namespace

// Gives no value when there is no navigator or the route ends with anything but a string. An empty
// string is a real answer, so callers must test for a value and not for text. The strings are
// taken by value because a coroutine can outlive its caller's arguments.
QCoro::Task<std::optional<QString>> showRenameDialog(QWidget* context, QString defaultLabel,
                                                     QString current) {
    Navigator* navigator = Navigator::of(context);
    if (!navigator)
        co_return std::nullopt;
    auto* dialog = new RenameDialog(defaultLabel, current);
    Navigator::DialogOptions options;
    options.maxWidth = 400;
    options.name = QStringLiteral("rename");
    Route* route = navigator->showDialog(dialog, options);
    const QPointer<Navigator> nav(navigator);
    // The route is the connection's context, so the connection ends with it. The navigator is held
    // through a guarded pointer because it could be gone by the time an answer comes.
    QObject::connect(dialog, &RenameDialog::answered, route, [nav, route](const QVariant& text) {
        if (nav)
            nav->removeRoute(route, text);
    });
    // Deferred to the next event-loop turn, after the dialog has been shown; it is dropped if the
    // dialog is deleted before that.
    QTimer::singleShot(0, dialog,
                       [dialog]() { dialog->field()->input()->setFocus(Qt::OtherFocusReason); });
    const QVariant result = co_await resultOf(route);
    // The type is tested rather than emptiness, because an empty string means "use the default
    // label" and must get through.
    if (result.typeId() != QMetaType::QString)
        co_return std::nullopt;
    co_return result.toString();
}

// With 3 entries the text starts "3 entries use this template.", with 1 it starts "1 entry uses
// this template.", and with 0 the first sentence is left out.
QString TemplateEditView::countSentence(qsizetype entries) {
    QString text;
    if (entries > 0)
        text = QStringLiteral("%1 %2 this template. ")
                   .arg(entryCountText(entries),
                        entries == 1 ? QStringLiteral("uses") : QStringLiteral("use"));
    return text + QStringLiteral("Entries follow their template. A field that holds something "
                                 "stays on that entry, and each entry can add or remove its own.");
}

// A missing template or the door-code one gets only the empty state, and the constructor returns
// before the form, the shortcut and the change connection are made. Otherwise the order counts:
// rebuild() needs the icon button, the name field, m_rest and the save button, as it links them
// all in the tab order.
TemplateEditView::TemplateEditView(VaultProvider& vault, std::optional<QString> templateId,
                                   QWidget* parent)
    : QWidget(parent), m_model(new TemplateEditViewModel(std::move(templateId), vault, this)) {
    setObjectName(QStringLiteral("templateEditView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const QString title =
        m_model->isNew() ? QStringLiteral("New template") : QStringLiteral("Edit template");
    if (m_model->missing() || m_model->isDoorCode()) {
        showEmpty();
        return;
    }

    m_form = new QWidget();
    m_form->setObjectName(QStringLiteral("templateForm"));
    m_formLayout = column(m_form, 20);
    m_identity = identityCard();
    m_formLayout->addWidget(m_identity);
    // Holds everything that rebuild() replaces. The identity card stays outside it, so the name
    // field keeps its cursor and focus while the rows below are made anew.
    m_rest = new QWidget();
    column(m_rest, 20);
    m_formLayout->addWidget(m_rest);

    EditorFooter footer = makeEditorFooter([this]() { save(); });
    m_error = footer.error;
    m_saveButton = footer.save;
    m_frame = new EditorFrame(title, m_form, footer.widget, this);
    // A new template counts as changed once it has a name.
    m_frame->setDiscardGuard(
        [this]() {
            // done() turns the guard off, whatever else has changed. A name of spaces only trims
            // to nothing, so a new template with such a name closes without a question.
            return !m_model->done() && (m_model->isNew() ? !m_model->name().trimmed().isEmpty()
                                                         : m_model->hasChanges());
        },
        QStringLiteral("Your changes to this template have not been saved."));
    layout->addWidget(m_frame);

    auto* saveKey = new QShortcut(QKeySequence::Save, this);
    // The shortcut works while the focus is in the editor or one of its children, and does not
    // fire for other parts of the window.
    saveKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(saveKey, &QShortcut::activated, this, [this]() { save(); });

    connect(m_model, &TemplateEditViewModel::changed, this, &TemplateEditView::refresh);
    // rebuild() comes first because it records m_structure, which refresh() compares against. In
    // the other order refresh() would find a difference and the part would be built twice.
    rebuild();
    refresh();
}

// Used by the constructor for a template that cannot be edited, and by refresh() when the template
// disappears while the editor is open. In the second case the existing frame has to be cleared
// away first.
void TemplateEditView::showEmpty() {
    const QString title =
        m_model->isNew() ? QStringLiteral("New template") : QStringLiteral("Edit template");
    auto* empty =
        m_model->missing()
            ? new EmptyState(Icons::error, QStringLiteral("This template no longer exists"))
            : new EmptyState(QStringLiteral("door_front"),
                             QStringLiteral("Door codes have their own form"),
                             QStringLiteral("This template cannot be changed."));
    empty->setObjectName(m_model->missing() ? QStringLiteral("missingState")
                                            : QStringLiteral("doorState"));
    if (m_frame) {
        // The old frame is taken out at once but deleted later, because this can run inside a
        // signal that started from a button within that frame.
        m_frame->hide();
        m_frame->setParent(nullptr);
        m_frame->deleteLater();
    }
    // The frame takes these widgets with it. A null m_form makes refresh() return early, and a
    // null m_name stops the delayed focus in showEvent().
    m_form = nullptr;
    m_name = nullptr;
    m_error = nullptr;
    m_saveButton = nullptr;
    m_frame = new EditorFrame(title, empty, nullptr, this);
    layout()->addWidget(m_frame);
}

TemplateEditView::~TemplateEditView() {
    // The model is a child and outlives this body, so the call is valid. refresh() tests
    // isDisposed() and then leaves the widgets alone.
    m_model->dispose();
}

// Gives the saved template's key. There is no value without a vault or a route, and none when the
// editor closes without a string, which includes a delete or a reset.
QCoro::Task<std::optional<QString>> TemplateEditView::show(QWidget* context,
                                                           std::optional<QString> templateId) {
    AppContext* app = AppContext::of(context);
    VaultProvider* vault = app ? app->vault() : nullptr;
    if (!vault)
        co_return std::nullopt;
    Route* route = openEditorRoute(context, new TemplateEditView(*vault, std::move(templateId)));
    if (!route)
        co_return std::nullopt;
    const QVariant result = co_await resultOf(route);
    // runSave() closes with the key as a string, while runDelete() closes with an invalid value,
    // so the type tells the two apart.
    if (result.typeId() != QMetaType::QString)
        co_return std::nullopt;
    co_return result.toString();
}

// Applies to the first showing only. The flag is set before the window size is tested, so a window
// that is enlarged later does not pull the focus to the name.
void TemplateEditView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A new template starts at its name in an expanded window.
    if (m_focused || !m_name || !m_model->isNew())
        return;
    m_focused = true;
    if (windowSizeOf(this) != WindowSize::expanded)
        return;
    // Waits one event-loop turn and then tests m_name again, because showEmpty() may have cleared
    // it in between.
    QTimer::singleShot(0, this, [this]() {
        if (m_name)
            m_name->input()->setFocus(Qt::OtherFocusReason);
    });
}

// Built once, by the constructor. Later changes are written into the existing widgets: rebuild()
// sets the icon, refresh() sets the name and its error.
QWidget* TemplateEditView::identityCard() {
    auto* box = new QWidget();
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    m_iconButton = new AppIconButton(ItemTemplateIcon::icon(m_model->icon()),
                                     QStringLiteral("Choose icon"), [this]() { togglePicker(); });
    m_iconButton->setObjectName(QStringLiteral("iconButton"));
    m_iconButton->setTip(QStringLiteral("Choose icon"));
    m_iconButton->setBoxSize(56);
    m_iconButton->setIconSize(28);
    row->addWidget(m_iconButton, 0, Qt::AlignBottom);
    LabeledField::Options name;
    name.hint = QStringLiteral("e.g. Personal");
    name.text = m_model->name();
    name.onChanged = [this](const QString& text) { m_model->setName(text); };
    // Enter in the name field saves, through the same check in save() as the button and the
    // shortcut.
    name.onSubmitted = [this](const QString&) { save(); };
    m_name = new LabeledField(QStringLiteral("Name"), name);
    m_name->setObjectName(QStringLiteral("nameField"));
    row->addWidget(m_name, 1);
    auto* card = new SectionCard(box);
    card->setObjectName(QStringLiteral("identityCard"));
    return card;
}

// Sums up in one string what rebuild() draws, so that refresh() can tell whether a rebuild is due.
// A closed picker, an idle model and 3 entries with the icon "id" start it as "id|0|0|0|3".
// Anything new that rebuild() comes to depend on has to be added here, or its changes will not be
// drawn. The name is left out, so typing in the name field does not replace the rows.
QString TemplateEditView::structure() const {
    QStringList parts{m_model->icon(), QString::number(m_pickerOpen),
                      QString::number(m_model->busy()), QString::number(m_model->done()),
                      QString::number(m_model->entryCount())};
    if (const auto& t = m_model->itemTemplate())
        parts << QString::number(t->changed);
    for (ItemModule module : m_model->available())
        parts << QStringLiteral("%1:%2:%3")
                     .arg(module.id(), QString::number(m_model->has(module)),
                          m_model->labelOf(module));
    return parts.join(QLatin1Char('|'));
}

// Makes one row for each module the model offers. The switch and a click on the row both end in
// setModule(); the row does not draw its new state itself but gets it from the rebuild that
// follows the model's change.
QWidget* TemplateEditView::modulesGroup() {
    auto* group = new SettingsGroup(QStringLiteral("What its entries have"));
    group->setObjectName(QStringLiteral("modulesGroup"));
    for (ItemModule module : m_model->available()) {
        const bool on = m_model->has(module);
        const QString label = m_model->labelOf(module);
        auto* trailing = new QWidget();
        auto* controls = new QHBoxLayout(trailing);
        controls->setContentsMargins(0, 0, 0, 0);
        controls->setSpacing(4);
        // Only a field that is switched on can be renamed, so the button comes and goes with the
        // switch.
        if (module.isField() && on) {
            auto* rename = new AppIconButton(Icons::edit, QStringLiteral("Rename %1").arg(label),
                                             [this, module]() { renameModule(module); });
            rename->setObjectName(QStringLiteral("rename_%1").arg(module.id()));
            rename->setTip(QStringLiteral("Rename"));
            // The key names the control across rebuilds. The widget itself is replaced, and
            // rebuild() uses the key to find its successor and give the focus back.
            rename->setProperty("focusKey", QStringLiteral("rename_%1").arg(module.id()));
            controls->addWidget(rename);
        }
        auto* toggle = new AppSwitch(label);
        toggle->setObjectName(QStringLiteral("switch_%1").arg(module.id()));
        toggle->setProperty("focusKey", QStringLiteral("switch_%1").arg(module.id()));
        // Set before the callback is attached, so drawing the current state does not count as a
        // change by the user.
        toggle->setOn(on);
        toggle->setOnChanged([this, module](bool value) { m_model->setModule(module, value); });
        controls->addWidget(toggle);
        SettingsRow::Options options;
        // A renamed field shows its default label in front of the description, so the user can
        // still see which field it was.
        options.subtitle = m_model->isRenamed(module)
                               ? QStringLiteral("%1 · %2").arg(m_model->defaultLabelOf(module),
                                                               module.description())
                               : module.description();
        options.icon = module.iconName();
        options.trailing = trailing;
        options.chevron = false;
        // Asks the model at the click instead of using the captured `on`, which describes the
        // moment the row was drawn.
        options.action = [this, module]() { m_model->setModule(module, !m_model->has(module)); };
        // The subtitle must be set by now, because the spoken text repeats it after the label.
        options.spokenLabel = QStringLiteral("%1, %2").arg(label, options.subtitle);
        auto* row = new SettingsRow(label, options);
        row->setObjectName(QStringLiteral("module_%1").arg(module.id()));
        row->setToggled(on);
        row->setProperty("focusKey", QStringLiteral("module_%1").arg(module.id()));
        group->addRow(row);
    }
    return group;
}

// Replaces everything in m_rest: the icon picker if open, the module rows, the count sentence and
// the delete or reset row. It then repairs what is lost with the old widgets, namely the tab order
// and the focus.
void TemplateEditView::rebuild() {
    // Recorded before any widget is made, so a later refresh() compares against the state this
    // rebuild starts from.
    m_structure = structure();
    QString focusKey;
    // The key has to be read before the old widgets are discarded. The search climbs from the
    // focused widget towards m_rest, as the focus may sit on an inner part of a keyed control, and
    // the nearest key wins. Focus outside m_rest is left alone.
    if (QWidget* focused = QApplication::focusWidget(); focused && m_rest->isAncestorOf(focused))
        for (QWidget* w = focused; w && w != m_rest; w = w->parentWidget())
            if (w->property("focusKey").isValid()) {
                focusKey = w->property("focusKey").toString();
                break;
            }
    // The cast holds because the constructor gave m_rest its layout through column().
    auto* layout = static_cast<QVBoxLayout*>(m_rest->layout());
    discardLayoutItems(layout);
    // The icon button is not part of m_rest, so it is not replaced and has to be given the new
    // icon here.
    m_iconButton->setIcon(ItemTemplateIcon::icon(m_model->icon()));

    if (m_pickerOpen) {
        auto* picker = new QWidget();
        picker->setObjectName(QStringLiteral("iconPicker"));
        auto* pickerLayout = column(picker, 8);
        auto* caption = new TextLabel(QStringLiteral("Icon"), TextRole::label, Tone::variant);
        pickerLayout->addWidget(caption);
        auto* tiles = new QWidget();
        auto* flow = new FlowLayout(tiles, 8);
        for (const QString& key : ItemTemplateIcon::keys()) {
            auto* tile = new AppIconButton(ItemTemplateIcon::icon(key),
                                           QStringLiteral("%1 icon").arg(key), [this, key]() {
                                               // The flag is cleared first, so a refresh set off by
                                               // pickIcon() already draws without the picker. The
                                               // rebuild after it closes the picker whether or not
                                               // the model reported a change.
                                               m_pickerOpen = false;
                                               m_model->pickIcon(key);
                                               rebuild();
                                               // The tile that was clicked goes away with the
                                               // picker, so the focus moves to the button that
                                               // opened it.
                                               m_iconButton->setFocus(Qt::OtherFocusReason);
                                           });
            tile->setObjectName(QStringLiteral("iconTile_%1").arg(key));
            tile->setProperty("focusKey", QStringLiteral("icon_%1").arg(key));
            tile->setCircular(false);
            tile->setBoxSize(44);
            tile->setSelected(key == m_model->icon());
            if (key == m_model->icon())
                tile->setColor(AppColors::of(this).primary);
            flow->addWidget(tile);
        }
        pickerLayout->addWidget(tiles);
        layout->addWidget(new SectionCard(picker));
    }

    layout->addWidget(modulesGroup());

    auto* sentence =
        new TextLabel(countSentence(m_model->entryCount()), TextRole::bodySmall, Tone::variant);
    sentence->setObjectName(QStringLiteral("countSentence"));
    sentence->setWordWrap(true);
    layout->addWidget(sentence);

    const auto& t = m_model->itemTemplate();
    // The two actions share one row, and reset wins if both are possible. runDelete() makes the
    // same choice again from fresh data before it asks.
    if (m_model->canDelete() || m_model->canReset()) {
        const bool reset = m_model->canReset();
        SettingsRow::Options options;
        options.danger = !reset;
        options.icon = reset ? QStringLiteral("restart_alt") : Icons::delete_;
        // Reset has one text. For a delete the text depends on use: with 2 entries it says they
        // become logins again, with 0 it says that no entries use it.
        options.subtitle = reset ? QStringLiteral("Back to how this template came")
                           : m_model->entryCount() > 0
                               ? QStringLiteral("Its entries become logins again")
                               : QStringLiteral("No entries use it");
        // While the model is busy the row has no action. The busy flag is part of structure(), so
        // the row is drawn again with its action when the work ends.
        if (!m_model->busy())
            options.action = [this]() { deleteOrReset(); };
        auto* row = new SettingsRow(reset ? QStringLiteral("Reset to default")
                                          : QStringLiteral("Delete template"),
                                    options);
        row->setObjectName(reset ? QStringLiteral("resetRow") : QStringLiteral("deleteRow"));
        row->setProperty("focusKey", QStringLiteral("danger"));
        auto* group = new SettingsGroup();
        group->addRow(row);
        layout->addWidget(group);
    }
    Q_UNUSED(t);

    // Tab order: identity first, then the rebuilt part in reading order, then Save.
    QList<QWidget*> chain{m_iconButton, m_name->input()};
    // Children come in the order they were added, which follows the layout. isHidden() is used
    // rather than isVisible() because during construction nothing is visible yet, and a test for
    // visibility would leave the chain without these widgets.
    for (QWidget* w : m_rest->findChildren<QWidget*>())
        if ((w->focusPolicy() & Qt::TabFocus) && !w->isHidden())
            chain << w;
    chain << m_saveButton;
    // Links neighbours pair by pair: a chain of A, B, C sets B after A, then C after B.
    for (qsizetype i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);

    // The new widget with the remembered key gets the focus. If there is none, such as the rename
    // button of a field just switched off, nothing is focused here.
    if (!focusKey.isEmpty())
        for (QWidget* w : m_rest->findChildren<QWidget*>())
            if (w->property("focusKey").toString() == focusKey) {
                focusSoon(w);
                break;
            }
}

// Runs on each change signal of the model. It stops early once the form is gone or the model is
// disposed, since the widgets below may then no longer exist.
void TemplateEditView::refresh() {
    if (!m_form || m_model->isDisposed())
        return;
    // This can become true while the editor is open, when the model reads the templates again and
    // the key is no longer among them.
    if (m_model->missing()) {
        showEmpty();
        return;
    }
    // Rebuilding costs the focus and the widgets, so it is done only for a real difference; the
    // rest of this method updates widgets in place.
    if (structure() != m_structure)
        rebuild();
    // Writes only a differing text. While the user types, the field and the model agree, and
    // setting the text again would move the cursor.
    if (m_name->text() != m_model->name())
        m_name->setText(m_model->name());
    m_name->setErrorText(m_model->nameError().value_or(QString()));
    const QString error = m_model->error().value_or(QString());
    m_error->setMessage(error);
    m_error->setVisible(!error.isEmpty());
    m_saveButton->setLoading(m_model->busy());
    // When saving is not possible the button gets an empty action, so pressing it has nothing to
    // run.
    m_saveButton->setAction(m_model->canSave() ? AppButton::Action([this]() { save(); })
                                               : AppButton::Action());
}

// Whether the picker is open is known to the view alone, so no model signal will come and the
// rebuild is called directly.
void TemplateEditView::togglePicker() {
    m_pickerOpen = !m_pickerOpen;
    rebuild();
    if (m_pickerOpen)
        if (auto* tile =
                m_rest->findChild<QWidget*>(QStringLiteral("iconTile_%1").arg(m_model->icon())))
            focusSoon(tile);
}

// The result is what show() is waiting for: the key after a save, an invalid value after a delete
// or reset.
void TemplateEditView::closeWith(const QVariant& result) {
    if (Navigator* navigator = Navigator::of(this))
        navigator->maybePopFrom(this, result);
}

void TemplateEditView::renameModule(ItemModule module) {
    runDetached(this, runRename(module), QStringLiteral("rename the field"));
}

QCoro::Task<> TemplateEditView::runRename(ItemModule module) {
    const QPointer<TemplateEditView> self(this);
    // A field that was never renamed opens the dialog empty, with the default label as the hint,
    // instead of offering the default as a custom name.
    const QString current =
        m_model->isRenamed(module) ? m_model->customLabels().value(module) : QString();
    const std::optional<QString> text =
        co_await showRenameDialog(this, m_model->defaultLabelOf(module), current);
    // A cancelled dialog gives no value and leaves the label as it is; an empty text is passed on
    // to the model.
    if (self && text)
        m_model->rename(module, *text);
}

void TemplateEditView::save() {
    // The shortcut and Enter in the name field come here without passing the button, so the check
    // cannot be left to the button's missing action.
    if (!m_model->canSave())
        return;
    runDetached(this, runSave(), QStringLiteral("save the template"));
}

// Checks the name, reads the vault again, asks if entries would be opened to AI agents, saves,
// closes the editor and then reports. Each early return leaves the editor open with the input
// kept.
QCoro::Task<> TemplateEditView::runSave() {
    const QPointer<TemplateEditView> self(this);
    TemplateEditViewModel* model = m_model;
    if (!model->canSave())
        co_return;
    if (!model->validate()) {
        // Puts the cursor where the error is and speaks it, as the text under the field alone
        // would be missed by someone using a screen reader.
        m_name->input()->setFocus(Qt::OtherFocusReason);
        announce(this, model->nameError().value_or(QString()));
        co_return;
    }
    // The count in the question below should match the vault as it is now, not as it was when the
    // editor opened. canSave() is asked again because the state may have changed during the wait.
    const bool fresh = co_await model->refresh();
    if (!self || !fresh || !model->canSave())
        co_return;
    // Above 0, entries would become usable by AI agents, so the user has to agree first. With 3
    // the title reads "Let AI agents use 3 entries?"; with 0 there is no question.
    const qsizetype release = model->releaseCount();
    if (release > 0) {
        const QString count = entryCountText(release);
        const bool yes = co_await showConfirmDialog(
            this, QStringLiteral("Let AI agents use %1?").arg(count),
            QStringLiteral("App only is switched off for this template. AI agents will be able "
                           "to use %1 that follow it.")
                .arg(count),
            QStringLiteral("Switch off"));
        if (!self || !yes)
            co_return;
    }
    // This and wasNew are read before save(), because afterwards the model holds the saved
    // template and the answers could differ.
    const qsizetype protect = model->protectCount();
    const bool wasNew = model->isNew();
    // No key means the save did not go through, so the editor stays open and nothing is announced.
    const std::optional<QString> key = co_await model->save();
    if (!self || !key)
        co_return;
    const QString announcement =
        wasNew ? QStringLiteral("Template added") : QStringLiteral("Template saved");
    announce(this, announcement);
    // The message goes to the navigator the editor stands on: it outlives the editor.
    const QPointer<Navigator> window(Navigator::of(this));
    // The editor may be deleted once it is closed, so the lines after this use only locals and the
    // guarded navigator.
    closeWith(*key);
    if (!window)
        co_return;
    // At most one message is shown, with the protected entries first. One entry gives "Template
    // saved. 1 entry is now app only.", two give "2 entries are". If both counts are 0 the spoken
    // announcement is all there is.
    if (protect > 0)
        showMessage(window, QStringLiteral("%1. %2 %3 now app only.")
                                .arg(announcement, entryCountText(protect), beVerb(protect)));
    else if (release > 0)
        showMessage(window, QStringLiteral("%1. AI agents can use %2 again.")
                                .arg(announcement, entryCountText(release)));
}

void TemplateEditView::deleteOrReset() {
    runDetached(this, runDelete(), QStringLiteral("delete the template"));
}

// One flow for both actions. It reads the vault again, decides between reset and delete, asks with
// a matching text, and closes the editor only if the model reports success.
QCoro::Task<> TemplateEditView::runDelete() {
    const QPointer<TemplateEditView> self(this);
    TemplateEditViewModel* model = m_model;
    if (model->busy())
        co_return;
    // The choice and the counts in the question depend on the current entries, so they are read
    // again first; if that fails the flow ends before anything is asked.
    const bool fresh = co_await model->refresh();
    if (!self || !fresh)
        co_return;
    // Decided after the refresh, because the row was drawn from older data and the template may
    // have changed since. If neither action applies any more, nothing happens.
    const bool reset = model->canReset();
    if (!reset && !model->canDelete())
        co_return;
    QString title;
    QString message;
    if (reset) {
        title = QStringLiteral("Reset to default?");
        message = QStringLiteral("The template goes back to how it came. Entries keep their "
                                 "content.");
        // The sentence about AI agents is added only if at least one entry is affected.
        if (const qsizetype released = model->resetReleaseCount(); released >= 1)
            message += QStringLiteral(" AI agents will be able to use %1 again.")
                           .arg(entryCountText(released));
    } else {
        title = QStringLiteral("Delete %1?").arg(m_model->name().trimmed());
        const qsizetype entries = model->entryCount();
        // The text follows the count: 0 says that no entries use it, 1 gives "Its entry becomes a
        // login again.", 4 gives "Its 4 entries become logins again."
        if (entries == 0)
            message = QStringLiteral("No entries use it.");
        else
            message = QStringLiteral("%1 again. Their content stays.")
                          .arg(entries == 1
                                   ? QStringLiteral("Its entry becomes a login")
                                   : QStringLiteral("Its %1 entries become logins").arg(entries));
    }
    const bool yes = co_await showConfirmDialog(
        this, title, message, reset ? QStringLiteral("Reset") : QStringLiteral("Delete"));
    if (!self || !yes)
        co_return;
    // After a failure the editor stays open, and nothing is announced.
    const bool done = co_await model->deleteTemplate();
    if (!self || !done)
        co_return;
    announce(this, reset ? QStringLiteral("Template reset") : QStringLiteral("Template deleted"));
    // An invalid result, so whoever waits in show() gets no key for a template that was deleted or
    // reset.
    closeWith(QVariant());
}

} // namespace quillbox

#include "template_edit_view.moc"
