/*
 * Reads the user's light or dark choice from the registry and hands it to DWM as an attribute of
 * the window. Nothing is cached: the one-argument overload reads the value at each call, so
 * calling it again after `isColorSchemeChange` returns true picks up the new choice.
 */
#include "title_bar_theme.h"

#include <dwmapi.h>

#include <cwchar>

namespace quillbox::win {

std::optional<bool> appsUseLightTheme() {
    DWORD value = 0;
    DWORD size = sizeof value;
    const LSTATUS status = ::RegGetValueW(
        HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
        L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
    if (status != ERROR_SUCCESS)
        return std::nullopt;
    return value != 0;
}

bool applyTitleBarTheme(HWND window, std::optional<bool> lightTheme, SetWindowAttribute set) {
    if (!lightTheme || window == nullptr)
        return false;
    if (set == nullptr)
        set = &::DwmSetWindowAttribute;
    // The attribute is the inverse of the setting and is passed as a four-byte BOOL, not a C++
    // bool.
    const BOOL dark = *lightTheme ? FALSE : TRUE;
    if (SUCCEEDED(set(window, kImmersiveDarkMode, &dark, sizeof dark)))
        return true;
    return SUCCEEDED(set(window, kImmersiveDarkModeBefore20H1, &dark, sizeof dark));
}

bool applyTitleBarTheme(HWND window) {
    return applyTitleBarTheme(window, appsUseLightTheme());
}

bool isColorSchemeChange(UINT message, WPARAM, LPARAM lParam) {
    switch (message) {
    case WM_DWMCOLORIZATIONCOLORCHANGED:
    case WM_THEMECHANGED:
        return true;
    case WM_SETTINGCHANGE: {
        // For this message lParam points to the name of the changed area and may be null, so it is
        // tested before the comparison.
        const auto* area = reinterpret_cast<const wchar_t*>(lParam);
        return area != nullptr && std::wcscmp(area, L"ImmersiveColorSet") == 0;
    }
    default:
        return false;
    }
}

} // namespace quillbox::win
