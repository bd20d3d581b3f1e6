#pragma once

#include <windows.h>

#include <optional>

namespace quillbox::win {

// The DWM attribute that asks for a dark title bar (Windows 10 20H1 and later), and the number
// the same attribute had in the Windows 10 builds before.
inline constexpr DWORD kImmersiveDarkMode = 20;
inline constexpr DWORD kImmersiveDarkModeBefore20H1 = 19;

// Whether apps use the light theme: the DWORD "AppsUseLightTheme" under
// HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize, 0 meaning dark. None when
// the value is missing or is not a DWORD.
std::optional<bool> appsUseLightTheme();

// How the attribute is set; DwmSetWindowAttribute by default, replaceable for tests.
using SetWindowAttribute = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);

// Sets the window's immersive dark mode to match `lightTheme` (dark when false). Leaves the
// title bar alone when `lightTheme` is none. True when the attribute was set.
bool applyTitleBarTheme(HWND window, std::optional<bool> lightTheme,
                        SetWindowAttribute set = nullptr);

// The same with the theme read from the registry now.
bool applyTitleBarTheme(HWND window);

// Whether a top-level window message says the colour scheme may have changed: the DWM
// colorization change, a theme change, or a setting change named "ImmersiveColorSet" (what
// Windows sends when the user switches between light and dark).
bool isColorSchemeChange(UINT message, WPARAM wParam, LPARAM lParam);

} // namespace quillbox::win
