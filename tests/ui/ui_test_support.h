#pragma once

#include "ui/core/announce.h"
#include "ui/core/theme/app_colors.h"
#include "ui/core/theme/theme_scope.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace quillbox::test {

// A top-level window in the light or the dark theme, sized and shown offscreen.
inline std::unique_ptr<QWidget> themedWindow(Brightness brightness, QSize size = QSize(400, 800)) {
    auto window = std::make_unique<QWidget>();
    ThemeScope::install(window.get(), AppColors::forBrightness(brightness));
    window->resize(size);
    return window;
}

inline QString brightnessName(Brightness b) {
    return b == Brightness::dark ? QStringLiteral("dark") : QStringLiteral("light");
}

// Lets layouts and queued work settle.
inline void settle(int rounds = 3) {
    for (int i = 0; i < rounds; ++i) {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Saves what `widget` shows as screenshots/<name>.png under the build's test output folder.
inline QString savePng(QWidget* widget, const QString& name) {
    const QString dir = QStringLiteral(QUILLBOX_TEST_OUTPUT_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    settle();
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    EXPECT_TRUE(widget->grab().save(path)) << path.toStdString();
    return path;
}

// Records what a window announces to screen readers.
class AnnouncementLog {
public:
    explicit AnnouncementLog(const QWidget* context)
        : m_spy(Announcer::of(context), &Announcer::announced) {}
    QStringList texts() const {
        QStringList list;
        for (const auto& args : m_spy)
            list << args.at(0).toString();
        return list;
    }
    bool contains(const QString& text) const { return texts().contains(text); }

private:
    QSignalSpy m_spy;
};

// How many pixels of `image` within `area` are close to `color` (text and icons drawn in it).
inline int pixelsNear(const QImage& image, const QColor& color, const QRect& area,
                      int tolerance = 40) {
    int count = 0;
    const QRect box = area.intersected(image.rect());
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor p = image.pixelColor(x, y);
            if (qAbs(p.red() - color.red()) + qAbs(p.green() - color.green()) +
                    qAbs(p.blue() - color.blue()) <=
                tolerance)
                ++count;
        }
    return count;
}

// A left click at `pos` (the widget's centre by default).
inline void click(QWidget* widget, QPoint pos = QPoint()) {
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier,
                      pos.isNull() ? widget->rect().center() : pos);
}

} // namespace quillbox::test
