/*
 * Collects a new master password with its confirmation and has the session create the vault. The
 * field errors stay silent until create has been called once, then follow the text on each change.
 * create returns a message for failures the fields cannot show, and none both on success and when
 * the input is refused. It may finish after the screen has closed, so its last steps use locals
 * and a guarded pointer.
 */
#include "ui/features/auth/view_models/setup_view_model.h"

#include "models/errors.h"
#include "utils/locked_memory.h"

#include <QLoggingCategory>
#include <QPointer>

namespace quillbox {

namespace {
Q_LOGGING_CATEGORY(lc, "SetupViewModel")
}

SetupViewModel::SetupViewModel(AuthSession& session, QObject* parent)
    : Observable(parent), m_session(session) {}

SetupViewModel::~SetupViewModel() {
    dispose();
}

void SetupViewModel::dispose() {
    m_disposed = true;
    wipeText(m_password);
    wipeText(m_confirm);
}

void SetupViewModel::passwordChanged(const QString& text) {
    m_password = text;
    notifyListeners();
}

void SetupViewModel::confirmChanged(const QString& text) {
    m_confirm = text;
    notifyListeners();
}

std::optional<QString> SetupViewModel::passwordError() const {
    if (!m_attempted)
        return std::nullopt;
    if (m_password.isEmpty())
        return QStringLiteral("Enter a master password.");
    // size() counts UTF-16 units, so a character outside the basic plane, such as most emoji,
    // counts as two of the eight.
    if (m_password.size() < minimumLength)
        return QStringLiteral("Use at least 8 characters.");
    return std::nullopt;
}

std::optional<QString> SetupViewModel::confirmError() const {
    // One error at a time: with a password of five characters the length error shows alone, even
    // if the confirmation differs as well.
    if (!m_attempted || m_password.size() < minimumLength)
        return std::nullopt;
    if (m_confirm == m_password)
        return std::nullopt;
    if (m_confirm.isEmpty())
        return QStringLiteral("Repeat the master password.");
    return QStringLiteral("The passwords don't match.");
}

bool SetupViewModel::matched() const {
    return !m_confirm.isEmpty() && m_confirm == m_password;
}

QCoro::Task<std::optional<QString>> SetupViewModel::create() {
    if (m_creating)
        co_return std::nullopt;
    m_attempted = true;
    if (m_password.size() < minimumLength || m_confirm != m_password) {
        // m_attempted may have just turned true, so the screen must ask for the field errors
        // again.
        notifyListeners();
        co_return std::nullopt;
    }
    m_creating = true;
    notifyListeners();
    QPointer<SetupViewModel> self(this);
    // Taken before the wait, since m_session cannot be read through this object once it is
    // destroyed; the session itself has to outlive the call.
    AuthSession& session = m_session;
    bool ok = false;
    try {
        ok = co_await session.createVault(m_password);
    } catch (...) {
        qCCritical(lc).noquote()
            << QStringLiteral("Vault creation threw: %1").arg(errorText(std::current_exception()));
        ok = false;
    }
    QString error;
    if (!ok && session.error()) {
        error = *session.error();
        qCWarning(lc).noquote() << QStringLiteral("Vault creation failed: %1").arg(error);
        // The error is taken over into the returned message, so it is cleared in the session even
        // when the screen has closed.
        session.clearError();
    }
    if (self && !m_disposed) {
        m_creating = false;
        notifyListeners();
    }
    if (ok)
        co_return std::nullopt;
    if (error.startsWith(QLatin1String("Admin user exists")))
        co_return QStringLiteral("A vault already exists. Unlock it with its master password.");
    co_return QStringLiteral("Couldn't create the vault. Check the connection and try again.");
}

} // namespace quillbox
