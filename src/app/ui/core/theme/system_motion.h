#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QVariant>

namespace quillbox {

// Follows the desktop's "reduce motion" choice and hands it to AppMotion: the desktop portal's
// settings (`org.freedesktop.portal.Settings`, key `enable-animations` of
// `org.gnome.desktop.interface`, which GNOME and the portals of other desktops answer), read
// once without waiting and followed through its change signal. A desktop without the portal
// leaves animations on.
class SystemMotion : public QObject {
    Q_OBJECT
public:
    static inline const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
    static inline const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
    static inline const QString settingsInterface =
        QStringLiteral("org.freedesktop.portal.Settings");
    static inline const QString animationsNamespace = QStringLiteral("org.gnome.desktop.interface");
    static inline const QString animationsKey = QStringLiteral("enable-animations");

    // The program's session bus.
    explicit SystemMotion(QObject* parent = nullptr);
    // A given bus (tests use a private one).
    explicit SystemMotion(QDBusConnection bus, QObject* parent = nullptr);
    ~SystemMotion() override;

    // Whether the desktop's answer has arrived (tests).
    bool answered() const { return m_answered; }

signals:
    void answerArrived();

private slots:
    void settingChanged(const QDBusMessage& message);

private:
    void listen();
    void take(const QVariant& enableAnimations);

    QDBusConnection m_bus;
    bool m_answered = false;
};

} // namespace quillbox
