/*
 * Runs dbus-daemon and, on request, gnome-keyring-daemon as child processes whose files live in
 * one temporary folder. start() must succeed first, because it reads the bus address that
 * startSecretService() passes to the keyring and uses for its own probe. Both give up after
 * bounded waits and leave the reason in m_problem.
 */
#include "support/private_session_bus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTest>

namespace quillbox::test {

namespace {

// Asks the process to end, then kills it if it is still there after 3 seconds. A null pointer or a
// finished process is accepted, so this works whichever daemons were started.
void stop(std::unique_ptr<QProcess>& process) {
    if (process && process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(3000)) {
            process->kill();
            process->waitForFinished(3000);
        }
    }
    process.reset();
}

} // namespace

PrivateSessionBus::PrivateSessionBus() = default;

PrivateSessionBus::~PrivateSessionBus() {
    // The keyring is a client of the bus, so it goes first, while its bus still exists.
    stop(m_keyring);
    stop(m_bus);
}

bool PrivateSessionBus::start() {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty() || !m_dir.isValid()) {
        m_problem = QStringLiteral("dbus-daemon is not installed");
        return false;
    }
    m_bus = std::make_unique<QProcess>();
    m_bus->setProgram(daemon);
    // --nofork keeps the daemon as the child that m_bus can stop. --print-address=1 writes the
    // address to standard output, where the loop below reads it.
    m_bus->setArguments(
        {QStringLiteral("--session"), QStringLiteral("--nofork"),
         QStringLiteral("--print-address=1"),
         QStringLiteral("--address=unix:path=") + m_dir.path() + QStringLiteral("/bus")});
    m_bus->setStandardInputFile(QProcess::nullDevice());
    m_bus->start();
    if (!m_bus->waitForStarted(5000)) {
        m_problem = QStringLiteral("dbus-daemon did not start");
        return false;
    }
    QElapsedTimer waited;
    waited.start();
    QByteArray out;
    // Output can come in pieces, so reading goes on until the newline that ends the address, or
    // for about 5 seconds.
    while (!out.contains('\n') && waited.elapsed() < 5000) {
        m_bus->waitForReadyRead(100);
        out += m_bus->readAllStandardOutput();
    }
    m_address = QString::fromUtf8(out).trimmed();
    if (m_address.isEmpty()) {
        m_problem = QStringLiteral("dbus-daemon printed no address");
        return false;
    }
    return true;
}

bool PrivateSessionBus::startSecretService(const QByteArray& password) {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
    if (daemon.isEmpty()) {
        m_problem = QStringLiteral("gnome-keyring-daemon is not installed");
        return false;
    }
    const QString root = m_dir.path();
    for (const char* sub : {"run", "data", "home"})
        QDir(root).mkpath(QString::fromLatin1(sub));
    // A runtime folder must be accessible to its owner alone (mode 0700) under the XDG rules.
    QFile::setPermissions(root + QStringLiteral("/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The rest of the environment is inherited; these entries lead the daemon to the private bus
    // and keep its files out of the user's own home and keyrings.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/run"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
    env.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
    // Without DISPLAY the daemon is given no X display on which to open a prompt.
    env.remove(QStringLiteral("DISPLAY"));
    m_keyring = std::make_unique<QProcess>();
    m_keyring->setProcessEnvironment(env);
    m_keyring->setProgram(daemon);
    m_keyring->setArguments({QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                             QStringLiteral("--components=secrets")});
    m_keyring->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_keyring->start();
    if (!m_keyring->waitForStarted(5000)) {
        m_problem = QStringLiteral("gnome-keyring-daemon did not start");
        return false;
    }
    m_keyring->write(password);
    // --unlock reads the password up to the end of input, so the channel has to be closed. The
    // bytes are sent as given: a newline in `password` would count as part of it.
    m_keyring->closeWriteChannel();

    // Ready when the Secret Service owns its name on the bus.
    auto probe = QDBusConnection::connectToBus(m_address, QStringLiteral("secret-service-probe"));
    // interface() is null when the connection failed, hence the check before the name is asked
    // for. qWaitFor keeps processing events between the tries.
    const bool ready = QTest::qWaitFor(
        [&] {
            return probe.interface() &&
                   probe.interface()
                       ->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"))
                       .value();
        },
        5000);
    // Qt keeps connections by name: without this, a later call would get this connection back
    // instead of one to its own address.
    QDBusConnection::disconnectFromBus(QStringLiteral("secret-service-probe"));
    if (!ready)
        m_problem = QStringLiteral("the Secret Service did not appear on the bus");
    return ready;
}

} // namespace quillbox::test
