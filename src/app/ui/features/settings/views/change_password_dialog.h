#pragma once

#include "ui/features/settings/view_models/change_password_view_model.h"

#include <QWidget>

namespace quillbox {

class AppButton;
class ErrorNote;
class LabeledField;

// The panel of the dialog "Change master password": the current password, the
// new one twice, the general error, and "Cancel" / "Change". `answered` tells
// whether the password changed.
class ChangePasswordDialog : public QWidget {
    Q_OBJECT
public:
    explicit ChangePasswordDialog(AuthProvider& auth, QWidget* parent = nullptr);
    ~ChangePasswordDialog() override;

    ChangePasswordViewModel* viewModel() const { return m_model; }
    LabeledField* field(PasswordField which) const;

signals:
    void answered(bool changed);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void submit();
    QCoro::Task<> runSubmit();

    ChangePasswordViewModel* m_model;
    LabeledField* m_current;
    LabeledField* m_next;
    LabeledField* m_repeat;
    ErrorNote* m_general;
    AppButton* m_cancel;
    AppButton* m_change;
    bool m_focused = false;
};

// Opens the dialog over the context's screens; true when the master password
// was changed.
QCoro::Task<bool> showChangeMasterPasswordDialog(QWidget* context);

} // namespace quillbox
