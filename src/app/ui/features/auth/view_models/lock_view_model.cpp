/*
 * Checks the typed master password while the owner types and unlocks the vault when it matches.
 * passwordChanged stores the text and starts liveCheck, which asks the session and then hands a
 * match to unlock, loops for newer text or starts the retry timer. submit goes to unlock directly.
 * Both coroutines can outlive the object while they wait, so after a session call they test a
 * QPointer and the disposed flag before they touch a member.
 */
#include "ui/features/auth/view_models/lock_view_model.h"

#include "ui/core/vault_selection.h"
#include "utils/locked_memory.h"

#include <QPointer>

namespace quillbox {

LockViewModel::LockViewModel(AuthSession& session, QObject* parent)
    : Observable(parent), m_session(session) {
    m_retry.setSingleShot(true);
    // The timer belongs to the text whose check failed; when the owner has typed on since, that
    // newer text had its own check and this one is dropped.
    connect(&m_retry, &QTimer::timeout, this, [this]() {
        if (m_disposed || m_password != m_retryText)
            return;
        QCoro::connect(liveCheck(), this, []() {});
    });
}

LockViewModel::~LockViewModel() {
    dispose();
}

void LockViewModel::dispose() {
    m_disposed = true;
    m_retry.stop();
    wipeText(m_password);
    wipeText(m_retryText);
}

void LockViewModel::passwordChanged(const QString& text) {
    TypingGuard::noteTyping();
    m_password = text;
    if (m_feedback != LockFeedback::none) {
        m_feedback = LockFeedback::none;
        notifyListeners();
    }
    if (m_checking)
        m_recheck = true;
    else
        QCoro::connect(liveCheck(), this, []() {});
}

void LockViewModel::submit() {
    if (!m_password.isEmpty())
        QCoro::connect(unlock(m_password), this, []() {});
}

QCoro::Task<> LockViewModel::liveCheck() {
    QPointer<LockViewModel> self(this);
    while (true) {
        if (m_password.isEmpty() || m_unlocking)
            co_return;
        m_retry.stop();
        m_checking = true;
        const QString text = m_password;
        MasterPasswordCheck answer;
        try {
            answer = co_await m_session.isMasterPassword(text);
        } catch (...) {
            answer = MasterPasswordCheck{};
        }
        if (!self || m_disposed)
            co_return;
        m_checking = false;
        // A match counts for the text that was asked about: if "abcd" is typed while "abc" is
        // being checked, a yes for "abc" does not unlock.
        if (answer.ok && m_password == text && !m_unlocking) {
            m_recheck = false;
            co_await unlock(text);
            co_return;
        }
        if (m_recheck) {
            m_recheck = false;
            continue; // once more with the text as it is now
        }
        if (!answer.ok && answer.retryInMs) {
            m_retryText = m_password;
            m_retry.start(*answer.retryInMs);
        }
        co_return;
    }
}

QCoro::Task<> LockViewModel::unlock(QString text) {
    if (m_unlocking)
        co_return;
    m_unlocking = true;
    m_feedback = LockFeedback::none;
    notifyListeners();
    QPointer<LockViewModel> self(this);
    bool ok = false;
    try {
        ok = co_await m_session.unlockWithPassword(text);
    } catch (...) {
        ok = false;
    }
    wipeText(text);
    if (!self || m_disposed)
        co_return;
    m_unlocking = false;
    if (!ok) {
        const QString error = m_session.error().value_or(QString());
        m_session.clearError();
        // An error text starting with "Failed" means the password was not judged, so the typed
        // text stays and no failed attempt is counted.
        if (error.startsWith(QLatin1String("Failed"))) {
            m_feedback = LockFeedback::unreachable;
        } else {
            ++m_failedAttempts;
            m_feedback = LockFeedback::wrong;
            wipeText(m_password);
            // The text is gone, so a queued recheck or a waiting retry has nothing left to check.
            m_recheck = false;
            m_retry.stop();
        }
    }
    notifyListeners();
}

} // namespace quillbox
