#pragma once

// Start-up measurement: with QUILLBOX_FIRST_FRAME_PROBE set to the wall-clock time (nanoseconds
// since the epoch) at which the program was launched, the window prints "first frame after
// N ms" once its first frame is painted, and the program quits. Header-only, so that the bare
// Qt program the start-up is compared with shows its window the same way.
#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace quillbox {

class FirstFrameProbe : public QObject {
public:
    static void install(QWidget* window) {
        const QByteArray launched = qgetenv("QUILLBOX_FIRST_FRAME_PROBE");
        if (launched.isEmpty())
            return;
        window->installEventFilter(new FirstFrameProbe(launched.toLongLong(), window));
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_done) {
            m_done = true;
            // After this paint event has been handled and the frame flushed.
            QTimer::singleShot(0, this, [this] {
                const qint64 now = QDateTime::currentMSecsSinceEpoch() * 1000000;
                std::printf("first frame after %.1f ms\n", double(now - m_launched) / 1e6);
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    FirstFrameProbe(qint64 launched, QObject* parent) : QObject(parent), m_launched(launched) {}
    qint64 m_launched;
    bool m_done = false;
};

} // namespace quillbox
