#pragma once

#include "ui/features/auth/view_models/auth_session.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QFuture>
#include <QPromise>
#include <QStringList>
#include <QTimer>
#include <memory>

namespace quillbox::test {

// A session whose answers the test sets. A check or an unlock may be held open until the
// test releases it, to interleave typing with a running check. Calls still running when the
// session goes are let finish, so no coroutine is left suspended for good.
class FakeAuthSession : public AuthSession {
public:
    FakeAuthSession() = default;
    FakeAuthSession(const FakeAuthSession&) = delete;
    FakeAuthSession& operator=(const FakeAuthSession&) = delete;
    ~FakeAuthSession() override {
        while (!m_gates.isEmpty())
            releaseCheck();
        const QDeadlineTimer deadline(2000);
        while (m_running > 0 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }

    QString masterPassword = QStringLiteral("correct horse battery");
    // The unlock fails with this session error when set ("Failed …" reads as unreachable).
    std::optional<QString> unlockError;
    std::optional<QString> createError;
    bool createThrows = false;
    std::optional<int> checkRetryInMs; // the check fails (server down) with this retry time
    bool checkVaultFailed = false;
    std::optional<QString> notice; // why the session locked by itself
    bool holdChecks = false;

    QStringList checked;  // the texts the live check was asked about
    QStringList unlocked; // the texts unlock was asked with
    QStringList created;
    int clearErrors = 0;

    QCoro::Task<bool> createVault(QString password) override {
        const Running running(m_running);
        created << password;
        if (createThrows)
            throw std::runtime_error("connection lost");
        if (createError) {
            m_error = createError;
            co_return false;
        }
        co_return true;
    }
    QCoro::Task<bool> unlockWithPassword(QString password) override {
        const Running running(m_running);
        unlocked << password;
        co_await QCoro::sleepFor(
            std::chrono::milliseconds(5)); // a real unlock never answers at once
        if (unlockError) {
            m_error = unlockError;
            co_return false;
        }
        if (password != masterPassword) {
            m_error = QStringLiteral("Wrong password");
            co_return false;
        }
        co_return true;
    }
    QCoro::Task<MasterPasswordCheck> isMasterPassword(QString password) override {
        const Running running(m_running);
        checked << password;
        if (holdChecks) {
            auto gate = std::make_shared<QPromise<void>>();
            gate->start();
            m_gates.append(gate);
            QFuture<void> future = gate->future();
            co_await future;
        }
        if (checkRetryInMs)
            co_return MasterPasswordCheck{false, checkRetryInMs};
        co_return MasterPasswordCheck{password == masterPassword, std::nullopt};
    }
    std::optional<QString> error() const override { return m_error; }
    void clearError() override {
        ++clearErrors;
        m_error.reset();
    }
    bool vaultCheckFailed() const override { return checkVaultFailed; }
    std::optional<QString> lockNotice() const override { return notice; }

    // Lets the oldest held check answer.
    void releaseCheck() {
        if (m_gates.isEmpty())
            return;
        m_gates.takeFirst()->finish();
    }
    int heldChecks() const { return int(m_gates.size()); }

private:
    // Counts a call for as long as its coroutine runs.
    struct Running {
        explicit Running(int& count) : m_count(count) { ++m_count; }
        ~Running() { --m_count; }
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;
        int& m_count;
    };
    int m_running = 0;
    std::optional<QString> m_error;
    QList<std::shared_ptr<QPromise<void>>> m_gates;
};

} // namespace quillbox::test
