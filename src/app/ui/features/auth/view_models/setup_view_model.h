#pragma once

#include "ui/features/auth/view_models/auth_session.h"
#include "utils/observable.h"
#include "utils/password_strength.h"

namespace quillbox {

// The setup screen's state: the new master password, its confirmation, and the field errors
// that show once "Create vault" was pressed.
class SetupViewModel : public Observable {
    Q_OBJECT
public:
    static constexpr int minimumLength = 8;

    explicit SetupViewModel(AuthSession& session, QObject* parent = nullptr);
    ~SetupViewModel() override;

    void passwordChanged(const QString& text);
    void confirmChanged(const QString& text);
    // A message for the snack bar, or none (field errors now show, or the vault was made).
    QCoro::Task<std::optional<QString>> create();

    std::optional<QString> passwordError() const;
    std::optional<QString> confirmError() const;
    bool matched() const;
    PasswordStrength strength() const { return PasswordStrength::of(m_password); }
    bool creating() const { return m_creating; }
    bool attempted() const { return m_attempted; }
    bool isDisposed() const { return m_disposed; }

    void dispose();

private:
    AuthSession& m_session;
    QString m_password;
    QString m_confirm;
    bool m_creating = false;
    bool m_attempted = false;
    bool m_disposed = false;
};

} // namespace quillbox
