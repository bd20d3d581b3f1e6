/*
 * Sorts a window's width into layout classes and derives the medium layout's list width.
 */
#include "ui/core/window_size.h"

#include <QWidget>
#include <cmath>

namespace quillbox {

WindowSize windowSizeForWidth(qreal width) {
    if (std::isnan(width))
        return WindowSize::compact;
    if (width >= 1024)
        return WindowSize::expanded;
    if (width >= 600)
        return WindowSize::medium;
    return WindowSize::compact;
}

WindowSize windowSizeOf(const QWidget* context) {
    if (!context)
        return WindowSize::compact;
    return windowSizeForWidth(context->window()->width());
}

int mediumListWidth(qreal windowWidth) {
    // At 800 pixels the list gets 320; at 600 the computed 240 is raised to 280.
    return int(std::clamp(0.4 * windowWidth, 280.0, 360.0));
}

} // namespace quillbox
