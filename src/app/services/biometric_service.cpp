/*
 * Finds out whether biometrics can be used and under which name to offer them. Outside Windows the
 * default platform asks the fprintd daemon over D-Bus: an absent daemon counts as a plain no,
 * while unexpected D-Bus errors are thrown as PlatformError. runCheck() puts three questions to
 * the platform side by side, replaces a PlatformError with a negative answer, and combines the
 * results into one BiometricCheck.
 */
#include "services/biometric_service.h"

#include "models/errors.h"

#include <QCoroFuture>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QPromise>
#include <memory>

namespace quillbox {

namespace {

const QString kFprintd = QStringLiteral("net.reactivated.Fprint");
const QString kManagerPath = QStringLiteral("/net/reactivated/Fprint/Manager");
const QString kManager = QStringLiteral("net.reactivated.Fprint.Manager");
const QString kDevice = QStringLiteral("net.reactivated.Fprint.Device");
const QString kNoSuchDevice = QStringLiteral("net.reactivated.Fprint.Error.NoSuchDevice");
const QString kNoEnrolledPrints = QStringLiteral("net.reactivated.Fprint.Error.NoEnrolledPrints");
// Applies to each call on its own, so enrolledBiometrics(), which makes two in turn, can take
// about 10 seconds.
constexpr int kCallTimeoutMs = 5000;

// A failed call comes back as a message of type ErrorMessage and not as an exception, so callers
// must look at the reply's type. The parameters are taken by value because they have to live in
// the coroutine across the await.
QCoro::Task<QDBusMessage> call(QDBusConnection bus, QDBusMessage message) {
    // Gives the same kind of reply as a failed call, which daemonAbsent() then reads as no daemon.
    if (!bus.isConnected())
        co_return message.createErrorReply(QDBusError::Disconnected,
                                           QStringLiteral("No bus to reach the daemon"));
    QDBusPendingCall pending = bus.asyncCall(message, kCallTimeoutMs);
    // The promise turns the watcher's signal into a future that can be awaited. The handler shares
    // its ownership, so finish() still has a promise to act on if this coroutine is destroyed
    // while it waits.
    auto done = std::make_shared<QPromise<void>>();
    auto future = done->future();
    done->start();
    auto* watcher = new QDBusPendingCallWatcher(pending);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [done](QDBusPendingCallWatcher* self) {
                         done->finish();
                         // The watcher is still emitting its signal here, so it must not be
                         // deleted on the spot.
                         self->deleteLater();
                     });
    // The watcher reports through the event loop, so the calling thread has to run one.
    co_await future;
    co_return pending.reply();
}

// The daemon is not installed or not running and cannot be started: not a failure, just no
// fingerprint reader.
bool daemonAbsent(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ErrorMessage)
        return false;
    // NameHasNoOwner is compared by its name because QDBusError has no type for it. A timeout is
    // not in this group and ends in platformFailed().
    const QDBusError::ErrorType type = QDBusError(reply).type();
    return type == QDBusError::ServiceUnknown || type == QDBusError::Disconnected ||
           reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner");
}

[[noreturn]] void platformFailed(const QDBusMessage& reply) {
    throw PlatformError(QStringLiteral("The fingerprint daemon failed: %1 (%2)")
                            .arg(reply.errorName(), reply.errorMessage()));
}

QDBusMessage managerCall(const QString& method) {
    return QDBusMessage::createMethodCall(kFprintd, kManagerPath, kManager, method);
}

// The reader paths, none when the daemon is absent.
QCoro::Task<std::optional<QList<QDBusObjectPath>>> devices(QDBusConnection bus) {
    const QDBusMessage reply = co_await call(bus, managerCall(QStringLiteral("GetDevices")));
    if (daemonAbsent(reply))
        co_return std::nullopt;
    // constFirst() needs a non-empty list, so a reply without arguments is treated as a failure as
    // well.
    if (reply.type() == QDBusMessage::ErrorMessage || reply.arguments().isEmpty())
        platformFailed(reply);
    co_return qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().constFirst());
}

} // namespace

FprintdAuthentication::FprintdAuthentication(QDBusConnection bus, QString userName)
    : m_bus(std::move(bus)), m_userName(std::move(userName)) {}

// True as soon as the daemon answers, even with an empty list of readers; canCheckBiometrics() is
// the one that asks for at least one.
QCoro::Task<bool> FprintdAuthentication::isDeviceSupported() {
    const auto found = co_await devices(m_bus);
    co_return found.has_value();
}

QCoro::Task<bool> FprintdAuthentication::canCheckBiometrics() {
    const auto found = co_await devices(m_bus);
    co_return found && !found->isEmpty();
}

