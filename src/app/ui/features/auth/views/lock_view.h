#pragma once

#include "ui/core/widgets/text_label.h"
#include "ui/features/auth/view_models/lock_view_model.h"

#include <QWidget>

namespace quillbox {

class AppButton;
class ErrorShake;
class PasswordBox;

// The lock screen: the mark, "Quillbox", the master password with the unlock button inside
// it, and the notice with the way to the server settings when the vault cannot be reached.
class LockView : public QWidget {
    Q_OBJECT
public:
    explicit LockView(AuthSession& session, QWidget* parent = nullptr);
    ~LockView() override;

    LockViewModel* viewModel() const { return m_model; }
    PasswordBox* passwordBox() const { return m_box; }
    ErrorShake* shake() const { return m_shake; }
    QWidget* notice() const { return m_notice; }
    QWidget* lockNotice() const { return m_lockNotice; }
    // "Wrong password" under the field, shown after a wrong password until the next typing.
    QWidget* wrongPassword() const { return m_wrong; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    AuthSession& m_session;
    LockViewModel* m_model;
    PasswordBox* m_box;
    ErrorShake* m_shake;
    AppButton* m_unlock;
    QWidget* m_notice;
    TextLabel* m_lockNotice;
    TextLabel* m_wrong;
    int m_seenFailures = 0;
    LockFeedback m_seenFeedback = LockFeedback::none;
    bool m_focused = false;
};

} // namespace quillbox
