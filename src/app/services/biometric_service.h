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
