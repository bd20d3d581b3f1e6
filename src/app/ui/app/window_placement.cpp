/*
 * Restores the main window's frame from the settings file and writes it back as the window is
 * moved, resized or maximised. load() reads on a pool thread, and apply() picks a frame that fits
 * the screens and starts watching the window. Window events then restart a timer whose end calls
 * save(), which takes the frame on the calling thread and hands the write to the pool. File-wide
 * counters and a mutex keep a late older write from replacing a newer one.
 */
#include "ui/app/window_placement.h"

#include "services/ui_settings_file.h"

#include <QCoroFuture>
#include <QEvent>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMutex>
#include <QScreen>
#include <QStandardPaths>
#include <QWidget>
#include <QtConcurrent>
#include <atomic>

namespace quillbox {

namespace {
Q_LOGGING_CATEGORY(lc, "WindowPlacement")

const char* const kWindow = "window";
constexpr int kPreferredWidth = 1280;
constexpr int kPreferredHeight = 720;
// Room left around a window of the default size: the desktop's frame and title bar.
constexpr int kSideMargin = 24;
constexpr int kTopBottomMargin = 40;
// Smaller than this a saved frame is not worth restoring.
constexpr int kMinimumSide = 200;

// All four numbers must be present and usable, or the whole placement is dropped.
std::optional<SavedPlacement> placementOf(const Json& object) {
    const auto it = object.find(kWindow);
    if (it == object.end() || !it->is_object())
        return std::nullopt;
    const auto number = [&](const char* key) -> std::optional<int> {
        const auto v = it->find(key);
        if (v == it->end() || !v->is_number_integer())
            return std::nullopt;
        const auto n = v->get<long long>();
        // The bounds keep the cast to int and the sums QRect makes for its far edges from
        // overflowing.
        if (n < -100000 || n > 100000)
            return std::nullopt;
        return int(n);
    };
    const auto x = number("x"), y = number("y"), w = number("width"), h = number("height");
    if (!x || !y || !w || !h || *w < kMinimumSide || *h < kMinimumSide)
        return std::nullopt;
    SavedPlacement placement{QRect(*x, *y, *w, *h), false};
    // A missing or non-boolean flag leaves the window unmaximised without rejecting its frame.
    if (const auto m = it->find("maximized"); m != it->end() && m->is_boolean())
        placement.maximized = m->get<bool>();
    return placement;
}

// Shared by every WindowPlacement in the process: the last number given out, the highest number
// that reached its write, and the lock held during a write.
std::atomic<quint64> g_sequence{0};
std::atomic<quint64> g_lastWritten{0};
QMutex g_order;
} // namespace

// A free area of 1024 × 768 gives 976 × 688: 48 off the width and 80 off the height, both under
// the preferred size.
QSize defaultWindowSize(const QRect& available) {
    return QSize(
        qMax(kMinimumSide, qMin(kPreferredWidth, available.width() - 2 * kSideMargin)),
        qMax(kMinimumSide, qMin(kPreferredHeight, available.height() - 2 * kTopBottomMargin)));
}

// On a single 1920 × 1040 screen, a saved 1280 × 720 frame at x 1000 would end past the right
// edge, so the default is used. A frame spread over two screens is refused too, as neither
// contains it whole.
QRect initialWindowGeometry(const QList<QRect>& screens, const std::optional<QRect>& saved) {
    if (saved && saved->width() >= kMinimumSide && saved->height() >= kMinimumSide)
        for (const QRect& screen : screens)
            if (screen.contains(*saved))
                return *saved;
    const QRect primary = screens.isEmpty() ? QRect(0, 0, kPreferredWidth + 2 * kSideMargin,
                                                    kPreferredHeight + 2 * kTopBottomMargin)
                                            : screens.first();
    QRect frame(QPoint(), defaultWindowSize(primary));
    frame.moveCenter(primary.center());
    return frame;
}

WindowPlacement::WindowPlacement(FileFn file, QObject* parent)
    : QObject(parent), m_file(std::move(file)) {
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(saveDelayMs);
    connect(&m_saveTimer, &QTimer::timeout, this, &WindowPlacement::save);
}

// The folder is looked up at each call. With no folder, load() gives nothing and save() does
// nothing.
WindowPlacement::FileFn WindowPlacement::defaultFile() {
    return []() -> std::optional<QString> {
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        if (dir.isEmpty())
            return std::nullopt;
        return dir + QLatin1Char('/') + UiSettingsFile::fileName;
    };
}

QCoro::Task<std::optional<SavedPlacement>> WindowPlacement::load() {
    const std::optional<QString> path = m_file ? m_file() : std::nullopt;
    if (!path)
        co_return std::nullopt;
    QFuture<Json> future = QtConcurrent::run([p = *path]() { return UiSettingsFile::read(p); });
    const Json object = co_await future;
    co_return placementOf(object);
}

void WindowPlacement::apply(QWidget* window, const std::optional<SavedPlacement>& saved) {
    // The primary goes first because initialWindowGeometry() centres the default on the first
    // entry.
    QList<QRect> screens;
    if (QScreen* primary = QGuiApplication::primaryScreen())
        screens.append(primary->availableGeometry());
    for (QScreen* screen : QGuiApplication::screens())
        if (screen != QGuiApplication::primaryScreen())
            screens.append(screen->availableGeometry());
    const std::optional<QRect> frame = saved ? std::optional<QRect>(saved->geometry) : std::nullopt;
    const QRect chosen = initialWindowGeometry(screens, frame);
    window->resize(chosen.size());
    window->move(chosen.topLeft());
    // Maximised only if the saved frame was accepted, and after the resize, so the window has that
    // frame to return to.
    if (saved && saved->maximized && chosen == saved->geometry)
        window->setWindowState(window->windowState() | Qt::WindowMaximized);
    // Only the latest window is watched when apply() is called again.
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    window->installEventFilter(this);
}

// Lets writes that have started finish before the object goes.
WindowPlacement::~WindowPlacement() {
    for (QFuture<void>& f : m_pending)
        f.waitForFinished();
}

bool WindowPlacement::eventFilter(QObject* watched, QEvent* event) {
    // A window going away (closed, or hidden into the tray) keeps the place it had.
    if (watched == m_window && event->type() == QEvent::Hide && m_saveTimer.isActive()) {
        // Saves at once instead of waiting for the timer; if it was not running, there is no new
        // change to store.
        m_saveTimer.stop();
        save();
    }
    // Each event starts the delay again, so resizes at 0, 100 and 200 ms lead to one save at 600
    // ms.
    if (watched == m_window &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
         event->type() == QEvent::WindowStateChange) &&
        m_window->isVisible())
        m_saveTimer.start();
    return QObject::eventFilter(watched, event);
}

