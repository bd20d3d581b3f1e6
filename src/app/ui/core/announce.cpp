/*
 * Gives one window's screen reader short texts to read and keeps the latest of them. The announcer
 * is stored on its window as a property, so calls from different widgets of that window share it.
 * Speaking a text puts a fresh, tiny label on the window, raises an alert event for it, then
 * records the text and emits the signal. An alert that is already visible elsewhere joins at the
 * recording step.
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
} // namespace

Announcer::Announcer(QWidget* window) : QObject(window), m_window(window) {
    // `of` reads this property back as a plain QObject, hence the cast here and the qobject_cast
    // there.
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
    if (m_window) {
        // The last alert goes, and a new one appears: screen readers read an alert that
        // appears, and one that only shows again with the same words may be taken for the
        // one they read already.
        if (m_region) {
            m_region->hide();
            m_region->deleteLater();
        }
        auto* region = new QLabel(m_window);
        region->setObjectName(QStringLiteral("announcementRegion"));
        region->setAttribute(Qt::WA_TransparentForMouseEvents);
        region->setGeometry(0, 0, 1, 1);
        accessibility::setRole(region, QAccessible::AlertMessage);
        region->setAccessibleName(text);
        region->raise();
        region->show();
        m_region = region;
        QAccessibleEvent alert(region, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
        // The label is the timer's context, so a label replaced and deleted early takes its
        // pending callback with it. The comparison keeps a newer label's pointer from being
        // cleared.
        QTimer::singleShot(kShowMs, region, [this, region]() {
            region->hide();
            region->deleteLater();
            if (m_region == region)
                m_region = nullptr;
        });
    }
    note(text);
}

void Announcer::noteShownAlert(const QString& text) {
    if (!text.isEmpty())
        note(text);
}

void Announcer::note(const QString& text) {
    m_history.append(text);
    // The oldest goes first: the 21st text pushes out the 1st.
    while (m_history.size() > kHistory)
        m_history.removeFirst();
    emit announced(text);
}

void announce(const QWidget* context, const QString& text) {
    if (Announcer* announcer = Announcer::of(context))
        announcer->announce(text);
}

} // namespace quillbox
