/*
 * Asks for the master password and reports the outcome through `answered`. Enter in the field and
 * the Allow button both lead to submit(), which starts runSubmit(); that awaits the view model's
 * check and emits answered(true) only when it succeeds. The view model holds the checking flag and
 * the error text, and refresh() copies both into the widgets on each change. A failed check leaves
 * the panel up for another try, while Cancel emits answered(false).
 */
#include "ui/features/open_limit/views/loosen_dialog.h"

#include "providers/vault_provider.h"
#include "ui/core/widgets/app_button.h"
#include "ui/core/widgets/labeled_field.h"
#include "ui/core/widgets/text_label.h"
#include "ui/features/open_limit/views/key_note.h"
#include "ui/features/open_limit/views/open_limit_text.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace quillbox {

LoosenDialog::LoosenDialog(VaultProvider& vault, bool keepsKey, bool neverAsk, const QString& title,
                           const QString& why, QWidget* parent)
    : QWidget(parent), m_model(new LoosenViewModel(vault, this)) {
    setObjectName(QStringLiteral("loosenDialog"));
    setAccessibleName(QStringLiteral("Master password needed"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(12);
    auto* heading = new TextLabel(QStringLiteral("Master password needed"), TextRole::title,
                                  Tone::normal, this);
    heading->setHeading(true);
    heading->setWordWrap(true);
    layout->addWidget(heading);
    auto* change = new TextLabel(title, TextRole::titleSmall, Tone::normal, this);
    change->setObjectName(QStringLiteral("changeTitle"));
    change->setWordWrap(true);
    layout->addWidget(change);
    auto* reason = new TextLabel(why.isEmpty() ? QStringLiteral("This lets AI agents use the vault "
                                                                "with fewer questions. Type your "
                                                                "master password to allow it.")
                                               : why,
                                 TextRole::body, Tone::variant, this);
    reason->setWordWrap(true);
    layout->addWidget(reason);
    // At most one note appears, and the danger note for never ask wins when both flags are set.
    if (neverAsk)
        layout->addWidget(new KeyNote(OpenLimitText::neverAskNote(), true, QString(), this));
    else if (keepsKey)
        layout->addWidget(new KeyNote(OpenLimitText::keyNote(), false, QString(), this));

    LabeledField::Options options;
    options.obscure = true;
    options.codeStyle = true;
    options.onChanged = [this](const QString&) { m_model->edited(); };
    options.onSubmitted = [this](const QString&) { submit(); };
    m_field = new LabeledField(QStringLiteral("Master password"), options, this);
    m_field->setObjectName(QStringLiteral("masterPasswordField"));
    m_field->lineEdit()->setObjectName(QStringLiteral("masterPasswordLineEdit"));
    layout->addWidget(m_field);

    layout->addSpacing(4);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_cancel = new SecondaryButton(QStringLiteral("Cancel"), {}, this);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_cancel->setCompact(true);
    m_allow = new PrimaryButton(QStringLiteral("Allow"), {}, this);
    m_allow->setObjectName(QStringLiteral("allowButton"));
    m_allow->setCompact(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_allow);
    layout->addLayout(buttons);

    // The buttons were built with empty actions and get theirs in refresh(), so it has to run once
    // here, before the model's first change.
    connect(m_model, &LoosenViewModel::changed, this, &LoosenDialog::refresh);
    refresh();
}

// The model is a child of this dialog and is deleted only after this body, so it can still be told
// to stop. The typed password is cleared from the field as well.
LoosenDialog::~LoosenDialog() {
    m_model->dispose();
    m_field->lineEdit()->clear();
}

void LoosenDialog::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first show moves the focus, so hiding and showing the panel again does not take it
    // from another widget. The zero timer waits for the event loop to turn, and with the line edit
    // as its context it does nothing if the field is gone by then.
    if (!m_focused) {
        m_focused = true;
        QTimer::singleShot(0, m_field->lineEdit(), [edit = m_field->lineEdit()]() {
            edit->setFocus(Qt::OtherFocusReason);
        });
    }
}

void LoosenDialog::refresh() {
    const bool checking = m_model->checking();
    m_field->setErrorText(m_model->error().value_or(QString()));
    m_field->lineEdit()->setReadOnly(checking);
    m_allow->setLoading(checking);
    m_allow->setAction([this]() { submit(); });
    // While a check runs Cancel has no action, so answered(false) cannot come from it before the
    // check has its result.
    if (checking)
        m_cancel->setAction({});
    else
        m_cancel->setAction([this]() { emit answered(false); });
}

void LoosenDialog::submit() {
    // Enter still reaches this point during a check, because a read-only field keeps its key
    // handling; the guard keeps a second check from starting.
    if (m_model->checking())
        return;
    QCoro::connect(runSubmit(m_field->text()), this, []() {});
}

QCoro::Task<> LoosenDialog::runSubmit(QString password) {
    // The dialog can be deleted while the check is awaited, so no member may be touched after it
    // until `self` has been tested.
    const QPointer<LoosenDialog> self(this);
    const bool confirmed = co_await m_model->submit(std::move(password));
    if (!self)
        co_return;
    if (confirmed) {
        emit answered(true);
        co_return;
    }
    // The refused password stays in the field but is selected, so the next key typed replaces it.
    QLineEdit* edit = m_field->lineEdit();
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
}

} // namespace quillbox
