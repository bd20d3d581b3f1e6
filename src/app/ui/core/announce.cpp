#include "ui/core/announce.h"

#include <QAccessible>
#include <QLabel>
#include <QWidget>

namespace quillbox {

namespace {
constexpr const char* kAnnouncerProperty = "_quillbox_announcer";
constexpr int kHistory = 20;
} // namespace

Announcer::Announcer(QWidget* window) : QObject(window) {
    auto* region = new QLabel(window);
    region->setObjectName(QStringLiteral("announcementLabel"));
    region->setAttribute(Qt::WA_TransparentForMouseEvents);
    region->setGeometry(0, 0, 1, 1);
    region->setAccessibleDescription(QStringLiteral("live"));
    region->show();
    m_region = region;
    window->setProperty(kAnnouncerProperty, QVariant::fromValue(static_cast<QObject*>(this)));
}

Announcer* Announcer::of(const QWidget* context) {
    if (!context)
        return nullptr;
    QWidget* window = context->window();
    if (auto* existing =
            qobject_cast<Announcer*>(window->property(kAnnouncerProperty).value<QObject*>()))
        return existing;
    return new Announcer(window);
}

void Announcer::announce(const QString& text) {
    if (text.isEmpty())
        return;
    m_history.append(text);
    while (m_history.size() > kHistory)
        m_history.removeFirst();
    if (m_region) {
        m_region->setAccessibleName(text);
        QAccessibleEvent nameChanged(m_region, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&nameChanged);
        QAccessibleEvent alert(m_region, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }
    emit announced(text);
}

void announce(const QWidget* context, const QString& text) {
    if (Announcer* announcer = Announcer::of(context))
        announcer->announce(text);
}

} // namespace quillbox
