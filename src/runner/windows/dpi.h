#pragma once

#include <windows.h>

namespace quillbox::win {

// Turns on DPI scaling of the non-client area (caption, borders) for a window being created;
// meant for WM_NCCREATE. The function is looked up in User32.dll at run time, so Windows
// versions without it still start. False when it is missing or refused.
bool enableNonClientDpiScaling(HWND window);

// The DPI of the monitor nearest to a point in screen pixels; 96 when the system cannot say.
UINT monitorDpiAt(POINT point);

// A rectangle in logical pixels (96 per inch) turned into pixels at `dpi`: origin and size are
// multiplied by dpi / 96 and truncated to whole pixels.
RECT scaledRect(POINT origin, SIZE size, UINT dpi);

} // namespace quillbox::win