QCoro::Task<QList<BiometricKind>> FprintdAuthentication::enrolledBiometrics() {
    // Copies: the object may go away while the calls are on the bus.
    const QDBusConnection bus = m_bus;
    const QString user = m_userName; // empty: the calling user
    const QDBusMessage device = co_await call(bus, managerCall(QStringLiteral("GetDefaultDevice")));
    // Tested before the general error check, because a missing reader is reported as an error
    // reply too.
    if (daemonAbsent(device) || device.errorName() == kNoSuchDevice)
        co_return QList<BiometricKind>{};
    if (device.type() == QDBusMessage::ErrorMessage || device.arguments().isEmpty())
        platformFailed(device);
    const QString path = qdbus_cast<QDBusObjectPath>(device.arguments().constFirst()).path();
    QDBusMessage list = QDBusMessage::createMethodCall(kFprintd, path, kDevice,
                                                       QStringLiteral("ListEnrolledFingers"));
    list << user;
    const QDBusMessage fingers = co_await call(bus, list);
    // The daemon can go away between the two calls, so its absence is checked again.
    if (fingers.errorName() == kNoEnrolledPrints || daemonAbsent(fingers))
        co_return QList<BiometricKind>{};
    if (fingers.type() == QDBusMessage::ErrorMessage || fingers.arguments().isEmpty())
        platformFailed(fingers);
    // An empty list means the same as the error for no enrolled prints.
    if (fingers.arguments().constFirst().toStringList().isEmpty())
        co_return QList<BiometricKind>{};
    co_return QList<BiometricKind>{BiometricKind::fingerprint};
}

#ifdef Q_OS_WIN
BiometricService::BiometricService()
    : BiometricService(std::make_shared<WindowsHelloAuthentication>()) {}
#else
BiometricService::BiometricService()
    : BiometricService(std::make_shared<FprintdAuthentication>()) {}
#endif

BiometricService::BiometricService(std::shared_ptr<LocalAuthentication> platform)
    : m_platform(std::move(platform)) {}

namespace {

// The answer; a platform failure becomes `fallback`, other failures are kept for the caller
// (raised once all three questions have ended, so none is left running).
template <typename T> struct Answer {
    T value;
    std::exception_ptr error;
    T get() const {
        if (error)
            std::rethrow_exception(error);
        return value;
    }
};

template <typename T> QCoro::Task<Answer<T>> orElse(QCoro::Task<T> question, T fallback) {
    Answer<T> answer{fallback, {}};
    try {
        answer.value = co_await std::move(question);
    } catch (const PlatformError&) {
        answer.value = fallback;
    } catch (...) {
        answer.error = std::current_exception();
    }
    co_return answer;
}

// Holds its own share of the platform, so the questions can end even if the service is destroyed
// first.
QCoro::Task<BiometricCheck> runCheck(std::shared_ptr<LocalAuthentication> platform) {
    // QCoro tasks start running when they are called, so all three questions are under way before
    // the first await. The awaits below only collect the answers, and the wait is that of the
    // slowest question, not the sum.
    auto supported = orElse(platform->isDeviceSupported(), false);
    auto canCheck = orElse(platform->canCheckBiometrics(), false);
    auto enrolled = orElse(platform->enrolledBiometrics(), QList<BiometricKind>{});
    const Answer<bool> supportedAnswer = co_await std::move(supported);
    const Answer<bool> canCheckAnswer = co_await std::move(canCheck);
    const Answer<QList<BiometricKind>> enrolledAnswer = co_await std::move(enrolled);
    // get() raises a kept failure, so if several questions failed, the first in this order is the
    // one the caller sees.
    const bool isSupported = supportedAnswer.get();
    const bool checks = canCheckAnswer.get();
    const QList<BiometricKind> kinds = enrolledAnswer.get();

    BiometricCheck result;
    // With a daemon and a reader but no enrolled finger the answers are true, true and an empty
    // list: not available, and the name falls to "Biometrics".
    result.available = isSupported && checks && !kinds.isEmpty();
    // The name does not depend on availability. Face goes before fingerprint and fingerprint
    // before iris, so a list of iris and fingerprint gives "Fingerprint".
    if (kinds.contains(BiometricKind::face))
        result.typeName = QStringLiteral("Face ID");
    else if (kinds.contains(BiometricKind::fingerprint))
        result.typeName = QStringLiteral("Fingerprint");
    else if (kinds.contains(BiometricKind::iris))
        result.typeName = QStringLiteral("Iris");
    else
        result.typeName = QStringLiteral("Biometrics");
    co_return result;
}

} // namespace

QCoro::Task<BiometricCheck> BiometricService::check() {
    return runCheck(m_platform);
}

} // namespace quillbox
