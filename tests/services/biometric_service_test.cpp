/*
 * Checks how answers about fingerprint, face and iris readers become one yes or no and a display
 * name, first with a scripted platform and then with a fake fprintd on a private bus. A yes needs
 * a supported device, permission to check and at least one kind, while the name depends on the
 * kinds alone. Platform errors count as a no; other errors reach the caller, except at startup,
 * where they are logged. The secret store tests reset the storage service's shared state before
 * and after, so no test sees what another left.
 */
#include "models/errors.h"
#include "services/biometric_service.h"
#include "services/local_security_actions.h"
#include "services/secure_storage_service.h"
#include "support/fake_local_authentication.h"
#include "support/fake_secret_store.h"
#include "support/private_session_bus.h"
#include "support/run_task.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quillbox;
using namespace quillbox::test;

namespace {

using Fail = FakeLocalAuthentication::Fail;
using K = BiometricKind;

} // namespace

// Face wins over fingerprint and fingerprint over iris, wherever they stand in the list: iris
// before fingerprint still gives "Fingerprint". An unlisted kind, no kind or a failed kinds
// question gives the general "Biometrics". The name is filled in even when the answer is no, as
// for an unsupported device with a face reader.
TEST(BiometricServiceTest, AvailabilityAndTypeNameFollowThePreferenceOrder) {
    const struct {
        const char* what;
        bool supported;
        bool canCheck;
        QList<K> kinds;
        Fail failing; // applied to the kinds question
        bool available;
        const char* typeName;
    } cases[] = {
        {"fingerprint and face", true, true, {K::fingerprint, K::face}, Fail::no, true, "Face ID"},
        {"iris and fingerprint",
         true,
         true,
         {K::iris, K::fingerprint},
         Fail::no,
         true,
         "Fingerprint"},
        {"iris", true, true, {K::iris}, Fail::no, true, "Iris"},
        {"another kind", true, true, {K::other}, Fail::no, true, "Biometrics"},
        {"nothing enrolled", true, true, {}, Fail::no, false, "Biometrics"},
        {"not supported", false, true, {K::face}, Fail::no, false, "Face ID"},
        {"cannot check", true, false, {K::fingerprint}, Fail::no, false, "Fingerprint"},
        {"platform fails", true, true, {K::face}, Fail::platform, false, "Biometrics"},
    };
    for (const auto& c : cases) {
        auto platform = std::make_shared<FakeLocalAuthentication>();
        platform->supported = c.supported;
        platform->canCheck = c.canCheck;
        platform->kinds = c.kinds;
        platform->failKinds = c.failing;
        // The temporary service lives until the end of this statement, so it outlasts the task
        // that `runTask` completes here.
        const BiometricCheck result = runTask(BiometricService(platform).check()).get();
        EXPECT_EQ(result.available, c.available) << c.what;
        EXPECT_EQ(result.typeName, QString::fromLatin1(c.typeName)) << c.what;
    }
}

TEST(BiometricServiceTest, PlatformErrorsCountAsNoButOtherErrorsPassOn) {
    auto platform = std::make_shared<FakeLocalAuthentication>();
    platform->kinds = {K::fingerprint};
    platform->failSupported = Fail::platform;
    platform->failCanCheck = Fail::platform;
    // Two failed questions don't stop the third: the kinds are still asked for, which is where
    // "Fingerprint" comes from.
    const BiometricCheck result = runTask(BiometricService(platform).check()).get();
    EXPECT_FALSE(result.available);
    EXPECT_EQ(result.typeName, QStringLiteral("Fingerprint"));

    // The support question still fails as a platform error, so this also shows that the next
    // question is asked after a no.
    platform->failCanCheck = Fail::other;
    EXPECT_FALSE(runTask(BiometricService(platform).check()).ok());
}

TEST(BiometricServiceTest, StartupQueryLogsAFailureAndNeverRaises) {
    SecureStorageService::resetForTests();
    QTemporaryDir documents;
    auto platform = std::make_shared<FakeLocalAuthentication>();
    // An error of the sort that `check()` passes on, so the startup query itself has to catch it.
    platform->failKinds = Fail::other;
    BiometricService biometrics(platform);
    auto os = std::make_shared<FakeSecretStore>();
    SecureStorageService store(
        SecureStorageService::Options{os, documents.path(), documents.path()});

    // Static because a Qt message handler is a plain function pointer, and its lambda can't
    // capture a local. It is cleared since it keeps its contents if the test runs again in one
    // process.
    static QStringList warnings;
    warnings.clear();
    const auto previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
            if (type == QtWarningMsg && QByteArray(context.category) == "AuthProvider")
                warnings << message;
        });
    const auto end = runTask(queryBiometricsAtStartup(&biometrics, &store));
    // Put back before the expectations, so the capturing handler, which drops every other message,
    // is in place only during the query.
    qInstallMessageHandler(previous);
    EXPECT_TRUE(end.ok());
    EXPECT_EQ(warnings, QStringList{"Biometrics unavailable: broken"});
    EXPECT_GE(os->calls, 1); // the store was asked too
    SecureStorageService::resetForTests();
}

// Secrets go only when there were settings before and the server differs. A first set-up, `{false,
// false}`, has no old server to forget, so it clears nothing even though the server isn't the
// same.
TEST(BiometricServiceTest, ServerChangeClearsTheStoreOnlyForAnotherServer) {
    SecureStorageService::resetForTests();
    QTemporaryDir documents;
    auto os = std::make_shared<FakeSecretStore>();
    SecureStorageService store(
        SecureStorageService::Options{os, documents.path(), documents.path()});
    const struct {
        bool hadSettings;
        bool sameServer;
        bool cleared;
    } cases[] = {{false, false, false}, {true, true, false}, {true, false, true}};
    for (const auto& c : cases) {
        // Refilled for each case, as a clearing case removes the vault's entry. The "other" entry
        // shows that clearing takes the service's own key and doesn't empty the whole store.
        os->entries = {{SecureStorageService::kVaultInitialized, "true"}, {"other", "kept"}};
        runTask(forgetOldServerSecrets(&store, c.hadSettings, c.sameServer)).get();
        EXPECT_EQ(os->entries.contains(SecureStorageService::kVaultInitialized), !c.cleared);
        EXPECT_TRUE(os->entries.contains("other"));
    }
    SecureStorageService::resetForTests();
}

