/*
 * Answers the questions about biometrics from public fields that a test sets beforehand. Each
 * override hands its value and its own failure setting to answer(), which waits on a timer and
 * then throws or returns.
 */
#pragma once

#include "models/errors.h"
#include "services/biometric_service.h"

#include <QCoroTimer>
#include <chrono>
#include <stdexcept>

namespace quillbox::test {

// Local authentication with set answers; each question can fail with a platform error or
// with another error.
class FakeLocalAuthentication : public LocalAuthentication {
public:
    enum class Fail { no, platform, other };
    bool supported = true;
    bool canCheck = true;
    QList<BiometricKind> kinds;
    Fail failSupported = Fail::no;
    Fail failCanCheck = Fail::no;
    Fail failKinds = Fail::no;

    QCoro::Task<bool> isDeviceSupported() override { return answer(supported, failSupported); }
    QCoro::Task<bool> canCheckBiometrics() override { return answer(canCheck, failCanCheck); }
    QCoro::Task<QList<BiometricKind>> enrolledBiometrics() override {
        return answer(kinds, failKinds);
    }

private:
    // Both parameters are copies held by the coroutine, so changing the fields during the wait
    // does not alter an answer already asked for.
    template <typename T> static QCoro::Task<T> answer(T value, Fail fail) {
        // The task finishes on a later turn, so the caller needs a running event loop, also for
        // the failures.
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        if (fail == Fail::platform)
            throw PlatformError(QStringLiteral("platform said no"));
        if (fail == Fail::other)
            throw std::runtime_error("broken");
        co_return value;
    }
};

} // namespace quillbox::test
