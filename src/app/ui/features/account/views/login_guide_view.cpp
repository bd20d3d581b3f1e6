/*
 * Lets a user read and change an entry's sign-in guide in two separate ways. The dialog works only
 * through the load and save functions handed to it: each state change goes through setState, which
 * throws away the shown page and builds the next one, while refreshEditing alters the editing page
 * in place. The detail section instead draws the view model's current guide status and opens a
 * separate editor, which saves through that model. In both, the work runs in coroutines that hold
 * QPointers and test them after each wait, since the user may close the widget in the meantime.
 */
#include "ui/features/account/views/login_guide_view.h"

#include "models/errors.h"
#include "ui/core/announce.h"
#include "ui/core/detached.h"
#include "ui/core/navigation/message_host.h"
#include "ui/core/navigation/navigator.h"
#include "ui/core/theme/app_icons.h"
#include "ui/core/widgets/app_button.h"
#include "ui/core/widgets/app_icon_button.h"
#include "ui/core/widgets/containers.h"
#include "ui/core/widgets/editor_frame.h"
#include "ui/core/widgets/labeled_field.h"
#include "ui/core/widgets/spinner.h"
#include "ui/core/widgets/text_label.h"
#include "ui/features/account/view_models/account_detail_view_model.h"
#include "ui/features/account/views/detail_section.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace quillbox {

