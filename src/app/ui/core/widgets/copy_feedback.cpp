/*
 * Runs a clipboard copy and, if it succeeds, raises a flag that a single-shot timer lowers again;
 * changed() follows both changes, so a listener reads the new state.
 */
#include "ui/core/widgets/copy_feedback.h"

#include <QWidget>

namespace quillbox {

CopyFeedback::CopyFeedback(QWidget* control, int duration) : QObject(control), m_control(control) {
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(duration);
    connect(&m_timer, &QTimer::timeout, this, [this]() {
        m_copied = false;
        emit changed();
    });
}

bool CopyFeedback::copy(const QString& text, const QString& announcement, bool secret) {
    // A failed copy leaves any feedback still running from an earlier one untouched.
    if (!copyToClipboard(m_control, text, announcement, secret))
        return false;
    m_timer.stop();
    m_copied = true;
    m_timer.start();
    emit changed();
    return true;
}

} // namespace quillbox
