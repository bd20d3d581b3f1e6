/*
 * Holds the editor for an entry's security questions and the read-only section that shows them in
 * the detail. In the editor, the fields write straight into the view model's drafts, while adding,
 * removing and toggling go through the model. Its `changed` signal then runs `refresh`, which
 * matches the widgets to the drafts, keyed by draft pointer. Saving runs as a detached coroutine
 * that closes the editor on success. The read-only section makes one row per question and opens
 * the editor from its edit button.
 */
#include "ui/features/account/views/security_questions_view.h"

#include "providers/vault_provider.h"
#include "ui/app/app_context.h"
#include "ui/core/announce.h"
#include "ui/core/detached.h"
#include "ui/core/navigation/navigator.h"
#include "ui/core/theme/app_icons.h"
#include "ui/core/widgets/app_button.h"
#include "ui/core/widgets/app_icon_button.h"
#include "ui/core/widgets/containers.h"
#include "ui/core/widgets/editor_frame.h"
#include "ui/core/widgets/labeled_field.h"
#include "ui/core/widgets/text_label.h"
#include "ui/features/account/view_models/account_detail_view_model.h"
#include "ui/features/account/views/detail_section.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace quillbox {

namespace {
// A fixed number of bullets, so the mask says nothing about the length of the answer.
const QString kBullets = QString(16, QChar(0x2022));
}