namespace {

const QString kRobot = QStringLiteral("smart_toy");

// Counts UTF-16 units, as QString::size does, so an emoji outside the basic plane counts as two. A
// text of 12 units gives "12/4000".
QString counterText(const QString& text) {
    return QStringLiteral("%1/%2").arg(text.size()).arg(kGuideMaxLength);
}

// Plain text format makes a guide that contains HTML-like characters appear exactly as written
// instead of being laid out as markup. Mouse and keyboard selection let the reader copy steps out
// of it.
TextLabel* selectableText(const QString& text, const QString& name) {
    auto* label = new TextLabel(text, TextRole::body);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

} // namespace

// Builds the fixed header and an empty body, then starts the first load itself, so callers need
// not call load(). m_body has to exist before that call: the load coroutine runs at once up to its
// first wait and already puts the loading page into m_body.
LoginGuideDialog::LoginGuideDialog(const QString& name, GuideLoad load, GuideSave save,
                                   QWidget* parent)
    : QWidget(parent), m_load(std::move(load)), m_save(std::move(save)) {
    setObjectName(QStringLiteral("loginGuideDialog"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(16);
    auto* header = new QHBoxLayout();
    header->setSpacing(12);
    auto* robot = new QLabel();
    robot->setPixmap(AppIcons::pixmap(kRobot, AppColors::of(parent).primary, 28));
    header->addWidget(robot, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(2);
    auto* heading = new TextLabel(QStringLiteral("Agent Login Guide"), TextRole::title);
    heading->setHeading(true);
    titles->addWidget(heading);
    auto* entry = new TextLabel(name, TextRole::body, Tone::variant);
    entry->setObjectName(QStringLiteral("entryName"));
    titles->addWidget(entry);
    header->addLayout(titles, 1);
    layout->addLayout(header);
    m_body = new QVBoxLayout();
    m_body->setSpacing(16);
    layout->addLayout(m_body);
    this->load(); // the parameter of the same name was moved from
}

// Rebuilds even when the state stays the same. Any text typed in the editing page is lost with the
// old page, so code that must keep it calls refreshEditing instead.
void LoginGuideDialog::setState(State state) {
    m_state = state;
    rebuild();
}

// The stretch comes first, which pushes the buttons to the right edge in list order, the last one
// outermost. Adding them to the layout makes the row their parent.
QWidget* LoginGuideDialog::buttonRow(QList<QWidget*> buttons) {
    auto* row = new QWidget();
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addStretch(1);
    for (QWidget* button : buttons)
        layout->addWidget(button);
    return row;
}

// The old page is often replaced from a click on one of its own buttons, so it is deleted later,
// once that handler has returned. Hiding it first keeps it from showing beside the new page until
// then.
void LoginGuideDialog::rebuild() {
    if (m_page) {
        m_page->hide();
        m_page->deleteLater();
    }
    m_page = new QWidget();
    auto* column = new QVBoxLayout(m_page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    const auto close = [this]() {
        if (auto* navigator = Navigator::of(this))
            navigator->maybePopFrom(this);
    };
    switch (m_state) {
    case State::loading: {
        column->addWidget(new Spinner(24), 0, Qt::AlignHCenter);
        // Made without an action, because the text it would open has not been read yet.
        auto* edit = new SecondaryButton(QStringLiteral("Edit"));
        edit->setObjectName(QStringLiteral("editGuideButton"));
        column->addWidget(buttonRow({new SecondaryButton(QStringLiteral("Close"), close), edit}));
        break;
    }
    case State::failed: {
        auto* text =
            new TextLabel(QStringLiteral("Could not load the guide."), TextRole::body, Tone::error);
        text->setObjectName(QStringLiteral("guideFailed"));
        column->addWidget(text);
        auto* again = new PrimaryButton(QStringLiteral("Try again"), [this]() { load(); });
        again->setObjectName(QStringLiteral("tryAgainButton"));
        column->addWidget(buttonRow({new SecondaryButton(QStringLiteral("Close"), close), again}));
        break;
    }
    case State::viewing: {
        // m_guide is either unset or trimmed, non-empty text; load and save both turn blank text
        // into nullopt, so testing that it is set is enough here.
        if (m_guide) {
            column->addWidget(selectableText(*m_guide, QStringLiteral("guideText")));
        } else {
            auto* none = new TextLabel(
                QStringLiteral("No guide yet. An AI agent writes one the first time it signs in "
                               "here, and updates it when the site changes."),
                TextRole::body, Tone::variant);
            none->setObjectName(QStringLiteral("noGuide"));
            none->setWordWrap(true);
            column->addWidget(none);
        }
        auto* edit =
            new PrimaryButton(m_guide ? QStringLiteral("Edit") : QStringLiteral("Write guide"),
                              [this]() { this->edit(); });
        edit->setObjectName(QStringLiteral("editGuideButton"));
        auto* closeButton = new SecondaryButton(QStringLiteral("Close"), close);
        closeButton->setObjectName(QStringLiteral("closeButton"));
        column->addWidget(buttonRow({closeButton, edit}));
        break;
    }
    case State::editing: {
        LabeledField::Options options;
        options.text = m_guide.value_or(QString());
        options.minLines = 6;
        options.maxLines = 6;
        options.maxLength = kGuideMaxLength;
        options.autofocus = true;
        options.hint = kGuideHint;
        options.supportingText = counterText(options.text);
        m_field = new LabeledField(QStringLiteral("Guide"), options);
        m_field->setObjectName(QStringLiteral("guideField"));
        m_field->textEdit()->setPlaceholderText(kGuideHint);
        // The lambda keeps its own pointer to this field, because m_field moves on to a new field
        // when the editing page is built again. Using the field as context ends the connection
        // with it.
        connect(m_field->textEdit(), &QPlainTextEdit::textChanged, m_field,
                [field = m_field]() { field->setSupportingText(counterText(field->text())); });
        column->addWidget(m_field);
        // The label is built up front with its final wording. m_error only decides whether
        // refreshEditing shows it.
        m_errorText = new TextLabel(QStringLiteral("Could not save the guide."),
                                    TextRole::bodySmall, Tone::error);
        m_errorText->setObjectName(QStringLiteral("guideSaveError"));
        column->addWidget(m_errorText);
        m_cancel = new SecondaryButton(QStringLiteral("Cancel"), [this]() { cancelEdit(); });
        m_cancel->setObjectName(QStringLiteral("cancelButton"));
        m_saveButton = new PrimaryButton(QStringLiteral("Save"), [this]() { save(); });
        m_saveButton->setObjectName(QStringLiteral("saveGuideButton"));
        column->addWidget(buttonRow({m_cancel, m_saveButton}));
        // Must come after the field, error label and both buttons are made, since refreshEditing
        // uses all of them. It also sets the error label's first visibility.
        refreshEditing();
        break;
    }
    }
    m_body->addWidget(m_page);
}

// Brings the editing page in line with m_saving and m_error without rebuilding it, so the typed
// text survives. Only m_field is tested, because the other three widgets are created with it and
// belong to the same page.
void LoginGuideDialog::refreshEditing() {
    if (!m_field)
        return;
    m_field->setEnabled(!m_saving);
    m_errorText->setVisible(!m_error.isEmpty());
    // An empty action takes cancelling away while a save runs; cancelEdit refuses on its own as
    // well.
    m_cancel->setAction(m_saving ? AppButton::Action() : [this]() { cancelEdit(); });
    m_saveButton->setLoading(m_saving);
}

// Used for the first load and for "Try again". The coroutine lambda captures nothing and takes the
// dialog as a parameter: parameters are copied into the coroutine's frame, while captures would be
// gone once the lambda object is destroyed at the end of this function.
void LoginGuideDialog::load() {
    const auto run = [](QPointer<LoginGuideDialog> self) -> QCoro::Task<> {
        self->setState(State::loading);
        try {
            const std::optional<QString> text = co_await self->m_load();
            // The dialog may have been destroyed during the wait, and then nothing of it may be
            // touched.
            if (!self)
                co_return;
            // No guide and a guide of only spaces both end as nullopt and show the no-guide text;
            // " Open the page " becomes "Open the page".
            const QString trimmed = text ? text->trimmed() : QString();
            self->m_guide = trimmed.isEmpty() ? std::nullopt : std::optional(trimmed);
            self->setState(State::viewing);
        } catch (...) {
            if (self)
                self->setState(State::failed);
        }
    };
    runDetached(this, run(QPointer<LoginGuideDialog>(this)), QStringLiteral("load the guide"));
}

// Clearing the error matters after a failed save: if the user then restores the old text and
// presses "Save", save() goes back to viewing with m_error still set, and it would otherwise show
// in the next edit.
void LoginGuideDialog::edit() {
    m_error.clear();
    setState(State::editing);
}

void LoginGuideDialog::cancelEdit() {
    if (m_saving)
        return;
    m_error.clear();
    setState(State::viewing);
}

void LoginGuideDialog::save() {
    if (m_saving || !m_field)
        return;
    const QString text = m_field->text().trimmed();
    // Compares trimmed text, so adding a space after the guide, or leaving the field blank when
    // there is no guide, returns to viewing without calling m_save. Emptying an existing guide
    // does differ, and passes an empty string to m_save.
    if (text == m_guide.value_or(QString())) {
        setState(State::viewing);
        return;
    }
    const auto run = [](QPointer<LoginGuideDialog> self, QString text) -> QCoro::Task<> {
        // Set before the first wait, so a second press of "Save" returns at the top of save().
        self->m_saving = true;
        self->m_error.clear();
        self->refreshEditing();
        try {
            co_await self->m_save(text);
            if (!self)
                co_return;
            // Has to be reset on success too: refreshEditing reads it, and the next editing page
            // would otherwise open disabled.
            self->m_saving = false;
            self->m_guide = text.isEmpty() ? std::nullopt : std::optional(text);
            self->setState(State::viewing);
        } catch (...) {
            if (!self)
                co_return;
            self->m_saving = false;
            self->m_error = QStringLiteral("Could not save the guide.");
            // Stays on the same page, so the user keeps the typed text and can press "Save" again.
            self->refreshEditing();
        }
    };
    runDetached(this, run(QPointer<LoginGuideDialog>(this), text),
                QStringLiteral("save the guide"));
}

// Returns null when the context has no navigator; the dialog is then not created and the load
// function is not called.
Route* showLoginGuideDialog(QWidget* context, const QString& name, GuideLoad load, GuideSave save) {
    Navigator* navigator = Navigator::of(context);
    if (!navigator)
        return nullptr;
    Navigator::DialogOptions options;
    options.maxWidth = 560;
    options.name = QStringLiteral("loginGuide");
    return navigator->showDialog(new LoginGuideDialog(name, std::move(load), std::move(save)),
                                 options);
}

// ---- the detail's section ---------------------------------------------------------------

QWidget* guideSection(AccountDetailViewModel* model) {
    // Reads the model's status and guide once and connects to no change signal, so the section
    // shows that moment and has to be built again when either changes.
    auto* section = new DetailSection(QStringLiteral("Agent Login Guide"), kRobot);
    section->setObjectName(QStringLiteral("guideSection"));
    const GuideStatus status = model->guideStatus();
    const std::optional<QString>& guide = model->guide();
    auto* action = new SectionAction(Icons::edit, guide ? QStringLiteral("Edit sign-in guide")
                                                        : QStringLiteral("Write sign-in guide"));
    action->setObjectName(QStringLiteral("editGuide"));
    // The handlers below may run after the model is gone, so they hold it weakly and then do
    // nothing.
    const QPointer<AccountDetailViewModel> guard(model);
    // Only a guide that has been read can be edited; while loading or after a failure the button
    // has no tap handler.
    if (status == GuideStatus::ready)
        action->setOnTap([action, guard]() {
            if (guard)
                runDetached(action, showLoginGuideEditor(action, guard),
                            QStringLiteral("open the guide editor"));
        });
    section->setAction(action);
    switch (status) {
    case GuideStatus::loading:
        section->setContent(new TextLabel(QStringLiteral("Loading…"), TextRole::body, Tone::muted));
        break;
    case GuideStatus::failed: {
        auto* box = new QWidget();
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        auto* text = new TextLabel(QStringLiteral("Could not load the sign-in guide."),
                                   TextRole::body, Tone::error);
        text->setObjectName(QStringLiteral("guideFailed"));
        column->addWidget(text);
        auto* again = new TextAction(QStringLiteral("Try again"), [guard]() {
            if (guard)
                runDetached(guard, guard->loadGuide(), QStringLiteral("load the sign-in guide"));
        });
        again->setObjectName(QStringLiteral("tryAgainButton"));
        again->setCompact(true);
        column->addWidget(again, 0, Qt::AlignLeft);
        section->setContent(box);
        break;
    }
    case GuideStatus::ready:
        if (guide) {
            section->setContent(selectableText(*guide, QStringLiteral("guideText")));
        } else {
            auto* none = new TextLabel(
                QStringLiteral("No guide yet. An agent writes one the first time it signs in "
                               "here, and updates it when the site changes."),
                TextRole::body, Tone::variant);
            none->setObjectName(QStringLiteral("noGuide"));
            none->setWordWrap(true);
            section->setContent(none);
        }
        break;
    }
    return section;
}

LoginGuideEditor::LoginGuideEditor(AccountDetailViewModel* model, const QString& text,
                                   QWidget* parent)
    : QWidget(parent), m_model(model) {
    setObjectName(QStringLiteral("loginGuideEditor"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    LabeledField::Options options;
    options.text = text;
    options.minLines = 8;
    options.maxLines = 8;
    options.maxLength = kGuideMaxLength;
    options.hint = kGuideHint;
    options.autofocus = true;
    options.supportingText = counterText(text);
    m_field = new LabeledField(QStringLiteral("Guide"), options);
    m_field->setObjectName(QStringLiteral("guideField"));
    // Tab types a tab character into the guide instead of moving the focus.
    m_field->textEdit()->setTabChangesFocus(false);
    connect(m_field->textEdit(), &QPlainTextEdit::textChanged, m_field,
            [this]() { m_field->setSupportingText(counterText(m_field->text())); });
    layout->addWidget(m_field);

    // The footer is not added to this layout; create() hands it to the frame. save() writes to its
    // error note and button, so the footer has to stay alive as long as saving is possible.
    const EditorFooter footer = makeEditorFooter([this]() { save(); });
    m_footer = footer.widget;
    m_error = footer.error;
    m_saveButton = footer.save;
}

EditorFrame* LoginGuideEditor::create(AccountDetailViewModel* model, const QString& text) {
    auto* body = new LoginGuideEditor(model, text);
    auto* frame = new EditorFrame(QStringLiteral("Agent Login Guide"), body, body->footer());
    // The frame keeps the guard function, so the field is held weakly; once it is deleted, the
    // guard reports no changes.
    const QPointer<LabeledField> field(body->field());
    frame->setDiscardGuard(
        [field, text]() { return field && field->text() != text; },
        QStringLiteral("Your changes to the sign-in guide have not been saved."));
    return frame;
}

// Unlike the dialog's save, this passes the text on as typed, untrimmed, and also when nothing was
// changed.
void LoginGuideEditor::save() {
    if (m_saving || !m_model)
        return;
    const auto run = [](QPointer<LoginGuideEditor> self, QString text) -> QCoro::Task<> {
        self->m_saving = true;
        self->m_error->hide();
        self->m_saveButton->setLoading(true);
        try {
            if (!self->m_model)
                throw StateError(kVaultLocked);
            co_await self->m_model->saveGuide(text);
            if (!self)
                co_return;
            announce(self, QStringLiteral("Sign-in guide saved"));
            // The busy state ends before the pop is tried, so an editor that stays open can save
            // again.
            self->m_saving = false;
            self->m_saveButton->setLoading(false);
            if (auto* navigator = Navigator::of(self))
                navigator->maybePopFrom(self);
        } catch (...) {
            const QString error = errorText(std::current_exception());
            if (!self)
                co_return;
            self->m_saving = false;
            self->m_saveButton->setLoading(false);
            self->m_error->setMessage(
                QStringLiteral("Could not save the sign-in guide: %1").arg(error));
            self->m_error->show();
        }
    };
    // The text is read once here and copied into the coroutine, so typing that goes on during the
    // save is not part of what is stored.
    runDetached(this, run(QPointer<LoginGuideEditor>(this), m_field->text()),
                QStringLiteral("save the sign-in guide"));
}

// The model must not be null, as it is used at once. Both pointers are wrapped before the wait,
// because either object can be destroyed while the guide is being read.
QCoro::Task<> showLoginGuideEditor(QWidget* context, AccountDetailViewModel* model) {
    const QPointer<QWidget> screen(context);
    const QPointer<AccountDetailViewModel> guard(model);
    QString text;
    try {
        text = co_await model->freshGuide();
    } catch (...) {
        if (screen)
            showMessage(screen, QStringLiteral("Could not load the sign-in guide"));
        co_return;
    }
    // Without the screen there is nowhere to open the editor, and without the model nothing to
    // save to, so the text just read is dropped without a message.
    if (!screen || !guard)
        co_return;
    openEditorRoute(screen, LoginGuideEditor::create(guard, text));
}

} // namespace quillbox
