/*
 * Builds the lock screen and keeps it in step with its LockViewModel. Text and submits go from the
 * password box to the model, and each change of the model comes back through refresh, which
 * redraws the whole state. Since refresh runs for every kind of change, it remembers the failure
 * count and feedback it saw last, so that a shake or an announcement happens once per event.
 * Notices about an unreachable vault or a session that locked itself are read from the session in
 * the same pass.
 */
#include "ui/features/auth/views/lock_view.h"

#include "ui/core/announce.h"
#include "ui/core/theme/app_icons.h"
#include "ui/core/widgets/app_button.h"
#include "ui/core/widgets/brand_mark.h"
#include "ui/core/widgets/containers.h"
#include "ui/core/widgets/text_label.h"
#include "ui/core/window_size.h"
#include "ui/features/auth/views/auth_frame.h"
#include "ui/features/auth/views/password_box.h"
#include "ui/features/auth/views/server_connect_view.h"

#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace quillbox {

namespace {
// Shared by the visible notice, its accessible name and the announcement, so all three say the
// same.
const QString kUnreachable = QStringLiteral("Can't reach your vault right now.");
}

LockView::LockView(AuthSession& session, QWidget* parent)
    : QWidget(parent), m_session(session), m_model(new LockViewModel(session, this)) {
    setObjectName(QStringLiteral("lockView"));
    // A card on wide windows; the plain column on narrow ones.
    const bool card = windowSizeOf(parent) != WindowSize::compact;

    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(new BrandMark(64, QStringLiteral("Quillbox")), 0, Qt::AlignHCenter);
    auto* heading = new TextLabel(QStringLiteral("Quillbox"), TextRole::headline);
    heading->setHeading(true);
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);
    column->addSpacing(8);

    m_box = new PasswordBox(QStringLiteral("Enter password"), QStringLiteral("Master password"),
                            card ? Icons::lock : QString());
    m_box->setObjectName(QStringLiteral("masterPasswordBox"));
    m_box->lineEdit()->setObjectName(QStringLiteral("masterPasswordLineEdit"));
    m_unlock = new PrimaryButton(QStringLiteral("Unlock"), [this]() {
        // A click can move the focus to the button; it goes back to the field so the owner can
        // type on at once.
        m_box->lineEdit()->setFocus(Qt::OtherFocusReason);
        m_model->submit();
    });
    m_unlock->setObjectName(QStringLiteral("unlockButton"));
    m_unlock->setCompact(true);
    m_unlock->setRingInside(true); // the ring stays within the box
    m_box->addTrailing(m_unlock);
    m_shake = new ErrorShake(m_box, [this](qreal glow) { m_box->setGlow(glow); });
    column->addWidget(m_shake);

    // A wrong password stays said under the field until the owner types again.
    m_wrong = new TextLabel(QStringLiteral("Wrong password"), TextRole::body, Tone::error);
    m_wrong->setObjectName(QStringLiteral("wrongPasswordLabel"));
    m_wrong->setAlignment(Qt::AlignCenter);
    // Hidden until refresh sees a new failed attempt.
    m_wrong->hide();
    column->addWidget(m_wrong);

    // Why the session locked by itself (a password change on another device).
    m_lockNotice = new TextLabel(QString(), TextRole::body, Tone::error);
    m_lockNotice->setObjectName(QStringLiteral("lockNoticeLabel"));
    m_lockNotice->setWordWrap(true);
    m_lockNotice->setAlignment(Qt::AlignCenter);
    column->addWidget(m_lockNotice);

    auto* noticeText = new TextLabel(kUnreachable, TextRole::body, Tone::error);
    noticeText->setWordWrap(true);
    auto* settings = new TextAction(QStringLiteral("Server settings"),
                                    [this]() { ServerConnectView::show(this); });
    settings->setObjectName(QStringLiteral("serverSettingsButton"));
    settings->setCompact(true);
    auto* noticeBody = new QWidget();
    auto* noticeLayout = new QVBoxLayout(noticeBody);
    noticeLayout->setContentsMargins(0, 0, 0, 0);
    noticeLayout->setSpacing(4);
    noticeLayout->addWidget(noticeText);
    noticeLayout->addWidget(settings, 0, Qt::AlignLeft);
    auto* inset = new InsetBox(noticeBody);
    m_notice = inset;
    m_notice->setObjectName(QStringLiteral("unreachableNotice"));
    m_notice->setAccessibleName(kUnreachable);
    column->addWidget(m_notice);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The choice of card and width is made once, from the parent's window at construction, and
    // stays when the window is resized later.
    layout->addWidget(new AuthFrame(content, card ? 440 : 336, card));

    connect(m_box, &PasswordBox::textChanged, this, [this](const QString& text) {
        // Text that became empty does not count as typing again, so emptying the field leaves the
        // message in place.
        if (!text.isEmpty())
            m_wrong->hide();
        m_model->passwordChanged(text);
    });
    connect(m_box, &PasswordBox::submitted, this, [this]() {
        m_box->lineEdit()->setFocus(Qt::OtherFocusReason);
        m_model->submit();
    });
    connect(m_model, &LockViewModel::changed, this, &LockView::refresh);
    // The vault check may have failed, or a lock notice may be waiting, before the model changes
    // for the first time.
    refresh();
}

