/*
 * Builds the panel that asks for the current master password and the new one twice, and the
 * coroutine that shows it as a dialog and reports whether the password changed. Edits and submits
 * go to the view model, whose `changed` signal makes refresh() copy the errors and the busy state
 * back into the widgets. A submit runs from "Change", or Enter in the last field, through submit()
 * to runSubmit(), which emits `answered` on success. showChangeMasterPasswordDialog() makes that
 * signal the route's result and awaits it.
 */
#include "ui/features/settings/views/change_password_dialog.h"

#include "ui/app/app_context.h"
#include "ui/core/navigation/navigator.h"
#include "ui/core/widgets/app_button.h"
#include "ui/core/widgets/containers.h"
#include "ui/core/widgets/labeled_field.h"
#include "ui/core/widgets/text_label.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace quillbox {

ChangePasswordDialog::ChangePasswordDialog(AuthProvider& auth, QWidget* parent)
    : QWidget(parent), m_model(new ChangePasswordViewModel(auth, this)) {
    setObjectName(QStringLiteral("changePasswordDialog"));
    setAccessibleName(QStringLiteral("Change master password"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(12);
    auto* heading = new TextLabel(QStringLiteral("Change master password"), TextRole::title,
                                  Tone::normal, this);
    heading->setHeading(true);
    layout->addWidget(heading);

    const auto makeField = [&](const QString& label, PasswordField which, const char* name,
                               const QString& supporting) {
        LabeledField::Options options;
        options.obscure = true;
        options.codeStyle = true;
        options.supportingText = supporting;
        // An edit tells the model only which field changed; the text stays in the line edit until
        // runSubmit() reads it.
        options.onChanged = [this, which](const QString&) { m_model->edited(which); };
        auto* field = new LabeledField(label, options, this);
        field->setObjectName(QString::fromLatin1(name));
        field->lineEdit()->setObjectName(QString::fromLatin1(name) + QStringLiteral("LineEdit"));
        layout->addWidget(field);
        return field;
    };
    m_current = makeField(QStringLiteral("Current master password"), PasswordField::current,
                          "currentPassword", QString());
    m_next = makeField(QStringLiteral("New master password"), PasswordField::next, "newPassword",
                       QStringLiteral("At least 8 characters"));
    m_repeat = makeField(QStringLiteral("Repeat new master password"), PasswordField::repeat,
                         "repeatPassword", QString());
    // "next" on the first two, "done" (submit) on the last.
    connect(m_current->lineEdit(), &QLineEdit::returnPressed, this,
            [this]() { m_next->lineEdit()->setFocus(Qt::TabFocusReason); });
    connect(m_next->lineEdit(), &QLineEdit::returnPressed, this,
            [this]() { m_repeat->lineEdit()->setFocus(Qt::TabFocusReason); });
    connect(m_repeat->lineEdit(), &QLineEdit::returnPressed, this, [this]() { submit(); });

    m_general = new ErrorNote(QString(), this);
    m_general->setObjectName(QStringLiteral("generalError"));
    m_general->hide();
    layout->addWidget(m_general);

    layout->addSpacing(4);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_cancel = new SecondaryButton(QStringLiteral("Cancel"), {}, this);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_cancel->setCompact(true);
    m_change = new PrimaryButton(QStringLiteral("Change"), {}, this);
    m_change->setObjectName(QStringLiteral("changeButton"));
    m_change->setCompact(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_change);
    layout->addLayout(buttons);

    connect(m_model, &ChangePasswordViewModel::changed, this, &ChangePasswordDialog::refresh);
    // Both buttons were made with empty actions; this first refresh() supplies them and brings the
    // fields to the model's initial state.
    refresh();
}

ChangePasswordDialog::~ChangePasswordDialog() {
    // The model is a child of this widget, so it is still alive here and goes later, in the base
    // class destructor. It is disposed before the fields are emptied, so whatever clear() sets off
    // meets a disposed model.
    m_model->dispose();
    for (LabeledField* field : {m_current, m_next, m_repeat})
        field->lineEdit()->clear();
}

LabeledField* ChangePasswordDialog::field(PasswordField which) const {
    switch (which) {
    case PasswordField::current:
        return m_current;
    case PasswordField::next:
        return m_next;
    case PasswordField::repeat:
        return m_repeat;
    }
    // Reached only by a value outside the three cases; returning a field lets callers use the
    // result without a null check.
    return m_current;
}

void ChangePasswordDialog::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first show moves the focus; when the panel is hidden and shown again, the focus
    // stays where the user left it.
    if (!m_focused) {
        m_focused = true;
        // The zero timer sets the focus from the event loop, once the current show handling is
        // over. With the line edit as context object, the call is dropped if the edit is destroyed
        // first.
        QTimer::singleShot(0, m_current->lineEdit(), [edit = m_current->lineEdit()]() {
            edit->setFocus(Qt::OtherFocusReason);
        });
    }
}

void ChangePasswordDialog::refresh() {
    const bool busy = m_model->busy();
    for (PasswordField which :
         {PasswordField::current, PasswordField::next, PasswordField::repeat}) {
        LabeledField* f = field(which);
        f->setErrorText(m_model->errorOf(which).value_or(QString()));
        // Read-only rather than disabled, because a disabled widget loses the keyboard focus.
        f->lineEdit()->setReadOnly(busy);
    }
    const QString general = m_model->generalError().value_or(QString());
    m_general->setMessage(general);
    m_general->setVisible(!general.isEmpty());
    m_change->setLoading(busy);
    m_change->setAction([this]() { submit(); });
    // "Cancel" has no action while a change runs, so `answered(false)` cannot be emitted before
    // the outcome is known.
    if (busy)
        m_cancel->setAction({});
    else
        m_cancel->setAction([this]() { emit answered(false); });
}

void ChangePasswordDialog::submit() {
    // "Change" keeps its action while busy, and Enter in the last field also ends up here, so this
    // check is what prevents a second submission.
    if (!m_model->busy())
        QCoro::connect(runSubmit(), this, []() {});
}

QCoro::Task<> ChangePasswordDialog::runSubmit() {
    // The dialog may be destroyed while the model works. The guard is taken before the wait and
    // tested before members are touched again.
    const QPointer<ChangePasswordDialog> self(this);
    const bool changed =
        co_await m_model->submit(m_current->text(), m_next->text(), m_repeat->text());
    if (!self)
        co_return;
    if (changed) {
        emit answered(true);
        co_return;
    }
    // Goes through the fields from top to bottom and stops at the first error: with errors on the
    // new and the repeated password, the cursor lands in the new one. If only the general error is
    // set, the focus stays put.
    for (PasswordField which : {PasswordField::current, PasswordField::next, PasswordField::repeat})
        if (m_model->errorOf(which)) {
            field(which)->lineEdit()->setFocus(Qt::OtherFocusReason);
            break;
        }
}

QCoro::Task<bool> showChangeMasterPasswordDialog(QWidget* context) {
    Navigator* navigator = Navigator::of(context);
    AppContext* app = AppContext::of(context);
    if (!navigator || !app || !app->auth())
        co_return false;
    auto* dialog = new ChangePasswordDialog(*app->auth());
    Navigator::DialogOptions options;
    options.maxWidth = 400;
    options.name = QStringLiteral("changePassword");
    const QPointer<ChangePasswordDialog> panel(dialog);
    // Captures the guarded pointer, not the raw one, so the question can still be asked after the
    // panel is gone; the answer is then false.
    options.holdOpen = [panel]() { return panel && panel->viewModel()->busy(); };
    Route* route = navigator->showDialog(dialog, options);
    const QPointer<Navigator> nav(navigator);
    // The route is the context object, so the connection ends with it and the raw `route` pointer
    // is not used after its deletion.
    QObject::connect(dialog, &ChangePasswordDialog::answered, route, [nav, route](bool changed) {
        if (nav)
            nav->removeRoute(route, changed);
    });
    const QVariant result = co_await resultOf(route);
    // Only a bool that is true counts as changed; a route that ends without a value reads as
    // false.
    co_return result.typeId() == QMetaType::Bool&& result.toBool();
}

} // namespace quillbox
