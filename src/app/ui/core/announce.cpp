/*
 * Speaks texts by making a tiny label, which has the alert role, appear in the window.
 * `Announcer::of` finds the window's announcer through a property its constructor sets, so later
 * calls reuse the same one and its history. A text that a visible alert already carries is
 * recorded and signalled without a second alert.
 */
#include "ui/core/announce.h"

#include "ui/core/accessibility.h"

#include <QAccessible>
#include <QLabel>
#include <QTimer>
#include <QWidget>

namespace quillbox {

namespace {
constexpr const char* kAnnouncerProperty = "_quillbox_announcer";
constexpr int kHistory = 20;
constexpr int kShowMs = 3000;
constexpr const char* kGenerationProperty = "_quillbox_announcement";
// Whether an alert with `text` shows in `window` already (a message bar): it speaks by itself.
bool alertShowing(const QWidget* window, const QString& text) {
    for (const QWidget* w : window->findChildren<QWidget*>()) {
        // The announcer's own region is left out; otherwise a text repeated while the region still
        // shows would be held back.
        if (w->isVisible() && w->accessibleName() == text &&
            accessibility::givenRole(w) == QAccessible::AlertMessage &&
            w->objectName() != QLatin1String("announcementRegion"))
            return true;
    }
    return false;
}

} // namespace

Announcer::Announcer(QWidget* window) : QObject(window) {
    // An alert that shows (to screen readers; it paints nothing) while it has something to
    // say, so that each announcement is an alert appearing.
    auto* region = new QLabel(window);
    region->setObjectName(QStringLiteral("announcementRegion"));
    region->setAttribute(Qt::WA_TransparentForMouseEvents);
    region->setGeometry(0, 0, 1, 1);
    accessibility::setRole(region, QAccessible::AlertMessage);
    region->hide();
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
    if (m_region && !alertShowing(m_region->window(), text)) {
        // Hidden first so that the following `show` is a fresh appearance even when the last text
        // is still up.
        m_region->hide();
        m_region->setAccessibleName(text);
        m_region->raise();
        m_region->show();
        QAccessibleEvent alert(m_region, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
        // Each timer hides the region only if no newer text has come. With texts at 0 and 2000 ms,
        // the first timer finds generation 2 instead of its 1 at 3000 and leaves it; the second
        // hides it at 5000.
        const int generation = m_region->property(kGenerationProperty).toInt() + 1;
        m_region->setProperty(kGenerationProperty, generation);
        QTimer::singleShot(kShowMs, m_region.data(), [region = m_region, generation]() {
            if (region && region->property(kGenerationProperty).toInt() == generation)
                region->hide();
        });
    }
    emit announced(text);
}

void announce(const QWidget* context, const QString& text) {
    if (Announcer* announcer = Announcer::of(context))
        announcer->announce(text);
}

} // namespace quillbox
