#pragma once

#include <windows.h>

namespace quillbox::win {

// Shows a window that was created hidden once its first frame has been drawn, so that it never
// appears blank. Call `frameDrawn` from the toolkit's "frame drawn" notice; only the first call
// shows the window (normal show) and forces a redraw, later ones do nothing, so a window the
// user has since minimised or hidden stays as it is.
class FirstFrameShow {
public:
    explicit FirstFrameShow(HWND window) : m_window(window) {}

    // True when this call showed the window.
    bool frameDrawn();
    bool shown() const { return m_shown; }

private:
    HWND m_window;
    bool m_shown = false;
};

// The exit code of the program when its main window cannot be made.
inline constexpr int kWindowNotMadeExitCode = 1;

} // namespace quillbox::win
