/*
 * Turns D-Bus signals from the desktop into Qt signals for screen lock, sleep and shutdown. Both
 * constructors pass through one subscription step, which connects the private slots to the session
 * and system buses and asks login1 which session this process belongs to. That answer arrives
 * later through the event loop and from then on filters the session Lock signals. The slots for
 * the other signals pass on a true argument and drop a false one.
 */
#include "services/desktop_lock_watch.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>

namespace quillbox {

namespace {
Q_LOGGING_CATEGORY(lc, "DesktopLockWatch")

const QString kScreenSaver = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kLogin1 = QStringLiteral("org.freedesktop.login1");
const QString kLogin1Path = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSession = QStringLiteral("org.freedesktop.login1.Session");
} // namespace

DesktopLockWatch::DesktopLockWatch(QObject* parent) : QObject(parent) {
    listen(QDBusConnection::sessionBus(), QDBusConnection::systemBus());
}

DesktopLockWatch::DesktopLockWatch(QDBusConnection session, QDBusConnection system, QObject* parent)
    : QObject(parent) {
    listen(std::move(session), std::move(system));
}

void DesktopLockWatch::listen(QDBusConnection session, QDBusConnection system) {
    if (session.isConnected()) {
        // Desktops send it on either path.
        bool ok = session.connect(kScreenSaver, QStringLiteral("/org/freedesktop/ScreenSaver"),
                                  kScreenSaver, QStringLiteral("ActiveChanged"), this,
                                  SLOT(screenSaverActiveChanged(bool)));
        // `ok` stands last in the expression, so the second subscription is tried even when the
        // first worked; the other way round, the short circuit would skip it. One success is
        // enough for the flag.
        ok = session.connect(kScreenSaver, QStringLiteral("/ScreenSaver"), kScreenSaver,
                             QStringLiteral("ActiveChanged"), this,
                             SLOT(screenSaverActiveChanged(bool))) ||
             ok;
        m_onSession = ok;
    }
    if (system.isConnected()) {
        bool ok = system.connect(kLogin1, kLogin1Path, kManager, QStringLiteral("PrepareForSleep"),
                                 this, SLOT(prepareForSleep(bool)));
        ok = system.connect(kLogin1, kLogin1Path, kManager, QStringLiteral("PrepareForShutdown"),
                            this, SLOT(prepareForShutdown(bool))) ||
             ok;
        // Lock is sent on a session's object; only this program's session counts once known.
        ok = system.connect(kLogin1, QString(), kSession, QStringLiteral("Lock"), this,
                            SLOT(sessionLock())) ||
             ok;
        m_onSystem = ok;
        QDBusMessage ask = QDBusMessage::createMethodCall(kLogin1, kLogin1Path, kManager,
                                                          QStringLiteral("GetSessionByPID"));
        ask << quint32(QCoreApplication::applicationPid());
        // The call is asynchronous, so construction does not wait for the answer. As a child of
        // this object, the watcher goes with it if the object is destroyed before the reply.
        auto* watcher = new QDBusPendingCallWatcher(system.asyncCall(ask), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this](QDBusPendingCallWatcher* call) {
                    QDBusPendingReply<QDBusObjectPath> reply = *call;
                    // On an error m_sessionPath stays empty, so sessionLock goes on accepting Lock
                    // from each session.
                    if (reply.isValid())
                        m_sessionPath = reply.value().path();
                    else
                        qCDebug(lc).noquote() << "No login session:" << reply.error().name();
                    call->deleteLater();
                });
    }
}

void DesktopLockWatch::screenSaverActiveChanged(bool active) {
    if (active)
        emit screenLocked();
}

void DesktopLockWatch::prepareForSleep(bool start) {
    if (start)
        emit sleeping();
}

void DesktopLockWatch::prepareForShutdown(bool start) {
    if (start)
        emit shuttingDown();
}

// message() is only meaningful inside a call from D-Bus, so calledFromDBus() is tested first. The
// path tells sessions apart, because the Lock subscription names no object path and hears them
// all.
void DesktopLockWatch::sessionLock() {
    // Another user's session locking is not ours; before the path is known every Lock counts
    // (locking too often is the safe side).
    if (calledFromDBus() && !m_sessionPath.isEmpty() && message().path() != m_sessionPath)
        return;
    emit screenLocked();
}

} // namespace quillbox
