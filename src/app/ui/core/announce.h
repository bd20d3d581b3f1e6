#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QLabel;
class QWidget;

namespace quillbox {

// Speaks short texts to the screen reader of one window: each announcement is an alert of
// its own appearing (an accessible live-region label that paints nothing), so a text said
// again is read again. `announced` lets tests and other observers hear the same texts.
class Announcer : public QObject {
    Q_OBJECT
public:
    // The announcer of the context's window, created on first use; null without a context.
    static Announcer* of(const QWidget* context);

    void announce(const QString& text);
    // An alert the window shows by itself (a message bar) is read as it appears: noted and
    // heard by observers, not spoken a second time.
    void noteShownAlert(const QString& text);
    const QStringList& history() const { return m_history; }

signals:
    void announced(const QString& text);

private:
    explicit Announcer(QWidget* window);
    void note(const QString& text);
    QPointer<QWidget> m_window;
    QPointer<QLabel> m_region;
    QStringList m_history;
};

// Sends `text` to the screen reader of the context's window, when there is one.
void announce(const QWidget* context, const QString& text);

} // namespace quillbox
