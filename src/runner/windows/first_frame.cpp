/*
 * Cloaks a window in `hold` and reveals it once in `frameDrawn`; after that, `m_shown` makes both
 * return false without touching the window.
 */
#include "first_frame.h"

#include <dwmapi.h>

namespace quillbox::win {

FirstFrameShow::FirstFrameShow(HWND window, SetWindowAttribute set)
    : m_window(window), m_set(set ? set : &::DwmSetWindowAttribute) {}

bool FirstFrameShow::hold() {
    if (m_shown || m_window == nullptr)
        return false;
    const BOOL cloak = TRUE;
    m_cloaked = SUCCEEDED(m_set(m_window, kCloak, &cloak, sizeof cloak));
    return m_cloaked;
}

bool FirstFrameShow::frameDrawn() {
    if (m_shown || m_window == nullptr || !::IsWindow(m_window))
        return false;
    // Set before the calls below, which can send messages to the window at once, so a nested call
    // returns early.
    m_shown = true;
    if (!::IsWindowVisible(m_window))
        ::ShowWindow(m_window, SW_SHOWNORMAL);
    // Uncloaked only after ShowWindow, so the window becomes visible already in its shown state.
    if (m_cloaked) {
        const BOOL cloak = FALSE;
        m_set(m_window, kCloak, &cloak, sizeof cloak);
        m_cloaked = false;
    }
    ::RedrawWindow(m_window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    return true;
}

} // namespace quillbox::win
