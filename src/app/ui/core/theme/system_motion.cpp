/*
 * Mirrors the desktop portal's animation setting into the process-wide flag of AppMotion.
 * Construction subscribes to changes and sends one asynchronous read; the reply and later signals
 * both end in take(), which unwraps the value, inverts it and announces it.
 */
#include "ui/core/theme/system_motion.h"

#include "ui/core/theme/app_motion.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QLoggingCategory>

namespace quillbox {

namespace {
Q_LOGGING_CATEGORY(lc, "SystemMotion")

// The portal answers Read with a variant that may hold another variant.
QVariant unwrap(QVariant value) {
    // Peels off at most three layers; a value that is not wrapped passes through unchanged.
    for (int depth = 0; depth < 3 && value.metaType() == QMetaType::fromType<QDBusVariant>();
         ++depth)
        value = value.value<QDBusVariant>().variant();
    return value;
}
} // namespace

SystemMotion::SystemMotion(QObject* parent) : SystemMotion(QDBusConnection::sessionBus(), parent) {}

SystemMotion::SystemMotion(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)) {
    listen();
}

// The flag outlives this object, so it is cleared here; otherwise the last desktop choice would
// stay in force with nothing following it.
SystemMotion::~SystemMotion() {
    AppMotion::setSystemReducesMotion(false);
}

void SystemMotion::listen() {
    if (!m_bus.isConnected())
        return;
    // Only the portal's own signal counts (the sender must own the portal's name).
    m_bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"),
                  QStringLiteral("ssv"), this, SLOT(settingChanged(QDBusMessage)));
    // Sent after subscribing, so a change made while the read is under way is still heard.
    QDBusMessage read = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface,
                                                       QStringLiteral("Read"));
    read << animationsNamespace << animationsKey;
    // Being a child of this object, the watcher goes with it if no reply has come by then.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(read), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* call) {
                const QDBusPendingReply<QDBusVariant> reply = *call;
                if (reply.isValid())
                    take(reply.value().variant());
                else
                    qCDebug(lc).noquote() << "No desktop motion setting:" << reply.error().name();
                call->deleteLater();
            });
}

void SystemMotion::settingChanged(const QDBusMessage& message) {
    const QList<QVariant> args = message.arguments();
    if (args.size() == 3 && args.at(0).toString() == animationsNamespace &&
        args.at(1).toString() == animationsKey)
        take(args.at(2));
}

void SystemMotion::take(const QVariant& enableAnimations) {
    const QVariant value = unwrap(enableAnimations);
    // Anything but a real bool is ignored, leaving the flag and m_answered untouched.
    if (value.metaType() != QMetaType::fromType<bool>())
        return;
    // The senses are opposite: "enable animations" false stores true for reduced motion.
    AppMotion::setSystemReducesMotion(!value.toBool());
    m_answered = true;
    emit answerArrived();
}

} // namespace quillbox