void WindowPlacement::save() {
    const std::optional<QString> path = m_file ? m_file() : std::nullopt;
    if (!path || !m_window)
        return;
    // The normal frame is the one a maximised window goes back to; without a valid one, the
    // current geometry serves.
    const QRect frame =
        m_window->normalGeometry().isValid() ? m_window->normalGeometry() : m_window->geometry();
    Json value = Json::object();
    value["x"] = frame.x();
    value["y"] = frame.y();
    value["width"] = frame.width();
    value["height"] = frame.height();
    value["maximized"] = m_window->isMaximized();
    // Numbered here, not in the task, because pool tasks may run in another order than they were
    // queued.
    const quint64 seq = ++g_sequence;
    // Finished writes are dropped so the list does not grow with each save.
    m_pending.removeIf([](const QFuture<void>& f) { return f.isFinished(); });
    m_pending.append(QtConcurrent::run([p = *path, value, seq]() {
        QMutexLocker order(&g_order);
        // If save 5 gets the lock before save 4, then 4 finds 5 recorded and leaves the file
        // alone.
        if (seq < g_lastWritten.load())
            return;
        g_lastWritten = seq;
        const QString failure =
            UiSettingsFile::update(p, [&value](Json& object) { object[kWindow] = value; });
        if (!failure.isEmpty())
            qCWarning(lc).noquote() << "Cannot save the window's place:" << failure;
    }));
}

void WindowPlacement::waitForWrites() {
    // A save still waiting on the timer is started now, so the loop below waits for it too.
    if (m_saveTimer.isActive()) {
        m_saveTimer.stop();
        save();
    }
    for (QFuture<void>& f : m_pending)
        f.waitForFinished();
    m_pending.clear();
}

} // namespace quillbox
