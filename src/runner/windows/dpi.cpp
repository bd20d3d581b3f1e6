/*
 * Wraps the system's DPI calls and turns logical rectangles into pixels. The two newer functions
 * are looked up by name at first use and the pointers kept, null included, so each caller tests
 * its pointer before the call.
 */
#include "dpi.h"

namespace quillbox::win {

namespace {

// Procedures that older systems lack, taken from a system library at run time.
template <typename Function> Function systemProcedure(const wchar_t* library, const char* name) {
    // The module is not freed here, since the returned pointer is kept for later calls.
    HMODULE module = ::GetModuleHandleW(library);
    if (module == nullptr)
        module = ::LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr)
        return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

LONG scale(LONG value, UINT dpi) {
    // The product is formed in double, so it cannot overflow a LONG. At 144 DPI, 101 becomes 151.5
    // and then 151.
    return static_cast<LONG>(static_cast<double>(value) * dpi / 96.0);
}

} // namespace

bool enableNonClientDpiScaling(HWND window) {
    using Enable = BOOL(WINAPI*)(HWND);
    static const Enable enable =
        systemProcedure<Enable>(L"User32.dll", "EnableNonClientDpiScaling");
    return enable != nullptr && enable(window) != FALSE;
}

UINT monitorDpiAt(POINT point) {
    // MDT_EFFECTIVE_DPI; shcore.dll exists from Windows 8.1 on.
    using GetDpiForMonitor = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    static const GetDpiForMonitor get =
        systemProcedure<GetDpiForMonitor>(L"Shcore.dll", "GetDpiForMonitor");
    HMONITOR monitor = ::MonitorFromPoint(point, MONITOR_DEFAULTTONEAREST);
    UINT x = 0, y = 0;
    if (get != nullptr && monitor != nullptr && SUCCEEDED(get(monitor, 0, &x, &y)) && x > 0)
        return x;
    // Falls back to the DPI of the whole screen, which may differ from that of the monitor at this
    // point.
    HDC screen = ::GetDC(nullptr);
    const int dpi = screen ? ::GetDeviceCaps(screen, LOGPIXELSX) : 0;
    if (screen)
        ::ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : 96u;
}

RECT scaledRect(POINT origin, SIZE size, UINT dpi) {
    const LONG left = scale(origin.x, dpi);
    const LONG top = scale(origin.y, dpi);
    // Width and height are scaled apart from the origin, so equal sizes stay equal wherever the
    // window is.
    return RECT{left, top, left + scale(size.cx, dpi), top + scale(size.cy, dpi)};
}

} // namespace quillbox::win
