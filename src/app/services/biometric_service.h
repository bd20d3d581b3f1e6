#pragma once

#include <QCoroTask>
#include <QDBusConnection>
#include <QList>
#include <QString>
#include <memory>

namespace quillbox {

enum class BiometricKind { face, fingerprint, iris, other };

// The platform's local authentication. A failure of the platform raises PlatformError.
class LocalAuthentication {
public:
    virtual ~LocalAuthentication() = default;
    virtual QCoro::Task<bool> isDeviceSupported() = 0;
    virtual QCoro::Task<bool> canCheckBiometrics() = 0;
    virtual QCoro::Task<QList<BiometricKind>> enrolledBiometrics() = 0;
};

// Local authentication on Linux: the fingerprint daemon fprintd on the system bus. Without
// the daemon (or without a bus) the device is not supported; enrolled fingers of the current
// user make the kind "fingerprint".
class FprintdAuthentication : public LocalAuthentication {
public:
    explicit FprintdAuthentication(QDBusConnection bus = QDBusConnection::systemBus(),
                                   QString userName = {});

    QCoro::Task<bool> isDeviceSupported() override;
    QCoro::Task<bool> canCheckBiometrics() override;
    QCoro::Task<QList<BiometricKind>> enrolledBiometrics() override;

private:
    QDBusConnection m_bus;
    QString m_userName;
};

#ifdef Q_OS_WIN
// Local authentication on Windows: Windows Hello, asked through UserConsentVerifier when the
// program was built with the Windows Runtime headers (MSVC with the Windows 10 SDK). Windows
// Hello does not tell which kind of sign-in is set up, so an available one is "other". Built
// without those headers, the device is simply not supported.
class WindowsHelloAuthentication : public LocalAuthentication {
public:
    QCoro::Task<bool> isDeviceSupported() override;
    QCoro::Task<bool> canCheckBiometrics() override;
    QCoro::Task<QList<BiometricKind>> enrolledBiometrics() override;
};
#endif

struct BiometricCheck {
    bool available = false;
    QString typeName;
};

// Whether the device offers biometric sign-in, and of which kind.
class BiometricService {
public:
    BiometricService(); // the platform's local authentication
    explicit BiometricService(std::shared_ptr<LocalAuthentication> platform);

    // The three questions are asked at the same time; a platform failure in one of them
    // counts as "no" (or no kinds). Available when all three say yes; the type name is the
    // most preferred enrolled kind: "Face ID", "Fingerprint", "Iris", else "Biometrics".
    QCoro::Task<BiometricCheck> check();

private:
    std::shared_ptr<LocalAuthentication> m_platform;
};

} // namespace quillbox
