/*
 * Checks the three password fields, has the auth provider make the change, and sorts a failure
 * into a field error or the general one. submit() clears old errors, validates, and only then
 * awaits the provider with the busy flag set; edited() removes errors as the user types. Listeners
 * are told after each change of state until dispose() is called.
 */
#include "ui/features/settings/view_models/change_password_view_model.h"

#include "providers/auth_provider.h"
#include "utils/locked_memory.h"

namespace quillbox {

namespace {
constexpr int kMinLength = 8;
} // namespace

ChangePasswordViewModel::ChangePasswordViewModel(AuthProvider& auth, QObject* parent)
    : Observable(parent), m_auth(&auth) {}

ChangePasswordViewModel::~ChangePasswordViewModel() {
    dispose();
}

void ChangePasswordViewModel::notify() {
    if (!m_disposed)
        notifyListeners();
}

std::optional<QString> ChangePasswordViewModel::errorOf(PasswordField field) const {
    const auto found = m_errors.constFind(field);
    if (found == m_errors.constEnd())
        return std::nullopt;
    return *found;
}

void ChangePasswordViewModel::edited(PasswordField field) {
    // Listeners hear of an edit only if an error went away, so ordinary typing causes no updates.
    const bool dropped = m_errors.remove(field) > 0 || m_general.has_value();
    m_general.reset();
    if (dropped)
        notify();
}

QCoro::Task<bool> ChangePasswordViewModel::submit(QString current, QString next, QString repeat) {
    if (m_busy)
        co_return false;
    m_errors.clear();
    m_general.reset();
    if (current.isEmpty())
        m_errors.insert(PasswordField::current,
                        QStringLiteral("Enter your current master password"));
    // The repeat is compared only once the new password is long enough: "abc" with repeat "abd"
    // gives just the length error. size() counts UTF-16 units, so a character outside the basic
    // plane counts as two.
    if (next.size() < kMinLength)
        m_errors.insert(PasswordField::next, QStringLiteral("Use at least 8 characters"));
    else if (repeat != next)
        m_errors.insert(PasswordField::repeat, QStringLiteral("Passwords do not match"));
    // The repeat has served its purpose once compared, so it is wiped before the paths part.
    wipeText(repeat);
    if (!m_errors.isEmpty() || !m_auth) {
        wipeText(current);
        wipeText(next);
        notify();
        co_return false;
    }

    m_busy = true;
    notify();
    const QPointer<ChangePasswordViewModel> self(this);
    const QPointer<AuthProvider> auth = m_auth;
    bool changed = false;
    try {
        // The provider reports failure by returning false or by throwing; both end up as false
        // here.
        changed = co_await auth->changeMasterPassword(current, next);
    } catch (...) {
        changed = false;
    }
    // Wiping comes before the test of `self`, so the passwords are cleared even when the view
    // model was deleted during the await.
    wipeText(current);
    wipeText(next);
    if (!self)
        co_return changed;
    m_busy = false;
    if (!changed) {
        std::optional<QString> error;
        // The error is taken over and cleared at the provider, so that it is shown here only. The
        // branches below match the provider's wording: a reworded message would no longer reach
        // its field and would appear as the general error.
        if (auth && auth->error()) {
            error = auth->error();
            auth->clearError();
        }
        if (error == QStringLiteral("Current password is incorrect"))
            m_errors.insert(PasswordField::current, QStringLiteral("Wrong master password"));
        else if (error && error->contains(QLatin1String("at least")))
            m_errors.insert(PasswordField::next, QStringLiteral("Use at least 8 characters"));
        else
            m_general = error.value_or(QStringLiteral("The master password was not changed"));
    }
    notify();
    co_return changed;
}

} // namespace quillbox