LockView::~LockView() {
    // The model is a child of this widget and is deleted after this body, so it can still be used
    // here. Disposing it first makes a check or unlock that is still running end without changing
    // anything.
    m_model->dispose();
    m_box->clear();
}

void LockView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_focused) {
        m_focused = true;
        // Waits for the event loop, so the focus is set after the show event has been handled.
        // With the line edit as context the call is dropped if the edit is destroyed first. It is
        // done on the first show only, so a later show does not pull the focus back.
        QTimer::singleShot(0, m_box->lineEdit(),
                           [edit = m_box->lineEdit()]() { edit->setFocus(Qt::OtherFocusReason); });
    }
}

void LockView::refresh() {
    // The model's count only grows, so a higher number than last time means a new wrong password;
    // other changes skip this block.
    if (m_model->failedAttempts() > m_seenFailures) {
        m_seenFailures = m_model->failedAttempts();
        {
            // Without the blocker, clearing would send an empty text to the model, which would
            // reset the feedback from wrong to none and call refresh again from within itself.
            const QSignalBlocker quiet(m_box); // the model emptied its text already
            m_box->clear();
        }
        m_box->lineEdit()->setFocus(Qt::OtherFocusReason);
        // The count serves as the trigger because it differs for each failure: 1 for the first, 2
        // for the second.
        m_shake->setTrigger(m_seenFailures);
        m_wrong->show();
        announce(this, QStringLiteral("Wrong password"));
    }
    if (m_model->feedback() != m_seenFeedback) {
        // None is remembered as well. An unlock first sets the feedback to none and notifies, so a
        // second unreachable result in a row is seen as a change and announced again.
        m_seenFeedback = m_model->feedback();
        if (m_seenFeedback == LockFeedback::unreachable)
            announce(this, kUnreachable);
    }
    // Either source is enough: an unlock that could not reach the vault, or the check at start-up
    // before anything was typed.
    m_notice->setVisible(m_model->feedback() == LockFeedback::unreachable ||
                         m_session.vaultCheckFailed());
    const std::optional<QString> lockNotice = m_session.lockNotice();
    // Comparing with the shown text keeps the same notice from being announced on every refresh.
    if (lockNotice && m_lockNotice->text() != *lockNotice) {
        m_lockNotice->setText(*lockNotice);
        m_lockNotice->setAccessibleName(*lockNotice);
        announce(this, *lockNotice);
    }
    // After the first wrong password the notice gives way to the message about that; the count
    // does not go down, so it stays hidden for the life of this view.
    m_lockNotice->setVisible(lockNotice.has_value() && m_model->failedAttempts() == 0);
    m_unlock->setLoading(m_model->unlocking());
    m_unlock->setAction([this]() {
        m_box->lineEdit()->setFocus(Qt::OtherFocusReason);
        m_model->submit();
    });
}

} // namespace quillbox
