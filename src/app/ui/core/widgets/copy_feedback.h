#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include "ui/core/secret_clipboard.h"

class QWidget;

namespace quillbox {

// The "copied" state every copy control shares: after a successful copy, copied is true for
// 1.5 s (a second copy starts the 1.5 s again). Owned by its control; the timer goes with it.
class CopyFeedback : public QObject {
    Q_OBJECT
public:
    static constexpr int durationMs = 1500;

    // `control` is the context of the copy (its window hears the announcement).
    explicit CopyFeedback(QWidget* control, int durationMs = CopyFeedback::durationMs);

    bool copied() const { return m_copied; }
    // Copies (a secret one is forgotten later, see SecretClipboard) and starts the feedback;
    // answers whether the copy succeeded.
    bool copy(const QString& text, const QString& announcement, bool secret = false);

signals:
    void changed();

private:
    QWidget* m_control;
    QTimer m_timer;
    bool m_copied = false;
};

} // namespace quillbox
