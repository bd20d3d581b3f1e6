#include "ui/core/widgets/copy_feedback.h"

#include "ui/core/announce.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QWidget>

namespace quillbox {

bool copyToClipboard(const QWidget* context, const QString& text, const QString& announcement) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    auto* data = new QMimeData();
    data->setText(text);
    clipboard->setMimeData(data, QClipboard::Clipboard);
    // The platform may refuse the data; read it back to know.
    if (clipboard->text(QClipboard::Clipboard) != text)
        return false;
    if (context)
        announce(context, announcement);
    return true;
}

CopyFeedback::CopyFeedback(QWidget* control, int duration) : QObject(control), m_control(control) {
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(duration);
    connect(&m_timer, &QTimer::timeout, this, [this]() {
        m_copied = false;
        emit changed();
    });
}

bool CopyFeedback::copy(const QString& text, const QString& announcement) {
    if (!copyToClipboard(m_control, text, announcement))
        return false;
    m_timer.stop();
    m_copied = true;
    m_timer.start();
    emit changed();
    return true;
}

} // namespace quillbox
