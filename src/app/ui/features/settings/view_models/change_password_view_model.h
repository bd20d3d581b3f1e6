#pragma once

#include "utils/observable.h"

#include <QCoroTask>
#include <QMap>
#include <QPointer>
#include <optional>

namespace quillbox {

class AuthProvider;

// The three fields of the change-master-password dialog.
enum class PasswordField { current, next, repeat };

// The change-master-password dialog's state: an error per field, a general
// error, and whether a change runs.
class ChangePasswordViewModel : public Observable {
    Q_OBJECT
public:
    explicit ChangePasswordViewModel(AuthProvider& auth, QObject* parent = nullptr);
    ~ChangePasswordViewModel() override;

    std::optional<QString> errorOf(PasswordField field) const;
    const std::optional<QString>& generalError() const { return m_general; }
    bool busy() const { return m_busy; }

    // The field was edited: its error and the general error go.
    void edited(PasswordField field);
    // Checks the fields, then changes the master password; true when it was
    // changed. Nothing (false) while a change runs.
    QCoro::Task<bool> submit(QString current, QString next, QString repeat);

    void dispose() { m_disposed = true; }
    bool isDisposed() const { return m_disposed; }

private:
    void notify();

    QPointer<AuthProvider> m_auth;
    QMap<PasswordField, QString> m_errors;
    std::optional<QString> m_general;
    bool m_busy = false;
    bool m_disposed = false;
};

} // namespace quillbox
