#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace quillbox::test {

// A D-Bus session bus of the test's own (`dbus-daemon --session`), stopped with the object.
class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    // Starts the daemon; false (with `problem()`) when it cannot run here.
    bool start();
    QString address() const { return m_address; }
    QString problem() const { return m_problem; }
    // A folder that lives as long as the bus, for the daemons' own files.
    QString folder() const { return m_dir.path(); }

    // Starts gnome-keyring's Secret Service on this bus with a login keyring unlocked by
    // `password` (given on standard input), and waits until it answers on the bus.
    bool startSecretService(const QByteArray& password);

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_bus;
    std::unique_ptr<QProcess> m_keyring;
    QString m_address;
    QString m_problem;
};

} // namespace quillbox::test
