#pragma once

#include "title_bar_theme.h"

#include <windows.h>

namespace quillbox::win {

// Makes a window appear together with its first drawn frame, never blank. `hold` cloaks the
// window before it is first shown (the toolkit may then show it and draw into it unseen);
// `frameDrawn`, called from the toolkit's "frame drawn" notice, shows the window (normal
// show) if it is still hidden, lifts the cloak and forces a redraw. Only the first frame
// does that; later ones change nothing, so a window the user has since minimised or hidden
// stays as it is.
class FirstFrameShow {
public:
    // `set`: how the DWM attribute is set (DwmSetWindowAttribute by default).
    explicit FirstFrameShow(HWND window, SetWindowAttribute set = nullptr);

    // Cloaks the window until its first frame. False when the system cannot cloak it (then
    // the window is simply shown at the first frame).
    bool hold();
    // True when this call showed the window.
    bool frameDrawn();
    bool shown() const { return m_shown; }

private:
    HWND m_window;
    SetWindowAttribute m_set;
    bool m_cloaked = false;
    bool m_shown = false;
};

// The DWM attribute that hides a window's content from the screen while it is shown.
inline constexpr DWORD kCloak = 13;

// The exit code of the program when its main window cannot be made.
inline constexpr int kWindowNotMadeExitCode = 1;

} // namespace quillbox::win
