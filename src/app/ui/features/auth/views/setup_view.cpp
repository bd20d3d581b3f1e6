/*
 * Builds the form for choosing a new master password and keeps its widgets in step with a
 * SetupViewModel. Text typed in either box goes to the model; the model's changed signal runs
 * refresh(), which reads strength, errors, match and busy state back and pushes them into the
 * widgets. The button and Enter in the confirmation box both lead to create(), which waits for the
 * model's answer and then shows a message or moves focus to the box with an error. The view itself
 * decides nothing about validity.
 */
#include "ui/features/auth/views/setup_view.h"

#include "ui/core/announce.h"
#include "ui/core/navigation/message_host.h"
#include "ui/core/theme/app_colors.h"
#include "ui/core/theme/app_icons.h"
#include "ui/core/widgets/app_button.h"
#include "ui/core/widgets/brand_mark.h"
#include "ui/core/widgets/text_label.h"
#include "ui/features/auth/views/auth_frame.h"
#include "ui/features/auth/views/password_box.h"
#include "ui/features/auth/views/strength_meter.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace quillbox {

namespace {

// The check mark at the end of the confirmation box while the passwords match.
class MatchMark : public QWidget {
public:
    // The size is fixed because a plain QWidget without a layout offers no size hint of its own,
    // so a layout could give it no room.
    MatchMark() { setFixedSize(40, 40); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        AppIcons::paint(painter, rect(), QStringLiteral("check_circle"),
                        AppColors::of(this).success, 20);
    }
};

} // namespace

SetupView::SetupView(AuthSession& session, QWidget* parent)
    : QWidget(parent), m_model(new SetupViewModel(session, this)) {
    setObjectName(QStringLiteral("setupView"));
    // The widgets below are created without a parent. Adding them to a layout installed on content
    // makes content their owner, so nothing here deletes them by hand.
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new BrandMark(56, QStringLiteral("Quillbox")), 0, Qt::AlignLeft);
    column->addSpacing(8);
    auto* heading = new TextLabel(QStringLiteral("Create Master Password"), TextRole::headline);
    heading->setHeading(true);
    heading->setWordWrap(true);
    column->addWidget(heading);
    auto* intro = new TextLabel(
        QStringLiteral("Choose a strong password to protect and secure all your personal data."),
        TextRole::body, Tone::variant);
    intro->setWordWrap(true);
    column->addWidget(intro);
    column->addSpacing(12);

    column->addWidget(
        new TextLabel(QStringLiteral("Master password"), TextRole::label, Tone::variant));
    m_password = new PasswordBox(QStringLiteral("Enter master password"),
                                 QStringLiteral("Master password"), Icons::key);
    m_password->setObjectName(QStringLiteral("masterPasswordBox"));
    m_password->lineEdit()->setObjectName(QStringLiteral("masterPasswordLineEdit"));
    column->addWidget(m_password);
    m_meter = new StrengthMeter();
    column->addWidget(m_meter);
    // Starts empty; refresh() fills it and hides it again whenever the model reports no password
    // error.
    m_passwordError = new TextLabel(QString(), TextRole::bodySmall, Tone::error);
    m_passwordError->setObjectName(QStringLiteral("passwordError"));
    m_passwordError->setWordWrap(true);
    column->addWidget(m_passwordError);
    column->addSpacing(4);

    auto* confirmLabelRow = new QHBoxLayout();
    confirmLabelRow->addWidget(
        new TextLabel(QStringLiteral("Confirm password"), TextRole::label, Tone::variant));
    m_matched = new MatchedBadge();
    confirmLabelRow->addWidget(m_matched);
    confirmLabelRow->addStretch(1);
    column->addLayout(confirmLabelRow);
    m_confirm = new PasswordBox(QStringLiteral("Repeat master password"),
                                QStringLiteral("Confirm password"), Icons::shield, false);
    m_confirm->setObjectName(QStringLiteral("confirmPasswordBox"));
    m_confirm->lineEdit()->setObjectName(QStringLiteral("confirmPasswordLineEdit"));
    m_matchedMark = new MatchMark();
    m_confirm->addTrailing(m_matchedMark);
    column->addWidget(m_confirm);
    m_confirmError = new TextLabel(QString(), TextRole::bodySmall, Tone::error);
    m_confirmError->setObjectName(QStringLiteral("confirmError"));
    m_confirmError->setWordWrap(true);
    column->addWidget(m_confirmError);
    column->addSpacing(12);
    m_create = new PrimaryButton(QStringLiteral("Create vault"), [this]() { create(); });
    m_create->setObjectName(QStringLiteral("createVaultButton"));
    m_create->setExpand(true);
    column->addWidget(m_create);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AuthFrame(content, 440, false));

    // One show/hide button for both boxes.
    connect(m_password, &PasswordBox::obscuredChanged, m_confirm, &PasswordBox::setObscured);
    // Typing only informs the model. The widgets change when the model answers with its changed
    // signal, so there is one path for every update.
    connect(m_password, &PasswordBox::textChanged, this,
            [this](const QString& t) { m_model->passwordChanged(t); });
    connect(m_confirm, &PasswordBox::textChanged, this,
            [this](const QString& t) { m_model->confirmChanged(t); });
    // Enter in the first box moves on to the second instead of submitting; only the second box's
    // Enter starts the creation.
    connect(m_password, &PasswordBox::submitted, this,
            [this]() { m_confirm->lineEdit()->setFocus(Qt::TabFocusReason); });
    connect(m_confirm, &PasswordBox::submitted, this, [this]() { create(); });
    connect(m_model, &SetupViewModel::changed, this, &SetupView::refresh);
    // Run once by hand, since no changed signal has arrived yet: this hides the empty error labels
    // and sets the match marks from the model's starting state.
    refresh();
}

