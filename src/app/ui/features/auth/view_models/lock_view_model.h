#pragma once

#include "ui/features/auth/view_models/auth_session.h"
#include "utils/observable.h"

#include <QTimer>

namespace quillbox {

enum class LockFeedback { none, wrong, unreachable };

// The lock screen's state. Every change of the password runs the live check (at most one at a
// time, with one more queued by the recheck flag); a match opens the vault without Enter.
class LockViewModel : public Observable {
    Q_OBJECT
public:
    explicit LockViewModel(AuthSession& session, QObject* parent = nullptr);
    ~LockViewModel() override;

    void passwordChanged(const QString& text);
    // Enter or the unlock button: unlocks with the text unless it is empty.
    void submit();

    const QString& password() const { return m_password; }
    bool unlocking() const { return m_unlocking; }
    bool checking() const { return m_checking; }
    bool recheck() const { return m_recheck; }
    int failedAttempts() const { return m_failedAttempts; }
    LockFeedback feedback() const { return m_feedback; }
    bool retryPending() const { return m_retry.isActive(); }
    bool isDisposed() const { return m_disposed; }

    // The screen is gone: the password is emptied and the retry timer stops.
    void dispose();

private:
    QCoro::Task<> liveCheck();
    QCoro::Task<> unlock(QString text);

    AuthSession& m_session;
    QString m_password;
    bool m_unlocking = false;
    bool m_checking = false;
    bool m_recheck = false;
    bool m_disposed = false;
    int m_failedAttempts = 0;
    LockFeedback m_feedback = LockFeedback::none;
    QTimer m_retry;
    QString m_retryText;
};

} // namespace quillbox
