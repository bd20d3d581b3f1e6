#pragma once

#include <QtGlobal>

class QWidget;

namespace quillbox {

// The window's width class: expanded from 1024 logical pixels, medium from 600, else compact.
enum class WindowSize { compact, medium, expanded };

WindowSize windowSizeForWidth(qreal width);
// The class of the context's window (compact without a context).
WindowSize windowSizeOf(const QWidget* context);

// Width of the list in the medium layout: 0.4 of the window, kept within 280..360.
int mediumListWidth(qreal windowWidth);

} // namespace quillbox
