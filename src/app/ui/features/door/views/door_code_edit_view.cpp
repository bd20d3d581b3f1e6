/*
 * Builds the form for adding or editing a door code and keeps it in step with its view model.
 * Typing, menus and buttons write to m_model; its changed signal runs refresh, which copies the
 * state back into the widgets and calls rebuild when the rows differ from those recorded in
 * m_structure. Row widgets are looked up by row id in two maps whose pointers hold only until the
 * next rebuild. m_focusAfter carries a focus request across that rebuild, so it has to be set
 * before the model is told to move a step. Saving validates first, then awaits the model and
 * closes the editor if it still exists.
 */
#include "ui/features/door/views/door_code_edit_view.h"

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
#include "ui/core/widgets/confirm_dialog.h"
#include "ui/core/widgets/containers.h"
#include "ui/core/widgets/editor_frame.h"
#include "ui/core/widgets/labeled_field.h"
#include "ui/core/widgets/menu_text.h"
#include "ui/core/widgets/text_label.h"
#include "ui/core/window_size.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace quillbox {

namespace {

// Installs the layout on the box at once, so the box must not have one already: Qt keeps a
// widget's first layout and refuses a second.
QVBoxLayout* column(QWidget* box, int spacing = 12) {
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// How a code is named in control labels: its trimmed label, or "code" when blank.
QString nameOf(const DoorCodeRowRef& row) {
    const QString label = row->label.trimmed();
    return label.isEmpty() ? QStringLiteral("code") : label;
}

// How a code is listed in menus and drop-downs.
QString menuNameOf(const DoorCodeRowRef& row) {
    // Trimming affects only what is displayed, the row keeps its label as typed. A label of three
    // spaces is therefore listed as "(no name)", while nameOf turns the same label into "code",
    // giving "Show code" on the eye button.
    const QString label = row->label.trimmed();
    return label.isEmpty() ? QStringLiteral("(no name)") : label;
}

TextLabel* sectionTitle(const QString& text) {
    auto* title = new TextLabel(text, TextRole::titleSmall);
    title->setHeading(true);
    return title;
}

// A field without a label of its own above it (rows of a list), read by `spoken`.
LabeledField* bareField(const QString& spoken, LabeledField::Options options) {
    auto* field = new LabeledField(spoken, std::move(options));
    // The label is found by its object name, so renaming it inside the field would make it appear
    // again above each list row. The spoken text was already handed to the field, so hiding the
    // label only changes what is seen.
    if (auto* label = field->findChild<QWidget*>(QStringLiteral("fieldLabel")))
        label->hide();
    return field;
}

// The handle of a step: drag it to move the step, or focus it and press Up or Down.
class StepHandle : public AppIconButton {
public:
    // The move callback receives -1 for up or 1 for down, and the drop callback receives the
    // global y of the release. The handle knows nothing about rows; turning these values into a
    // new position is left to moveStep and dropStep.
    StepHandle(const QString& spoken, std::function<void(int)> move, std::function<void(int)> drop)
        : AppIconButton(QStringLiteral("drag_indicator"), spoken), m_move(std::move(move)),
          m_drop(std::move(drop)) {
        setTip(QStringLiteral("Drag, or press Up or Down"));
        // A plain click moves nothing, it only announces how the handle is used.
        setOnTap([this]() { announce(this, QStringLiteral("Press Up or Down to move the step")); });
        setCursor(Qt::OpenHandCursor);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
            event->accept();
            m_move(event->key() == Qt::Key_Up ? -1 : 1);
            return;
        }
        AppIconButton::keyPressEvent(event);
    }
    // The press position is kept in global coordinates, like those read while moving and
    // releasing, so the distance does not depend on where the handle sits in the form.
    void mousePressEvent(QMouseEvent* event) override {
        m_dragging = false;
        m_pressY = event->globalPosition().toPoint().y();
        AppIconButton::mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        // Only vertical travel counts, since steps move only up and down. With a start distance of
        // 10, a press at y 200 becomes a drag at 190 or 210, and smaller movement stays a click.
        // Once set, the flag holds until release, even if the pointer returns to where it began.
        if ((event->buttons() & Qt::LeftButton) &&
            qAbs(event->globalPosition().toPoint().y() - m_pressY) >=
                QApplication::startDragDistance()) {
            m_dragging = true;
            setCursor(Qt::ClosedHandCursor);
        }
        AppIconButton::mouseMoveEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // A drag ends here without passing the release to the base class, so it is not handled as
        // a tap as well. The flag and cursor are reset before m_drop runs, because the drop can
        // reorder the steps and rebuild the form that holds this handle.
        if (m_dragging) {
            m_dragging = false;
            setCursor(Qt::OpenHandCursor);
            event->accept();
            m_drop(event->globalPosition().toPoint().y());
            return;
        }
        AppIconButton::mouseReleaseEvent(event);
    }

private:
    std::function<void(int)> m_move;
    std::function<void(int)> m_drop;
    bool m_dragging = false;
    int m_pressY = 0;
};

} // namespace

