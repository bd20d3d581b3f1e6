/*
 * Declares the widget that ties two password boxes, a strength meter and a create button to one
 * SetupViewModel, which the view creates as its own child.
 */
#pragma once

#include "ui/features/auth/view_models/setup_view_model.h"

#include <QWidget>

namespace quillbox {

// Forward declarations are enough here because the class holds only pointers to these types.
class AppButton;
class MatchedBadge;
class PasswordBox;
class StrengthMeter;
class TextLabel;

// The setup screen: choose the master password (with its strength), repeat it, and create
// the vault.
class SetupView : public QWidget {
    Q_OBJECT
public:
    explicit SetupView(AuthSession& session, QWidget* parent = nullptr);
    ~SetupView() override;

    SetupViewModel* viewModel() const { return m_model; }
    PasswordBox* passwordBox() const { return m_password; }
    PasswordBox* confirmBox() const { return m_confirm; }
    void create();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    SetupViewModel* m_model;
    PasswordBox* m_password;
    PasswordBox* m_confirm;
    StrengthMeter* m_meter;
    TextLabel* m_passwordError;
    TextLabel* m_confirmError;
    MatchedBadge* m_matched;
    QWidget* m_matchedMark;
    AppButton* m_create;
    // Set by the first show event, so that the initial focus is given once.
    bool m_focused = false;
    // The match state at the last refresh, kept to notice when a match begins.
    bool m_wasMatched = false;
};

} // namespace quillbox
