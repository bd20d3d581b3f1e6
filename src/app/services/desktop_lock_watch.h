#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>

namespace quillbox {

// Listens to the desktop for the moments an open vault should lock: the screen saver's lock
// (`org.freedesktop.ScreenSaver` `ActiveChanged(true)` on the session bus), the session's lock,
// the coming sleep and the coming shut-down (`org.freedesktop.login1`: the session's `Lock`,
// the manager's `PrepareForSleep(true)` and `PrepareForShutdown(true)`, on the system bus). A bus
// or service that is not there is simply not heard; nothing is ever sent to these services except
// the one question for the session's path.
class DesktopLockWatch : public QObject, protected QDBusContext {
    Q_OBJECT
public:
    // The program's buses.
    explicit DesktopLockWatch(QObject* parent = nullptr);
    // Given buses (tests use one private bus for both).
    DesktopLockWatch(QDBusConnection session, QDBusConnection system, QObject* parent = nullptr);

    // Which signals could be subscribed: false on a bus that is not connected.
    bool listeningOnSession() const { return m_onSession; }
    bool listeningOnSystem() const { return m_onSystem; }

signals:
    void screenLocked();
    void sleeping();
    void shuttingDown();

private slots:
    void screenSaverActiveChanged(bool active);
    void prepareForSleep(bool start);
    void prepareForShutdown(bool start);
    void sessionLock();

private:
    void listen(QDBusConnection session, QDBusConnection system);

    bool m_onSession = false;
    bool m_onSystem = false;
    // The object path of this program's login session, once login1 told it.
    QString m_sessionPath;
};

} // namespace quillbox
