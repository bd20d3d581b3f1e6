#include "first_frame.h"

namespace quillbox::win {

bool FirstFrameShow::frameDrawn() {
    if (m_shown || m_window == nullptr || !::IsWindow(m_window))
        return false;
    m_shown = true;
    ::ShowWindow(m_window, SW_SHOWNORMAL);
    ::RedrawWindow(m_window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    return true;
}

} // namespace quillbox::win
