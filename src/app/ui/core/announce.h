#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QLabel;
class QWidget;

namespace quillbox {

// Speaks short texts to the screen reader of one window: an accessible alert on a live-region
// label of the window. `announced` lets tests and other observers hear the same texts.
class Announcer : public QObject {
    Q_OBJECT
public:
    // The announcer of the context's window, created on first use; null without a context.
    static Announcer* of(const QWidget* context);

    void announce(const QString& text);
    const QStringList& history() const { return m_history; }

signals:
    void announced(const QString& text);

private:
    explicit Announcer(QWidget* window);
    QPointer<QLabel> m_region;
    QStringList m_history;
};

// Sends `text` to the screen reader of the context's window, when there is one.
void announce(const QWidget* context, const QString& text);

} // namespace quillbox
