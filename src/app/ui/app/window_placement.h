#pragma once

#include <QCoroTask>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <functional>
#include <optional>

class QWidget;

namespace quillbox {

// Where the window was when the owner last left it: its normal (not maximised) frame and
// whether it was maximised.
struct SavedPlacement {
    QRect geometry;
    bool maximized = false;
    bool operator==(const SavedPlacement&) const = default;
};

// The size a window opens at when nothing fits: 1280 × 720, or less where the screen's free
// area is smaller (never more than that area less a margin).
QSize defaultWindowSize(const QRect& available);

// The frame the window opens with. `screens` are the screens' free areas (the primary first).
// The saved frame is used only when it lies wholly on one of them; otherwise the default
// size, centred on the primary screen.
QRect initialWindowGeometry(const QList<QRect>& screens, const std::optional<QRect>& saved);

// Reads and keeps the main window's place in the settings file ("window" there; the file's
// other keys are kept). Moves and resizes are saved a moment after the last one, off the UI
// thread.
class WindowPlacement : public QObject {
    Q_OBJECT
public:
    using FileFn = std::function<std::optional<QString>()>;
    static constexpr int saveDelayMs = 400;

    explicit WindowPlacement(FileFn file, QObject* parent = nullptr);
    ~WindowPlacement() override;
    // The file beside the other settings ("ui_settings.json" in the app's data folder).
    static FileFn defaultFile();

    // The stored place, if the file has a readable one.
    QCoro::Task<std::optional<SavedPlacement>> load();
    // Gives `window` its frame (the saved one where it fits the current screens, else the
    // default) and keeps what the owner does with it from then on.
    void apply(QWidget* window, const std::optional<SavedPlacement>& saved);
    // Waits for the writes started so far (tests).
    void waitForWrites();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void save();

    FileFn m_file;
    QPointer<QWidget> m_window;
    QTimer m_saveTimer;
    QList<QFuture<void>> m_pending;
};

} // namespace quillbox