// The model and both boxes are child objects, which QWidget's destructor deletes after this body,
// so they are still alive here. The model is disposed first because the text connections still
// exist: a textChanged sent while a box is being cleared would otherwise reach a model that is
// still active.
SetupView::~SetupView() {
    m_model->dispose();
    m_password->clear();
    m_confirm->clear();
}

void SetupView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first show takes the focus. Showing the view again later leaves the focus where the
    // user had put it.
    if (!m_focused) {
        m_focused = true;
        // The zero timer delays the focus change until control returns to the event loop, after
        // the show event has been handled. The edit is also the timer's context object, so the
        // call is dropped if the edit is destroyed first.
        QTimer::singleShot(0, m_password->lineEdit(), [edit = m_password->lineEdit()]() {
            edit->setFocus(Qt::OtherFocusReason);
        });
    }
}

// The model's result has two meanings: a value is a message to show, and no value means either
// success or a problem with a field. The field errors are therefore read from the model
// afterwards. With this as the context, the handler does not run once the view is gone.
void SetupView::create() {
    QCoro::connect(m_model->create(), this, [this](const std::optional<QString>& message) {
        if (message) {
            showMessage(this, *message);
            return;
        }
        // The password's error comes first, so with errors in both boxes only the first is
        // announced and focused. With neither, nothing is left to do here.
        if (const auto error = m_model->passwordError()) {
            announce(this, *error);
            m_password->lineEdit()->setFocus(Qt::OtherFocusReason);
        } else if (const auto confirmError = m_model->confirmError()) {
            announce(this, *confirmError);
            m_confirm->lineEdit()->setFocus(Qt::OtherFocusReason);
        }
    });
}

// Copies the model's whole state into the widgets each time, so it can run at any moment and in
// any number without drifting from the model.
void SetupView::refresh() {
    m_meter->setStrength(m_model->strength());
    const auto passwordError = m_model->passwordError();
    const auto confirmError = m_model->confirmError();
    m_passwordError->setText(passwordError.value_or(QString()));
    m_passwordError->setVisible(passwordError.has_value());
    m_password->setError(passwordError.has_value());
    m_confirmError->setText(confirmError.value_or(QString()));
    m_confirmError->setVisible(confirmError.has_value());
    m_confirm->setError(confirmError.has_value());
    const bool matched = m_model->matched();
    m_matched->setVisible(matched);
    m_matchedMark->setVisible(matched);
    // Announces only the step from not matching to matching. While the passwords stay equal,
    // further refreshes are silent; a mismatch clears the flag, so the next match is spoken again.
    if (matched && !m_wasMatched)
        announce(this, QStringLiteral("Passwords match"));
    m_wasMatched = matched;
    m_create->setLoading(m_model->creating());
}

} // namespace quillbox