// --- fprintd over D-Bus --------------------------------------------------------------------

namespace {

// Just enough of fprintd's manager and device objects.
class FakeFprintManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.reactivated.Fprint.Manager")
public:
    // When false, the two slots say so differently, as an empty list and as a D-Bus error, so a
    // client using either one finds no reader.
    bool hasDevice = true;

public Q_SLOTS:
    // Slots are exported under their C++ names, so these names are the D-Bus method names and
    // can't be changed to suit local style.
    QList<QDBusObjectPath> GetDevices() {
        if (!hasDevice)
            return {};
        // Must match the path under which the test registers the device object, or the client's
        // next call finds nothing there.
        return {QDBusObjectPath(QStringLiteral("/net/reactivated/Fprint/Device/0"))};
    }
    QDBusObjectPath GetDefaultDevice() {
        if (!hasDevice) {
            // Once an error reply is sent, Qt discards the slot's return value; the return below
            // only satisfies the signature.
            sendErrorReply(QStringLiteral("net.reactivated.Fprint.Error.NoSuchDevice"),
                           QStringLiteral("No devices available"));
            return {};
        }
        return QDBusObjectPath(QStringLiteral("/net/reactivated/Fprint/Device/0"));
    }
};

class FakeFprintDevice : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.reactivated.Fprint.Device")
public:
    // Empty makes the daemon answer with the `NoEnrolledPrints` error, not with an empty list.
    QStringList fingers;
    // Takes precedence over `fingers`, so a refusal can be tested with a finger enrolled.
    QString failWith; // an error name to answer with

public Q_SLOTS:
    QStringList ListEnrolledFingers(const QString& user) {
        // Noted before any error is sent, so refused calls are recorded as well.
        lastUser = user;
        if (!failWith.isEmpty()) {
            sendErrorReply(failWith, QStringLiteral("refused"));
            return {};
        }
        if (fingers.isEmpty())
            sendErrorReply(QStringLiteral("net.reactivated.Fprint.Error.NoEnrolledPrints"),
                           QStringLiteral("No fingerprints enrolled"));
        return fingers;
    }

public:
    QString lastUser;
};

} // namespace

TEST(FprintdAuthenticationTest, AnswersFromTheDaemonOnTheBus) {
    PrivateSessionBus bus;
    if (!bus.start())
        GTEST_SKIP() << bus.problem().toStdString();
    const QString client = QStringLiteral("fprintd-client");
    // Built before any daemon exists and kept for the whole test. The same object must find the
    // daemon once it appears, so an early no must not be remembered.
    BiometricService biometrics(std::make_shared<FprintdAuthentication>(
        QDBusConnection::connectToBus(bus.address(), client), QStringLiteral("owner")));

    // No daemon on the bus: not available, and not a failure.
    BiometricCheck result = runTask(biometrics.check()).get();
    EXPECT_FALSE(result.available);
    EXPECT_EQ(result.typeName, QStringLiteral("Biometrics"));

    const QString serviceSide = QStringLiteral("fprintd-fake");
    QDBusConnection daemon = QDBusConnection::connectToBus(bus.address(), serviceSide);
    FakeFprintManager manager;
    FakeFprintDevice device;
    // Both objects are registered before the service name is claimed, so whoever sees the name on
    // the bus can already reach them.
    ASSERT_TRUE(daemon.registerObject("/net/reactivated/Fprint/Manager", &manager,
                                      QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(daemon.registerObject("/net/reactivated/Fprint/Device/0", &device,
                                      QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(daemon.registerService("net.reactivated.Fprint"));

    // The refused case keeps a finger enrolled, so the error alone accounts for the no. Every
    // error here, "no prints" and "permission denied" alike, must end as unavailable with the
    // general name and not as a failed task.
    const struct {
        const char* what;
        bool hasDevice;
        QStringList fingers;
        QString failWith;
        bool available;
        const char* typeName;
    } cases[] = {
        {"enrolled finger", true, {"right-index-finger"}, {}, true, "Fingerprint"},
        {"nothing enrolled", true, {}, {}, false, "Biometrics"},
        {"no reader", false, {}, {}, false, "Biometrics"},
        {"daemon refuses",
         true,
         {"left-thumb"},
         "net.reactivated.Fprint.Error.PermissionDenied",
         false,
         "Biometrics"},
    };
    for (const auto& c : cases) {
        manager.hasDevice = c.hasDevice;
        device.fingers = c.fingers;
        device.failWith = c.failWith;
        // The fake daemon's slots run in this same thread, so the check has to wait with the event
        // loop turning; a blocking call would keep the reply from ever being made.
        result = runTask(biometrics.check()).get();
        EXPECT_EQ(result.available, c.available) << c.what;
        EXPECT_EQ(result.typeName, QString::fromLatin1(c.typeName)) << c.what;
    }
    // The user name given to the constructor must reach the daemon unchanged.
    EXPECT_EQ(device.lastUser, QStringLiteral("owner"));
    // Qt keeps named connections for the whole process until they are dropped by name.
    QDBusConnection::disconnectFromBus(serviceSide);
    QDBusConnection::disconnectFromBus(client);
}

#include "biometric_service_test.moc"
