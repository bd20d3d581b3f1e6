#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

class QLabel;

namespace quillbox {

// The floating message bar of a window: one message at a time at the bottom, gone after a
// few seconds. It lies over everything in its parent and lets the pointer through.
class MessageHost : public QWidget {
    Q_OBJECT
public:
    static constexpr int showMs = 4000;
    // The entry menu's messages: short, in a narrower bar.
    static constexpr int briefShowMs = 2000;
    static constexpr int briefWidth = 420;

    explicit MessageHost(QWidget* parent);

    static constexpr int defaultWidth = 568;

    // Hides the message now showing, if any, and shows `text` in a new bar at most `maxWidth`
    // wide, for `durationMs`.
    void showMessage(const QString& text, int maxWidth = defaultWidth, int durationMs = showMs);
    // The same with a text button at the end of the bar (such as "Undo"): pressing it runs
    // `action` and hides the bar. Such a bar stays `actionShowMs`, and only the bar takes the
    // pointer.
    static constexpr int actionShowMs = 8000;
    void showMessage(const QString& text, int maxWidth, const QString& actionLabel,
                     std::function<void()> action);
    int currentMaxWidth() const { return m_maxWidth; }
    // How long the message now showing stays (0 when none shows).
    int currentDurationMs() const { return m_bar ? m_timer.interval() : 0; }
    void hideMessage();
    // The text now showing; empty when none.
    QString currentText() const;

    // The host nearest above `context` (a direct child of one of its ancestors), or null.
    static MessageHost* of(const QWidget* context);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    QPointer<QWidget> m_bar;
    QTimer m_timer;
    int m_maxWidth = defaultWidth;
};

// Shows `text` in the message bar of the context's window; nothing where there is no host.
void showMessage(const QWidget* context, const QString& text);
// The same in a bar at most 400 wide, except in a compact window (full width there).
void showNarrowMessage(const QWidget* context, const QString& text);
// An entry action's message: two seconds in a bar at most 420 wide, except in a compact
// window (full width there).
void showBriefMessage(const QWidget* context, const QString& text);
// "Moved to trash" with Undo, which puts the entry back through the context's open vault.
void showMovedToTrash(const QWidget* context, const QString& name, const QString& id);

} // namespace quillbox