// The editor takes one of two shapes, depending on whether the model finds its entry. In both,
// m_frame is set, which requestClose relies on. The dialog flag only picks the footer: Cancel and
// Save side by side at the right, or a single Save across the full width.
DoorCodeEditView::DoorCodeEditView(VaultProvider& vault, std::optional<QString> accountId,
                                   bool dialog, QWidget* parent)
    : QWidget(parent), m_model(new DoorCodeEditViewModel(vault, std::move(accountId), this)),
      m_dialog(dialog) {
    setObjectName(QStringLiteral("doorCodeEditView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const QString title =
        m_model->isNew() ? QStringLiteral("Add door code") : QStringLiteral("Edit door code");

    // With no entry to edit, only the message and the frame are built. There is no form, Save
    // button, shortcut or connection to the model, so code that can run in this state must not
    // count on m_form or the fields.
    if (m_model->missing()) {
        auto* empty =
            new EmptyState(Icons::error, QStringLiteral("This door code no longer exists."));
        empty->setObjectName(QStringLiteral("missingState"));
        m_frame = new EditorFrame(title, empty, nullptr, this);
        m_frame->setBackLabel(QStringLiteral("Cancel"));
        layout->addWidget(m_frame);
        return;
    }

    // The form and footer start without a parent and are handed to the frame below. m_formLayout
    // stays for the life of the view, while rebuild replaces what it contains.
    m_form = new QWidget();
    m_form->setObjectName(QStringLiteral("doorForm"));
    m_formLayout = column(m_form, 20);

    auto* footer = new QWidget();
    auto* footerLayout = column(footer, 8);
    m_saveError = new ErrorNote();
    m_saveError->setObjectName(QStringLiteral("saveError"));
    m_saveError->hide();
    footerLayout->addWidget(m_saveError);
    m_saveButton = new PrimaryButton(QStringLiteral("Save"), [this]() { save(); });
    m_saveButton->setObjectName(QStringLiteral("saveButton"));
    m_saveButton->setLeadingIcon(Icons::check);
    if (m_dialog) {
        auto* buttons = new QHBoxLayout();
        buttons->setSpacing(12);
        buttons->addStretch(1);
        m_cancelButton =
            new SecondaryButton(QStringLiteral("Cancel"), [this]() { requestClose(); });
        m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
        buttons->addWidget(m_cancelButton);
        buttons->addWidget(m_saveButton);
        footerLayout->addLayout(buttons);
    } else {
        m_saveButton->setExpand(true);
        footerLayout->addWidget(m_saveButton);
    }

    m_frame = new EditorFrame(title, m_form, footer, this);
    // The guard reports true only while there is something to lose: the entry still exists, it has
    // not already been saved as a new one, and the model differs from its starting state.
    m_frame->setDiscardGuard(
        [this]() { return !m_model->missing() && !m_model->savedNew() && m_model->isChanged(); },
        QStringLiteral("Your changes to this door code have not been saved."));
    m_frame->setBackLabel(QStringLiteral("Cancel"));
    layout->addWidget(m_frame);

    auto* saveKey = new QShortcut(QKeySequence::Save, this);
    // The shortcut works while the focus is in this view or one of its children, so it does not
    // take the save key from other parts of the window.
    saveKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(saveKey, &QShortcut::activated, this, [this]() { save(); });

    connect(m_model, &DoorCodeEditViewModel::changed, this, &DoorCodeEditView::refresh);
    // rebuild creates the fields and rows, then refresh fills in what depends on the current
    // state, such as errors, echo modes, eye labels and the action of Save.
    rebuild();
    refresh();
}

// The model is a child of this view, so it still exists while this body runs and is deleted
// afterwards with the other children. Disposing it here lets refresh recognise a late signal and
// return early.
DoorCodeEditView::~DoorCodeEditView() {
    if (m_menu)
        m_menu->close();
    m_model->dispose();
}

// Returns null when the context has no vault, so callers must be ready for no route. The window
// size is read once, on opening, and the footer keeps that shape if the window is resized later.
Route* DoorCodeEditView::show(QWidget* context, std::optional<QString> accountId) {
    AppContext* app = AppContext::of(context);
    VaultProvider* vault = app ? app->vault() : nullptr;
    if (!vault)
        return nullptr;
    const bool dialog = windowSizeOf(context) == WindowSize::expanded;
    return openEditorRoute(context, new DoorCodeEditView(*vault, std::move(accountId), dialog));
}

// ---- building the form -------------------------------------------------------------------

QString DoorCodeEditView::structure() const {
    // The key holds only what decides which widgets exist and in which order. Codes 1 and 2, a
    // text step 3 and a step 4 that enters code 2 give "1,2,|,3:0,4:2", where 0 marks a step
    // without a code. Labels and texts are left out on purpose: including them would rebuild the
    // form at each keystroke.
    QStringList parts;
    for (const DoorCodeRowRef& row : m_model->codes())
        parts << QString::number(row->id);
    parts << QStringLiteral("|");
    for (const DoorStepRowRef& row : m_model->steps())
        parts << QStringLiteral("%1:%2").arg(row->id).arg(row->code ? row->code->id : 0);
    return parts.join(QLatin1Char(','));
}

// Replaces the whole content of the form from the model. Nothing typed is lost, because the fields
// pass each change to the model as it happens and the new fields start from the model's values.
// The structure is recorded first, so that refresh finds it equal until the rows change again.
void DoorCodeEditView::rebuild() {
    m_structure = structure();
    // An open menu hangs from a button that is about to be replaced, and its entries were made
    // from the old rows.
    if (m_menu)
        m_menu->close();
    // Keep the focus on the same control when it survives the rebuild.
    QString focusedName;
    if (QWidget* focused = QApplication::focusWidget(); focused && m_form->isAncestorOf(focused)) {
        // The focus usually sits on an input inside a field, so the search climbs to the nearest
        // widget with a focusKey. For the eye button inside a code field this finds the eye's own
        // key before that of the field. This has to happen before the old widgets are discarded.
        for (QWidget* w = focused; w && w != m_form; w = w->parentWidget()) {
            if (w->property("focusKey").isValid()) {
                focusedName = w->property("focusKey").toString();
                break;
            }
        }
    }
    discardLayoutItems(m_formLayout);
    // Both maps hold plain pointers to the widgets just discarded, so they are emptied before the
    // sections below fill them again.
    m_codeWidgets.clear();
    m_stepWidgets.clear();

    // Place and door.
    auto* identity = new QWidget();
    auto* identityLayout = column(identity);
    LabeledField::Options place;
    place.note = QStringLiteral("(required)");
    place.hint = QStringLiteral("e.g. Main Building");
    place.text = m_model->place();
    place.onChanged = [this](const QString& text) { m_model->setPlace(text); };
    m_place = new LabeledField(QStringLiteral("Place"), place);
    m_place->setObjectName(QStringLiteral("placeField"));
    m_place->setProperty("focusKey", QStringLiteral("place"));
    identityLayout->addWidget(m_place);
    LabeledField::Options door;
    door.hint = QStringLiteral("e.g. Front gate");
    door.text = m_model->door();
    door.onChanged = [this](const QString& text) { m_model->setDoor(text); };
    m_door = new LabeledField(QStringLiteral("Door or area"), door);
    m_door->setObjectName(QStringLiteral("doorField"));
    m_door->setProperty("focusKey", QStringLiteral("door"));
    identityLayout->addWidget(m_door);
    m_formLayout->addWidget(new SectionCard(identity));

    m_formLayout->addWidget(codesSection());
    m_formLayout->addWidget(stepsSection());

    // Folder and note.
    auto* more = new QWidget();
    auto* moreLayout = column(more);
    m_chooseFolder = new AppIconButton(Icons::folderOutlined, QStringLiteral("Choose folder"),
                                       [this]() { showFolderMenu(); });
    m_chooseFolder->setObjectName(QStringLiteral("chooseFolderButton"));
    m_chooseFolder->setTip(QStringLiteral("Choose folder"));
    LabeledField::Options folder;
    folder.hint = QStringLiteral("No folder");
    folder.prefixIcon = Icons::folder;
    folder.trailing = {m_chooseFolder};
    folder.text = m_model->folder();
    folder.onChanged = [this](const QString& text) { m_model->setFolder(text); };
    m_folder = new LabeledField(QStringLiteral("Folder"), folder);
    m_folder->setObjectName(QStringLiteral("folderField"));
    m_folder->setProperty("focusKey", QStringLiteral("folder"));
    moreLayout->addWidget(m_folder);
    LabeledField::Options note;
    note.minLines = 3;
    note.maxLines = 6;
    note.text = m_model->note();
    note.onChanged = [this](const QString& text) { m_model->setNote(text); };
    m_note = new LabeledField(QStringLiteral("Note"), note);
    m_note->setObjectName(QStringLiteral("noteField"));
    m_note->setProperty("focusKey", QStringLiteral("note"));
    moreLayout->addWidget(m_note);
    m_formLayout->addWidget(new SectionCard(more));

    // The tab order is tied to the widgets themselves, so it is set anew for the ones just
    // created.
    chainTabOrder();

    QWidget* target = nullptr;
    // A request from a step move wins over the remembered focus. It names the step by id, since
    // its index has changed by now. If the step is gone, the lookup gives empty entries and no
    // focus is set.
    if (m_focusAfter) {
        const StepWidgets w = m_stepWidgets.value(m_focusAfter->first);
        const QString& part = m_focusAfter->second;
        target = part == QLatin1String("up")     ? static_cast<QWidget*>(w.up)
                 : part == QLatin1String("down") ? static_cast<QWidget*>(w.down)
                                                 : static_cast<QWidget*>(w.handle);
        // A step moved to the top gets an up arrow without an action, and one moved to the bottom
        // gets such a down arrow. When that leaves the arrow disabled, the focus goes to the
        // handle of the same step, so the keyboard user stays on it.
        if (target && !target->isEnabled())
            target = w.handle;
        m_focusAfter.reset();
    } else if (!focusedName.isEmpty()) {
        for (QWidget* w : m_form->findChildren<QWidget*>())
            if (w->property("focusKey").toString() == focusedName) {
                target = w;
                break;
            }
        // The key belongs to the field as a whole, but typing needs the focus on the input within
        // it.
        if (auto* field = qobject_cast<LabeledField*>(target))
            target = field->input();
    }
    if (target) {
        // New rows show on the next turn of the event loop; focus again once they do.
        target->setFocus(Qt::OtherFocusReason);
        // Passing the target as the timer's context cancels the call if another rebuild deletes
        // the widget first.
        QTimer::singleShot(0, target, [target]() { target->setFocus(Qt::OtherFocusReason); });
    }
}

// Object names follow the position, while focus keys follow the row id. If the first of codes 1
// and 2 is removed, the remaining name field changes from codeName_1 to codeName_0 but keeps the
// key name2, so the focus can find it again.
QWidget* DoorCodeEditView::codesSection() {
    auto* box = new QWidget();
    box->setObjectName(QStringLiteral("codesSection"));
    auto* layout = column(box);
    layout->addWidget(sectionTitle(QStringLiteral("Codes")));
    const QList<DoorCodeRowRef> codes = m_model->codes();
    for (int i = 0; i < codes.size(); ++i) {
        const DoorCodeRowRef row = codes[i];
        CodeWidgets w;
        auto* line = new QHBoxLayout();
        line->setSpacing(8);
        LabeledField::Options name;
        name.hint = QStringLiteral("Name");
        name.text = row->label;
        name.onChanged = [this, row](const QString& text) { m_model->setCodeLabel(row, text); };
        w.name = bareField(QStringLiteral("Name of code %1").arg(i + 1), name);
        w.name->setObjectName(QStringLiteral("codeName_%1").arg(i));
        w.name->setProperty("focusKey", QStringLiteral("name%1").arg(row->id));
        line->addWidget(w.name, 2, Qt::AlignTop);
        // The eye gets no spoken text here because it depends on the code's label and on whether
        // the code is shown. refresh sets it, along with the icon and tip, and does the same for
        // the remove button's label and tip.
        w.eye = new AppIconButton(Icons::visibility, QString(),
                                  [this, row]() { m_model->toggleObscured(row); });
        w.eye->setObjectName(QStringLiteral("codeEye_%1").arg(i));
        w.eye->setProperty("focusKey", QStringLiteral("eye%1").arg(row->id));
        LabeledField::Options code;
        code.hint = QStringLiteral("Code");
        code.text = row->code;
        code.obscure = true;
        code.codeStyle = true;
        code.trailing = {w.eye};
        code.onChanged = [this, row](const QString& text) { m_model->setCodeValue(row, text); };
        w.code = bareField(QStringLiteral("Code %1").arg(i + 1), code);
        w.code->setObjectName(QStringLiteral("codeValue_%1").arg(i));
        w.code->setProperty("focusKey", QStringLiteral("code%1").arg(row->id));
        line->addWidget(w.code, 3, Qt::AlignTop);
        w.remove = new AppIconButton(Icons::delete_, QString());
        w.remove->setObjectName(QStringLiteral("removeCode_%1").arg(i));
        // The remove button of a single code has no action, so the last code cannot be removed
        // from this form. Adding or removing a code changes the structure, and the rebuild decides
        // this afresh for each row.
        if (codes.size() >= 2)
            w.remove->setOnTap([this, row]() { m_model->removeCode(row); });
        line->addWidget(w.remove, 0, Qt::AlignTop);
        layout->addLayout(line);
        m_codeWidgets.insert(row->id, w);
    }
    auto* add = new SecondaryButton(QStringLiteral("Add code"), [this]() {
        // The new row's widgets exist only once the model's changed signal has run refresh and
        // rebuild, which is why the map is read after addCode. If no widgets are found for the id,
        // the focus is left where it is.
        const DoorCodeRowRef row = m_model->addCode();
        if (const CodeWidgets w = m_codeWidgets.value(row->id); w.name)
            w.name->input()->setFocus(Qt::OtherFocusReason);
    });
    add->setObjectName(QStringLiteral("addCodeButton"));
    add->setLeadingIcon(Icons::add);
    add->setCompact(true);
    layout->addWidget(add, 0, Qt::AlignLeft);
    auto* card = new SectionCard(box);
    return card;
}

// Builds one step as a code chooser or a text field, and fills only the matching pointer in
// StepWidgets; refresh and the "Add step" button use that to tell the two kinds apart.
QWidget* DoorCodeEditView::stepRow(const DoorStepRowRef& step, int index, int count) {
    StepWidgets w;
    auto* row = new QWidget();
    row->setObjectName(QStringLiteral("stepRow_%1").arg(index));
    w.row = row;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(4);
    const int n = index + 1;
    w.handle = new StepHandle(
        QStringLiteral("Reorder step %1").arg(n),
        [this, index](int delta) { moveStep(index, delta); },
        [this, index](int globalY) { dropStep(index, globalY); });
    w.handle->setObjectName(QStringLiteral("stepHandle_%1").arg(index));
    line->addWidget(w.handle, 0, Qt::AlignTop);
    if (step->code) {
        auto* enter = new TextLabel(QStringLiteral("Enter"), TextRole::body);
        enter->setObjectName(QStringLiteral("stepEnter"));
        line->addWidget(enter, 0, Qt::AlignVCenter);
        auto* choice = new QComboBox();
        choice->setObjectName(QStringLiteral("stepCode_%1").arg(index));
        choice->setAccessibleName(QStringLiteral("Step %1: enter code").arg(n));
        choice->setProperty("focusKey", QStringLiteral("choice%1").arg(step->id));
        choice->setMinimumHeight(44);
        const QList<DoorCodeRowRef> codes = m_model->codes();
        for (const DoorCodeRowRef& code : codes)
            choice->addItem(menuNameOf(code), code->id);
        // A code that is not in the list gives index -1, which leaves the box with nothing
        // selected.
        choice->setCurrentIndex(int(codes.indexOf(step->code)));
        // The activated signal comes only from a choice by the user, so setting the index from
        // code does not write back to the model. Items stand in the order of the model's codes, so
        // the position is enough to find the code, and the range check covers a list that has
        // become shorter.
        connect(choice, &QComboBox::activated, this, [this, step](int at) {
            const QList<DoorCodeRowRef> all = m_model->codes();
            if (at >= 0 && at < all.size())
                m_model->setStepCode(step, all[at]);
        });
        w.choice = choice;
        line->addWidget(choice, 1, Qt::AlignVCenter);
    } else {
        LabeledField::Options text;
        text.hint = QStringLiteral("Step %1").arg(n);
        text.text = step->text;
        text.onChanged = [this, step](const QString& value) { m_model->setStepText(step, value); };
        w.text = bareField(QStringLiteral("Step %1").arg(n), text);
        w.text->setObjectName(QStringLiteral("stepText_%1").arg(index));
        w.text->setProperty("focusKey", QStringLiteral("step%1").arg(step->id));
        line->addWidget(w.text, 1, Qt::AlignTop);
    }
    w.up =
        new AppIconButton(QStringLiteral("arrow_upward"), QStringLiteral("Move step %1 up").arg(n));
    w.up->setObjectName(QStringLiteral("stepUp_%1").arg(index));
    w.up->setTip(w.up->spokenLabel());
    w.up->setBoxSize(36);
    // The first step has nowhere to go up and the last nowhere to go down, so those arrows get no
    // action.
    if (index > 0)
        w.up->setOnTap([this, index]() {
            // The id is read before the move, while the index still points at this step. Setting
            // the request here keeps the focus on the arrow, since moveStep asks for the handle
            // only when nothing was requested.
            m_focusAfter = std::make_pair(m_model->steps()[index]->id, QStringLiteral("up"));
            moveStep(index, -1);
        });
    line->addWidget(w.up, 0, Qt::AlignTop);
    w.down = new AppIconButton(QStringLiteral("arrow_downward"),
                               QStringLiteral("Move step %1 down").arg(n));
    w.down->setObjectName(QStringLiteral("stepDown_%1").arg(index));
    w.down->setTip(w.down->spokenLabel());
    w.down->setBoxSize(36);
    if (index < count - 1)
        w.down->setOnTap([this, index]() {
            m_focusAfter = std::make_pair(m_model->steps()[index]->id, QStringLiteral("down"));
            moveStep(index, 1);
        });
    line->addWidget(w.down, 0, Qt::AlignTop);
    w.remove = new AppIconButton(Icons::delete_, QStringLiteral("Remove step %1").arg(n),
                                 [this, step]() { m_model->removeStep(step); });
    w.remove->setObjectName(QStringLiteral("removeStep_%1").arg(index));
    w.remove->setTip(w.remove->spokenLabel());
    w.remove->setBoxSize(36);
    line->addWidget(w.remove, 0, Qt::AlignTop);
    m_stepWidgets.insert(step->id, w);
    return row;
}

QWidget* DoorCodeEditView::stepsSection() {
    auto* box = new QWidget();
    box->setObjectName(QStringLiteral("stepsSection"));
    auto* layout = column(box);
    layout->addWidget(sectionTitle(QStringLiteral("Steps")));
    m_stepList = new QWidget();
    m_stepList->setObjectName(QStringLiteral("stepRows"));
    auto* rows = column(m_stepList, 8);
    const QList<DoorStepRowRef> steps = m_model->steps();
    for (int i = 0; i < steps.size(); ++i)
        rows->addWidget(stepRow(steps[i], i, int(steps.size())));
    layout->addWidget(m_stepList);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    auto* add = new SecondaryButton(QStringLiteral("Add step"), [this]() {
        const DoorStepRowRef step = m_model->addStep();
        if (const StepWidgets w = m_stepWidgets.value(step->id); w.text)
            w.text->input()->setFocus(Qt::OtherFocusReason);
    });
    add->setObjectName(QStringLiteral("addStepButton"));
    add->setLeadingIcon(Icons::add);
    add->setCompact(true);
    buttons->addWidget(add);
    m_insertCode = new SecondaryButton(QStringLiteral("Insert code"));
    m_insertCode->setObjectName(QStringLiteral("insertCodeButton"));
    m_insertCode->setLeadingIcon(QStringLiteral("dialpad"));
    m_insertCode->setCompact(true);
    // With no code to insert the button has no action. The number of codes is part of the
    // structure, so a rebuild updates this when the first code arrives.
    if (!m_model->codes().isEmpty())
        m_insertCode->setAction([this]() { showInsertCodeMenu(); });
    buttons->addWidget(m_insertCode);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    return new SectionCard(box);
}

void DoorCodeEditView::chainTabOrder() {
    QList<QWidget*> chain;
    // Popups that belong to the form's fields (a completer's list) are windows of their own.
    for (QWidget* w : m_form->findChildren<QWidget*>()) {
        if ((w->focusPolicy() & Qt::TabFocus) && !w->isHidden() && w->window() == m_form->window())
            chain << w;
    }
    // Cancel and Save live in the footer, outside m_form, so the search above does not reach them
    // and they are added last. Cancel exists only in the dialog shape.
    if (m_cancelButton)
        chain << m_cancelButton;
    if (m_saveButton)
        chain << m_saveButton;
    // Qt links tab order in pairs, so chaining A, B, C takes the calls (A, B) and (B, C). With
    // fewer than two widgets the loop does nothing.
    for (qsizetype i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}

// ---- showing the state -------------------------------------------------------------------

void DoorCodeEditView::refresh() {
    // There is no form when the entry is missing, and a disposed model must no longer be read.
    if (!m_form || m_model->isDisposed())
        return;
    // This comes before the updates below, which then work on the new widgets and give them the
    // state that rebuild does not set.
    if (structure() != m_structure)
        rebuild();
    // Text is written only where it differs, so a field whose typing the model already holds is
    // left alone. Setting it each time could move the cursor while the user types.
    if (m_place->text() != m_model->place())
        m_place->setText(m_model->place());
    if (m_door->text() != m_model->door())
        m_door->setText(m_model->door());
    if (m_folder->text() != m_model->folder())
        m_folder->setText(m_model->folder());
    if (m_note->text() != m_model->note())
        m_note->setText(m_model->note());
    m_place->setErrorText(m_model->placeError().value_or(QString()));
    const QList<DoorCodeRowRef> codes = m_model->codes();
    for (const DoorCodeRowRef& row : codes) {
        const CodeWidgets w = m_codeWidgets.value(row->id);
        if (!w.name)
            continue;
        if (w.name->text() != row->label)
            w.name->setText(row->label);
        if (w.code->text() != row->code)
            w.code->setText(row->code);
        w.name->setErrorText(m_model->labelError(row).value_or(QString()));
        w.code->setErrorText(m_model->codeError(row).value_or(QString()));
        // The fields are created obscured, so this line is what keeps a revealed code visible
        // after a rebuild.
        w.code->lineEdit()->setEchoMode(row->obscured ? QLineEdit::Password : QLineEdit::Normal);
        const QString name = nameOf(row);
        w.eye->setIcon(row->obscured ? Icons::visibility : Icons::visibilityOff);
        w.eye->setSpokenLabel(
            (row->obscured ? QStringLiteral("Show %1") : QStringLiteral("Hide %1")).arg(name));
        w.eye->setTip(w.eye->spokenLabel());
        w.remove->setSpokenLabel(QStringLiteral("Remove %1").arg(name));
        w.remove->setTip(w.remove->spokenLabel());
    }
    for (const DoorStepRowRef& step : m_model->steps()) {
        const StepWidgets w = m_stepWidgets.value(step->id);
        if (w.choice) {
            // Renaming a code does not change the structure, so the names in each chooser are
            // updated in place. The selection stays, because the items keep their order and
            // number.
            for (int i = 0; i < codes.size() && i < w.choice->count(); ++i)
                w.choice->setItemText(i, menuNameOf(codes[i]));
        } else if (w.text && w.text->text() != step->text) {
            w.text->setText(step->text);
        }
    }
    const QString saveError = m_model->saveError().value_or(QString());
    m_saveError->setMessage(saveError);
    m_saveError->setVisible(!saveError.isEmpty());
    m_saveButton->setLoading(m_model->saving());
    // An empty action takes the click away from Save while the model cannot be saved. The shortcut
    // does not pass through the button, so save checks canSave itself.
    m_saveButton->setAction(m_model->canSave() ? AppButton::Action([this]() { save(); })
                                               : AppButton::Action());
}

// ---- actions -----------------------------------------------------------------------------

void DoorCodeEditView::moveStep(int index, int delta) {
    const int count = int(m_model->steps().size());
    const int to = index + delta;
    // A move beyond either end is ignored rather than wrapped, which is what happens when Up is
    // pressed on the handle of the first step.
    if (index < 0 || index >= count || to < 0 || to >= count)
        return;
    // The request is stored before reorderStep, since the change signal leads to the rebuild that
    // uses it up. For index 0 and delta 1 among three steps, the announcement is "Step 1 moved to
    // 2 of 3".
    if (!m_focusAfter)
        m_focusAfter = std::make_pair(m_model->steps()[index]->id, QStringLiteral("handle"));
    m_model->reorderStep(index, to);
    announce(this,
             QStringLiteral("Step %1 moved to %2 of %3").arg(index + 1).arg(to + 1).arg(count));
}

void DoorCodeEditView::dropStep(int index, int globalY) {
    const QList<DoorStepRowRef> steps = m_model->steps();
    if (index < 0 || index >= steps.size())
        return;
    // The step lands after every other row whose middle lies above the drop point.
    int to = 0;
    // Leaving out the dragged row makes the count its final index. With rows A, B, C, D and A
    // dropped between C and D, the middles of B and C lie above the point, so it becomes 2 and the
    // order B, C, A, D.
    for (int i = 0; i < steps.size(); ++i) {
        const StepWidgets w = m_stepWidgets.value(steps[i]->id);
        if (i != index && w.row && w.row->mapToGlobal(w.row->rect().center()).y() < globalY)
            ++to;
    }
    m_focusAfter = std::make_pair(steps[index]->id, QStringLiteral("handle"));
    m_model->reorderStep(index, to);
}

void DoorCodeEditView::showMenu(QMenu* menu, QWidget* anchor) {
    if (m_menu)
        m_menu->close();
    // popup returns at once, so the menu outlives this call and deletes itself on closing. m_menu
    // is kept so that a rebuild, another menu or the destructor can close it earlier.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    m_menu = menu;
    menu->popup(anchor->mapToGlobal(QPoint(0, anchor->height())));
}

void DoorCodeEditView::showInsertCodeMenu() {
    const QList<DoorCodeRowRef> codes = m_model->codes();
    if (codes.isEmpty())
        return;
    // With a single code there is nothing to choose, so the step is added without showing a menu.
    if (codes.size() == 1) {
        m_model->addStep(codes.first());
        return;
    }
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("insertCodeMenu"));
    menu->setAccessibleName(QStringLiteral("Insert code"));
    for (const DoorCodeRowRef& code : codes) {
        QAction* action = menu->addAction(menuText(menuNameOf(code)));
        connect(action, &QAction::triggered, this, [this, code]() { m_model->addStep(code); });
    }
    showMenu(menu, m_insertCode);
}

void DoorCodeEditView::showFolderMenu() {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("folderMenu"));
    menu->setAccessibleName(QStringLiteral("Folder"));
    const QColor color = AppColors::of(this).onSurfaceVariant;
    QAction* none =
        menu->addAction(AppIcons::icon(Icons::folderOutlined, color), QStringLiteral("No folder"));
    // The menu changes only the model; refresh then copies the folder into the text field. An
    // empty folder is how "No folder" is stored.
    connect(none, &QAction::triggered, this, [this]() { m_model->setFolder(QString()); });
    for (const QString& folder : m_model->folderChoices()) {
        QAction* action = menu->addAction(AppIcons::icon(Icons::folder, color), menuText(folder));
        connect(action, &QAction::triggered, this,
                [this, folder]() { m_model->setFolder(folder); });
    }
    showMenu(menu, m_chooseFolder);
}

void DoorCodeEditView::save() {
    if (!m_model->canSave())
        return;
    runSave();
}

// The view can be destroyed while the save is awaited, so the pointers needed afterwards are
// guarded and the message is fetched beforehand. After the await, no member may be touched until
// self has been checked.
QCoro::Task<> DoorCodeEditView::runSave() {
    const QPointer<DoorCodeEditView> self(this);
    DoorCodeEditViewModel* model = m_model;
    if (!model->validate()) {
        // Take the owner to the first field that refused its text.
        QList<LabeledField*> fields{m_place};
        for (const DoorCodeRowRef& row : model->codes()) {
            const CodeWidgets w = m_codeWidgets.value(row->id);
            fields << w.name << w.code;
        }
        for (LabeledField* field : fields) {
            if (field && !field->errorText().isEmpty()) {
                field->input()->setFocus(Qt::OtherFocusReason);
                announce(this, field->errorText());
                break;
            }
        }
        co_return;
    }
    const QString message = model->savedMessage();
    // Messages go to the navigator the editor stands on: it outlives the editor.
    const QPointer<Navigator> navigator(Navigator::of(this));
    const bool saved = co_await model->save();
    // A failed save leaves the editor open with its content, and refresh shows the model's
    // saveError above the buttons.
    if (!self || !saved)
        co_return;
    announce(this, message);
    if (navigator) {
        navigator->maybePopFrom(this, true);
        showMessage(navigator, message);
    }
}

void DoorCodeEditView::requestClose() {
    m_frame->requestClose();
}

void DoorCodeEditView::keyPressEvent(QKeyEvent* event) {
    // Escape closes only without modifiers and takes the same route through the frame as the
    // Cancel button. Other keys go on to the base class.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        requestClose();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace quillbox