SecurityQuestionsEditor::SecurityQuestionsEditor(VaultProvider& vault, const QString& id,
                                                 QWidget* parent)
    : QWidget(parent), m_model(new SecurityQuestionsViewModel(vault, id, this)) {
    setObjectName(QStringLiteral("securityQuestionsEditor"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    // For an entry that could not be opened, only the message is built. The list, the footer, the
    // error note and the save button stay null, and `refresh`, which needs them, is never
    // connected.
    if (!m_model->opened()) {
        auto* gone = new TextLabel(QStringLiteral("This account no longer exists"));
        gone->setObjectName(QStringLiteral("goneText"));
        layout->addWidget(gone);
        return;
    }
    m_list = new QVBoxLayout();
    m_list->setSpacing(20);
    layout->addLayout(m_list);
    auto* add =
        new SecondaryButton(QStringLiteral("Add question"), [this]() { m_model->addRow(); });
    add->setObjectName(QStringLiteral("addQuestionButton"));
    add->setLeadingIcon(Icons::add);
    add->setCompact(true);
    layout->addWidget(add, 0, Qt::AlignLeft);

    // The footer is made here but not added to this layout; `create` hands it to the frame.
    const EditorFooter footer = makeEditorFooter([this]() { save(); });
    m_footer = footer.widget;
    m_error = footer.error;
    m_save = footer.save;

    connect(m_model, &SecurityQuestionsViewModel::changed, this, &SecurityQuestionsEditor::refresh);
    // Builds the sections for the pairs the model already holds, since the signal covers only
    // later changes.
    refresh();
}

SecurityQuestionsEditor::~SecurityQuestionsEditor() {
    // The model is a child object and is deleted later by the base class destructor, so it is
    // still alive for this call.
    m_model->dispose();
}

EditorFrame* SecurityQuestionsEditor::create(VaultProvider& vault, const QString& id) {
    auto* body = new SecurityQuestionsEditor(vault, id);
    auto* frame = new EditorFrame(QStringLiteral("Security questions"), body, body->footer());
    SecurityQuestionsViewModel* model = body->viewModel();
    // The guard asks the model each time it is called, so edits made after this point count too.
    frame->setDiscardGuard([model]() { return model->hasChanges(); },
                           QStringLiteral("Your changes to the security questions have not been "
                                          "saved."));
    return frame;
}

// Builds the widgets of one pair and connects them. The question number, the eye's icon and the
// echo mode depend on later changes, so `refresh` sets them; it finds the widgets by the object
// names given here, which must stay the same in both places.
QWidget* SecurityQuestionsEditor::pairSection(const SecurityQuestionsViewModel::Draft& pair) {
    auto* box = new QWidget();
    box->setObjectName(QStringLiteral("questionSection"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* header = new QHBoxLayout();
    auto* title = new TextLabel(QString(), TextRole::titleSmall);
    title->setObjectName(QStringLiteral("questionTitle"));
    title->setHeading(true);
    header->addWidget(title, 1);
    // The callbacks hold the draft weakly, so a section waiting for deletion does not keep a
    // removed question and its answer in memory. Once the draft is gone, `lock` gives null and the
    // callback does nothing.
    const std::weak_ptr<QuestionDraft> weak = pair;
    auto* remove = new SectionAction(Icons::close, QString(), [this, weak]() {
        if (const auto draft = weak.lock())
            m_model->removeRow(draft);
    });
    remove->setObjectName(QStringLiteral("removeQuestion"));
    header->addWidget(remove);
    column->addLayout(header);

    LabeledField::Options question;
    question.text = pair->question;
    question.minLines = 1;
    question.maxLines = 3;
    question.autocorrect = true;
    // Writes into the draft directly, without a call to the model, so typing does not itself
    // rebuild or renumber the sections.
    question.onChanged = [weak](const QString& text) {
        if (const auto draft = weak.lock())
            draft->question = text;
    };
    // Enter goes on to the answer.
    question.singleParagraph = true;
    question.onSubmitted = [box](const QString&) {
        if (auto* answer = box->findChild<LabeledField*>(QStringLiteral("answerField")))
            answer->input()->setFocus(Qt::TabFocusReason);
    };
    auto* questionField = new LabeledField(QStringLiteral("Question"), question);
    questionField->setObjectName(QStringLiteral("questionField"));
    column->addWidget(questionField);

    auto* eye = new AppIconButton(Icons::visibility, QStringLiteral("Show answer"), [this, weak]() {
        if (const auto draft = weak.lock())
            m_model->toggleAnswer(draft);
    });
    eye->setObjectName(QStringLiteral("answerEye"));
    eye->setBoxSize(36);
    LabeledField::Options answer;
    answer.text = pair->answer;
    answer.obscure = pair->hidden;
    answer.trailing = {eye};
    answer.onChanged = [weak](const QString& text) {
        if (const auto draft = weak.lock())
            draft->answer = text;
    };
    auto* answerField = new LabeledField(QStringLiteral("Answer"), answer);
    answerField->setObjectName(QStringLiteral("answerField"));
    column->addWidget(answerField);
    return box;
}

// Reuses the section of each draft that is still there and builds one for each new draft. With
// pairs A, B and C, removing B keeps the widgets of A and C, retitles C from "Question 3" to
// "Question 2" and drops B's section, so text and focus elsewhere are not rebuilt.
void SecurityQuestionsEditor::refresh() {
    QHash<QuestionDraft*, QPointer<QWidget>> kept;
    int n = 0;
    for (const SecurityQuestionsViewModel::Draft& pair : m_model->pairs()) {
        ++n;
        // A draft not seen before gives a null pointer here, which leads to a new section.
        QPointer<QWidget> box = m_sections.value(pair.get());
        if (!box)
            box = pairSection(pair);
        kept.insert(pair.get(), box);
        // Taking the box out and adding it again puts it last. Done for each pair in turn, this
        // leaves the layout in the order of the model. `removeWidget` does not delete the box.
        m_list->removeWidget(box);
        m_list->addWidget(box);
        box->findChild<TextLabel*>(QStringLiteral("questionTitle"))
            ->setText(QStringLiteral("Question %1").arg(n));
        box->findChild<SectionAction*>(QStringLiteral("removeQuestion"))
            ->setSpokenLabel(QStringLiteral("Remove question %1").arg(n));
        box->findChild<SectionAction*>(QStringLiteral("removeQuestion"))
            ->setTip(QStringLiteral("Remove question %1").arg(n));
        auto* eye = box->findChild<AppIconButton*>(QStringLiteral("answerEye"));
        eye->setIcon(pair->hidden ? Icons::visibility : Icons::visibilityOff);
        const QString eyeText =
            pair->hidden ? QStringLiteral("Show answer") : QStringLiteral("Hide answer");
        eye->setSpokenLabel(eyeText);
        eye->setTip(eyeText);
        auto* answer = box->findChild<LabeledField*>(QStringLiteral("answerField"));
        // Only the echo mode changes; the text in the field is left alone.
        answer->lineEdit()->setEchoMode(pair->hidden ? QLineEdit::Password : QLineEdit::Normal);
    }
    for (auto it = m_sections.begin(); it != m_sections.end(); ++it) {
        if (!kept.contains(it.key()) && it.value()) {
            // Hidden at once because `deleteLater` waits for the event loop. Deleting directly
            // would be unsafe, as the call can come from the remove button inside this very box.
            it.value()->hide();
            it.value()->deleteLater();
        }
    }
    // Also drops the keys of removed drafts. A stale key could otherwise match a new draft
    // allocated at the same address and give it the old section.
    m_sections = kept;
    const QString error = m_model->error().value_or(QString());
    m_error->setMessage(error);
    m_error->setVisible(!error.isEmpty());
    m_save->setLoading(m_model->saving());
}

void SecurityQuestionsEditor::save() {
    // The lambda captures nothing on purpose: its object dies when `save` returns, while the
    // coroutine may still be waiting. The parameter is copied into the coroutine's frame and stays
    // valid.
    const auto run = [](QPointer<SecurityQuestionsEditor> self) -> QCoro::Task<> {
        // A failed save leaves the editor open. `self` is tested after the wait because the editor
        // may have been destroyed in the meantime.
        if (!co_await self->m_model->save() || !self)
            co_return;
        announce(self, QStringLiteral("Security questions saved"));
        if (auto* navigator = Navigator::of(self))
            navigator->maybePopFrom(self);
    };
    runDetached(this, run(QPointer<SecurityQuestionsEditor>(this)),
                QStringLiteral("save the security questions"));
}

Route* showSecurityQuestionsEditor(QWidget* context, const QString& id) {
    AppContext* app = AppContext::of(context);
    VaultProvider* vault = app ? app->vault() : nullptr;
    // Without an open vault there is nothing to edit, and the caller gets null instead of a route.
    if (!vault)
        return nullptr;
    return openEditorRoute(context, SecurityQuestionsEditor::create(*vault, id));
}

// ---- the detail's section ---------------------------------------------------------------

AnswerRow::AnswerRow(const SecurityQuestion& pair, std::function<void()> onCopied, QWidget* parent)
    : QWidget(parent), m_answer(pair.answer) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto* column = new QVBoxLayout();
    column->setSpacing(2);
    auto* question = new TextLabel(pair.question, TextRole::bodySmall, Tone::muted);
    question->setObjectName(QStringLiteral("questionText"));
    question->setWordWrap(true);
    column->addWidget(question);
    m_answerLabel = new TextLabel(QString(), TextRole::body);
    m_answerLabel->setObjectName(QStringLiteral("answerText"));
    m_answerLabel->setWrapAnywhere(true);
    column->addWidget(m_answerLabel);
    row->addLayout(column, 1);
    m_eye = new AppIconButton(Icons::visibility, QStringLiteral("Show answer"),
                              [this]() { setAnswerHidden(!m_hidden); });
    m_eye->setObjectName(QStringLiteral("answerEye"));
    row->addWidget(m_eye);
    auto* copy = new CopyIconButton(QStringLiteral("Copy answer"), QStringLiteral("Answer copied"));
    copy->setSecret(true);
    copy->setObjectName(QStringLiteral("copyAnswer"));
    // An empty answer is passed as no value, not as an empty string to copy.
    copy->setValue(m_answer.isEmpty() ? std::nullopt : std::optional<QString>(m_answer));
    copy->setOnCopied(std::move(onCopied));
    row->addWidget(copy);
    // Fills the label, empty until now, and sets the eye's state. Both widgets must exist by this
    // point.
    setAnswerHidden(true);
}

// Sets the text, the accessible name, the icon and the labels together, so what is seen and what
// is spoken cannot disagree. While hidden, a screen reader hears "Answer hidden", not the bullets.
void AnswerRow::setAnswerHidden(bool hidden) {
    m_hidden = hidden;
    m_answerLabel->setText(hidden ? kBullets : m_answer);
    m_answerLabel->setAccessibleName(hidden ? QStringLiteral("Answer hidden") : m_answer);
    m_eye->setIcon(hidden ? Icons::visibility : Icons::visibilityOff);
    const QString text = hidden ? QStringLiteral("Show answer") : QStringLiteral("Hide answer");
    m_eye->setSpokenLabel(text);
    m_eye->setTip(text);
}

QString AnswerRow::shownAnswer() const {
    return m_answerLabel->text();
}

QWidget* questionsSection(AccountDetailViewModel* model) {
    auto* section =
        new DetailSection(QStringLiteral("Security questions"), QStringLiteral("help_outline"));
    section->setObjectName(QStringLiteral("questionsSection"));
    const QString id = model->id();
    auto* edit = new SectionAction(Icons::edit, QStringLiteral("Edit security questions"));
    edit->setObjectName(QStringLiteral("editQuestions"));
    // Captures the id by value and not the model, so the button does not depend on the model's
    // lifetime. The button serves as the context from which the app and the navigator are found.
    edit->setOnTap([edit, id]() { showSecurityQuestionsEditor(edit, id); });
    section->setAction(edit);
    auto* rows = new QWidget();
    auto* column = new QVBoxLayout(rows);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // The rows keep this callback and may outlive the model, so it is checked before a copy is
    // noted.
    const QPointer<AccountDetailViewModel> guard(model);
    const QList<SecurityQuestion> questions = model->questions();
    for (int i = 0; i < questions.size(); ++i) {
        auto* row = new AnswerRow(questions[i], [guard]() {
            if (guard)
                runDetached(guard, guard->copied(), QStringLiteral("note the copy"));
        });
        // These names count from zero, unlike the titles in the editor, which start at "Question
        // 1".
        row->setObjectName(QStringLiteral("question-%1").arg(i));
        column->addWidget(row);
    }
    section->setContent(rows);
    return section;
}

} // namespace quillbox
