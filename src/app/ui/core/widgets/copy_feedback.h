#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QWidget;

namespace quillbox {

// Puts `text` on the clipboard as plain text; when that worked, announces `announcement` to
// the screen reader of the context's window and answers true. A failed write answers false
// and announces nothing.
bool copyToClipboard(const QWidget* context, const QString& text, const QString& announcement);

// The "copied" state every copy control shares: after a successful copy, copied is true for
// 1.5 s (a second copy starts the 1.5 s again). Owned by its control; the timer goes with it.
class CopyFeedback : public QObject {
    Q_OBJECT
public:
    static constexpr int durationMs = 1500;

    // `control` is the context of the copy (its window hears the announcement).
    explicit CopyFeedback(QWidget* control, int durationMs = CopyFeedback::durationMs);

    bool copied() const { return m_copied; }
    // Copies and starts the feedback; answers whether the copy succeeded.
    bool copy(const QString& text, const QString& announcement);

signals:
    void changed();

private:
    QWidget* m_control;
    QTimer m_timer;
    bool m_copied = false;
};

} // namespace quillbox
