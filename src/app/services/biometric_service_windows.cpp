/*
 * Answers the three sign-in questions from one Windows Hello availability state. Each method
 * awaits its own availability() call and keeps nothing, so answers asked together may reflect
 * different moments. A failed query leaves the awaiting method as PlatformError. Builds lacking
 * the header define the same methods with fixed negative answers, so callers need no condition of
 * their own.
 */
#include "services/biometric_service.h"

#ifdef Q_OS_WIN

#include "models/errors.h"

#if __has_include(<winrt/Windows.Security.Credentials.UI.h>)
#define QUILLBOX_WINDOWS_HELLO 1
#include <QCoroFuture>
#include <QtConcurrent>
#include <winrt/Windows.Foundation.h>
#include <winrt/Windows.Security.Credentials.UI.h>
#endif

namespace quillbox {

#ifdef QUILLBOX_WINDOWS_HELLO

namespace {

using winrt::Windows::Security::Credentials::UI::UserConsentVerifier;
using winrt::Windows::Security::Credentials::UI::UserConsentVerifierAvailability;

// Windows Hello's answer, asked on a worker: waiting for a Windows Runtime operation is not
// allowed on the UI thread's single-threaded apartment.
QCoro::Task<UserConsentVerifierAvailability> availability() {
    QFuture<int> asked = QtConcurrent::run([]() -> int {
        try {
            return int(UserConsentVerifier::CheckAvailabilityAsync().get());
        } catch (const winrt::hresult_error&) {
            // The enum's values start at 0, so -1 can carry the failure back without an exception
            // crossing threads.
            return -1;
        }
    });
    const int answer = co_await asked;
    if (answer < 0)
        throw PlatformError(QStringLiteral("Windows Hello cannot be asked"));
    co_return UserConsentVerifierAvailability(answer);
}

} // namespace

QCoro::Task<bool> WindowsHelloAuthentication::isDeviceSupported() {
    const auto answer = co_await availability();
    // A device that is busy or not yet set up for the user still counts as supported;
    // canCheckBiometrics() then says no.
    co_return answer != UserConsentVerifierAvailability::DeviceNotPresent&& answer !=
        UserConsentVerifierAvailability::DisabledByPolicy;
}

QCoro::Task<bool> WindowsHelloAuthentication::canCheckBiometrics() {
    const auto answer = co_await availability();
    co_return answer == UserConsentVerifierAvailability::Available;
}

QCoro::Task<QList<BiometricKind>> WindowsHelloAuthentication::enrolledBiometrics() {
    const auto answer = co_await availability();
    // The list is empty exactly when canCheckBiometrics() would answer false for the same state.
    if (answer == UserConsentVerifierAvailability::Available)
        co_return QList<BiometricKind>{BiometricKind::other};
    co_return QList<BiometricKind>{};
}

#else

// Without the Windows Runtime headers there is no way to ask Windows Hello: not available.
QCoro::Task<bool> WindowsHelloAuthentication::isDeviceSupported() {
    // Completes without suspending and never raises PlatformError.
    co_return false;
}

QCoro::Task<bool> WindowsHelloAuthentication::canCheckBiometrics() {
    co_return false;
}

QCoro::Task<QList<BiometricKind>> WindowsHelloAuthentication::enrolledBiometrics() {
    co_return QList<BiometricKind>{};
}

#endif

} // namespace quillbox

#endif
