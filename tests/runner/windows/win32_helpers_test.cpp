// The plain Win32 helpers of the Windows program, run under Wine (or on Windows). Prints
// "N passed, N failed" and exits with 1 when a check failed.
#include "com_apartment.h"
#include "command_line.h"
#include "console.h"
#include "dpi.h"
#include "first_frame.h"
#include "title_bar_theme.h"

#include <windows.h>

#include <objbase.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace quillbox::win;

namespace {

// Only check() changes these two counters. The COM checks run on a second thread, but
// comApartment() joins it before the next test starts, so plain ints need no lock.
int g_passed = 0;
int g_failed = 0;

// A failed check is printed and counted but does not stop the run, so one run can report several
// failures. Code after a check must therefore still cope with the failed state.
void check(bool ok, const std::string& what) {
    if (ok) {
        ++g_passed;
        return;
    }
    ++g_failed;
    std::printf("FAILED: %s\n", what.c_str());
}

// Quotes each word, so an empty argument stays visible: {"", "x"} prints as ["", "x"]. Quotes
// inside a word are not escaped, which is enough for a failure message.
std::string show(const std::vector<std::string>& words) {
    std::string text = "[";
    for (size_t i = 0; i < words.size(); ++i)
        text += (i ? ", \"" : "\"") + words[i] + "\"";
    return text + "]";
}

// Keeps the three states apart in messages: "none" means no usable value was read, which is not
// the same as "false".
std::string show(std::optional<bool> value) {
    return value ? (*value ? "true" : "false") : "none";
}

// --- command line ------------------------------------------------------------------------

void commandLineSplitting() {
    // The input is one raw wide command line, and the expected words are UTF-8 bytes. The first
    // word is the program name and is missing from the result, so "quillbox.exe a  b" must give
    // just "a" and "b".
    struct Case {
        const wchar_t* line;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {L"", {}},
        {L"quillbox.exe", {}},
        {L"quillbox.exe   ", {}},
        {L"quillbox.exe a  b", {"a", "b"}},
        // The program name ends at its closing quote and knows no escapes.
        {L"\"C:\\Program Files\\Quillbox\\quillbox.exe\" --x", {"--x"}},
        {L"q \"two words\" three", {"two words", "three"}},
        {L"q \"\" x", {"", "x"}},
        {L"q ab\"c d\"e", {"abc de"}},
        // Backslashes are literal unless they stand before a quote.
        {L"q C:\\dir\\ \\\\server\\share", {"C:\\dir\\", "\\\\server\\share"}},
        // 2n backslashes before a quote: n backslashes, and the quote groups.
        {L"q \"a\\\\\" b", {"a\\", "b"}},
        // 2n+1 backslashes before a quote: n backslashes and a literal quote.
        {L"q a\\\"b \\\\\\\"c", {"a\"b", "\\\"c"}},
        {L"q \"say \\\"hi\\\"\"", {"say \"hi\""}},
        {L"q Gr\u00fc\u00dfe \u65e5\u672c \"\u043a\u043b\u044e\u0447 \u0444\u0430\u0439\u043b\"",
         {"Gr\xc3\xbc\xc3\x9f"
          "e",
          "\xe6\x97\xa5\xe6\x9c\xac",
          "\xd0\xba\xd0\xbb\xd1\x8e\xd1\x87 \xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb"}},
        // A character outside the BMP comes as a surrogate pair and leaves as four bytes.
        {L"q key\U0001F511", {"key\xf0\x9f\x94\x91"}},
    };
    for (const Case& c : cases) {
        const auto got = commandLineArguments(c.line);
        check(got == c.expected,
              "command line: expected " + show(c.expected) + ", got " + show(got));
    }
    // An unpaired surrogate cannot be UTF-8; it becomes U+FFFD instead of cutting the text.
    const wchar_t lone[] = {L'a', wchar_t(0xD800), L'b', 0};
    // The expected literal is split before "b" because a hex escape swallows the hex digits that
    // follow it; joined, \xbd and b would be read as one escape.
    check(toUtf8(lone) == "a\xef\xbf\xbd"
                          "b",
          "lone surrogate: got \"" + toUtf8(lone) + "\"");
}

// --- title-bar theme ---------------------------------------------------------------------

const wchar_t* const kPersonalize =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// Says how the registry value is left for a case: as a REG_DWORD, as a REG_SZ string, or deleted.
enum class Stored { dword, text, absent };

// Puts AppsUseLightTheme into the wanted state under the current user's real registry key, which
// is created if it does not exist. The old value is deleted first, so nothing of the previous case
// survives and the absent case needs no further step. The number in value matters only for
// Stored::dword. If the key cannot be opened, a failed check is recorded and nothing is written.
void storeLightTheme(Stored how, DWORD value) {
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, kPersonalize, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                          &key, nullptr) != ERROR_SUCCESS) {
        check(false, "cannot open the Personalize key for writing");
        return;
    }
    ::RegDeleteValueW(key, L"AppsUseLightTheme");
    if (how == Stored::dword)
        ::RegSetValueExW(key, L"AppsUseLightTheme", 0, REG_DWORD,
                         reinterpret_cast<const BYTE*>(&value), sizeof value);
    if (how == Stored::text) {
        // With its terminating null this string takes 4 bytes, two wchar_t of 2 bytes, the same
        // size as a DWORD. A reader that looked only at the size would accept it, so the case
        // shows that the type is tested too.
        const wchar_t text[] = L"0";
        ::RegSetValueExW(key, L"AppsUseLightTheme", 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                         sizeof text);
    }
    ::RegCloseKey(key);
}

// Sends each case through the real registry: storeLightTheme() writes it and appsUseLightTheme()
// reads it back. A missing value or one of the wrong type must come back as nullopt, not as a
// default theme. The value is deleted at the end.
void themeFromRegistry() {
    struct Case {
        Stored how;
        DWORD value;
        std::optional<bool> expected;
        const char* name;
    };
    const Case cases[] = {
        {Stored::dword, 0, false, "0 (dark)"},
        {Stored::dword, 1, true, "1 (light)"},
        {Stored::dword, 2, true, "2 (anything but 0 is light)"},
        {Stored::absent, 0, std::nullopt, "absent"},
        {Stored::text, 0, std::nullopt, "a text \"0\" instead of a DWORD"},
    };
    for (const Case& c : cases) {
        storeLightTheme(c.how, c.value);
        const auto got = appsUseLightTheme();
        check(got == c.expected, std::string("theme value ") + c.name + ": expected " +
                                     show(c.expected) + ", got " + show(got));
    }
    storeLightTheme(Stored::absent, 0);
}

// One recorded call. It holds the BOOL itself and not the data pointer, because the caller's
// variable may be gone by the time a test looks at the record.
struct AttributeCall {
    HWND window;
    DWORD attribute;
    BOOL value;
    DWORD size;
};
// Filled by recordAttribute() and shared by the window tests. Each test clears it before the calls
// it wants to count.
std::vector<AttributeCall> g_calls;
HRESULT g_answer = S_OK; // what the fake answers to attribute 20

// Takes the place of the system's attribute setter and writes down what it is asked to do. It is a
// plain function passed by pointer, so its record and its answer have to be globals. Only
// kImmersiveDarkMode gets g_answer; other attributes, such as the older dark-mode number and the
// cloak, succeed.
HRESULT WINAPI recordAttribute(HWND window, DWORD attribute, LPCVOID data, DWORD size) {
    // -1 is neither TRUE nor FALSE, so a call with the wrong data size cannot pass for a valid
    // one.
    BOOL value = -1;
    if (size == sizeof(BOOL))
        std::memcpy(&value, data, sizeof value);
    g_calls.push_back({window, attribute, value, size});
    return attribute == kImmersiveDarkMode ? g_answer : S_OK;
}

// Non-client scaling has to be switched on while WM_NCCREATE is handled, before the frame is
// drawn. The message still goes on to DefWindowProcW, without which the window would not be
// created.
LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE)
        enableNonClientDpiScaling(window); // absent or refused on some systems; never fatal
    return ::DefWindowProcW(window, message, wParam, lParam);
}

// Registers the window class once, through the static initialiser, however often this is called.
// The style lacks WS_VISIBLE, so the window starts hidden, and firstFrameShow() depends on that.
// Returns null on failure; otherwise the caller must destroy the window.
HWND makeWindow() {
    static const ATOM windowClass = [] {
        WNDCLASSEXW description{};
        description.cbSize = sizeof description;
        description.lpfnWndProc = &windowProcedure;
        description.hInstance = ::GetModuleHandleW(nullptr);
        description.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        description.lpszClassName = L"QuillboxHelperTestWindow";
        return ::RegisterClassExW(&description);
    }();
    return ::CreateWindowExW(0, MAKEINTATOM(windowClass), L"Quillbox", WS_OVERLAPPEDWINDOW, 10, 10,
                             320, 200, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
}

void darkModeAttribute(HWND window) {
    struct Case {
        std::optional<bool> light;
        HRESULT answer;
        std::vector<DWORD> attributes; // the attributes set, in order
        // The BOOL that each recorded call must carry. For the unreadable theme no call is
        // expected, so its -1 is never compared.
        BOOL dark;
        const char* name;
    };
    const Case cases[] = {
        {false, S_OK, {kImmersiveDarkMode}, TRUE, "dark theme"},
        {true, S_OK, {kImmersiveDarkMode}, FALSE, "light theme"},
        {std::nullopt, S_OK, {}, -1, "unreadable value leaves the title bar alone"},
        // Windows 10 before 20H1 knows the attribute by its older number.
        {false,
         E_INVALIDARG,
         {kImmersiveDarkMode, kImmersiveDarkModeBefore20H1},
         TRUE,
         "older Windows 10"},
    };
    for (const Case& c : cases) {
        g_calls.clear();
        // With E_INVALIDARG the fake refuses the first attribute number, so applyTitleBarTheme()
        // must try the older one. That gives two records, both with TRUE.
        g_answer = c.answer;
        applyTitleBarTheme(window, c.light, &recordAttribute);
        std::vector<DWORD> attributes;
        // Stays true when there are no calls at all, so the comparison of the attribute lists is
        // what catches a missing call.
        bool right = true;
        for (const AttributeCall& call : g_calls) {
            attributes.push_back(call.attribute);
            right =
                right && call.window == window && call.value == c.dark && call.size == sizeof(BOOL);
        }
        check(attributes == c.attributes && right, std::string("dark-mode attribute, ") + c.name +
                                                       ": " + std::to_string(g_calls.size()) +
                                                       " calls");
    }
    // Puts the answer back to success; a leftover E_INVALIDARG would cause a second call and break
    // the count of one below.
    g_answer = S_OK;

    // The same through the registry, as the program does at start and on a scheme change.
    storeLightTheme(Stored::dword, 0);
    g_calls.clear();
    applyTitleBarTheme(window, appsUseLightTheme(), &recordAttribute);
    check(g_calls.size() == 1 && g_calls[0].attribute == kImmersiveDarkMode &&
              g_calls[0].value == TRUE,
          "registry value 0 asks for a dark title bar");
    storeLightTheme(Stored::absent, 0);
}

// The setting's name travels as a string pointer in lParam, hence the cast. WM_SETTINGCHANGE may
// come with a null pointer, which must give false without being read as text.
void colorSchemeMessages() {
    struct Case {
        UINT message;
        const wchar_t* area;
        bool expected;
        const char* name;
    };
    const Case cases[] = {
        {WM_DWMCOLORIZATIONCOLORCHANGED, nullptr, true, "colorization changed"},
        {WM_THEMECHANGED, nullptr, true, "theme changed"},
        {WM_SETTINGCHANGE, L"ImmersiveColorSet", true, "setting ImmersiveColorSet"},
        {WM_SETTINGCHANGE, L"intl", false, "setting intl"},
        {WM_SETTINGCHANGE, nullptr, false, "setting without a name"},
        {WM_SIZE, nullptr, false, "size"},
    };
    for (const Case& c : cases)
        check(isColorSchemeChange(c.message, 0, reinterpret_cast<LPARAM>(c.area)) == c.expected,
              std::string("colour-scheme message: ") + c.name);
}

// --- window: first frame, DPI --------------------------------------------------------------

void firstFrameShow(HWND window) {
    // The window must still be hidden here. hold() has to record a cloak with TRUE and leave the
    // window hidden; the first frameDrawn() shows it and records the cloak with FALSE.
    g_calls.clear();
    FirstFrameShow show(window, &recordAttribute);
    check(show.hold() && !::IsWindowVisible(window), "the window is cloaked and hidden before "
                                                     "its first frame");
    check(show.frameDrawn() && ::IsWindowVisible(window), "the first frame shows the window");
    check(g_calls.size() == 2 && g_calls[0].attribute == kCloak && g_calls[0].value == TRUE &&
              g_calls[1].attribute == kCloak && g_calls[1].value == FALSE &&
              g_calls[1].window == window,
          "the first frame lifts the cloak");
    ::ShowWindow(window, SW_HIDE);
    // The window was hidden by hand just before, so a second frameDrawn() that showed it again
    // would be noticed. It must return false and add no third call.
    check(!show.frameDrawn() && !::IsWindowVisible(window) && g_calls.size() == 2,
          "later frames leave the window as it is");
}

// Position and size are scaled by dpi/96, and the right and bottom edges are the scaled corner
// plus the scaled size. At 120 dpi, 10 becomes 12.5 and is cut to 12, 1280 becomes 1600 and 720
// becomes 900, so the edges are 1612 and 912.
void dpiScaling() {
    struct Case {
        UINT dpi;
        RECT expected;
    };
    const Case cases[] = {
        {96, {10, 10, 1290, 730}},
        {120, {12, 12, 1612, 912}}, // 12.5 is truncated
        {144, {15, 15, 1935, 1095}},
        {168, {17, 17, 2257, 1277}},
    };
    for (const Case& c : cases) {
        const RECT got = scaledRect(POINT{10, 10}, SIZE{1280, 720}, c.dpi);
        check(got.left == c.expected.left && got.top == c.expected.top &&
                  got.right == c.expected.right && got.bottom == c.expected.bottom,
              "scaled window rectangle at " + std::to_string(c.dpi) +
                  " dpi: " + std::to_string(got.left) + "," + std::to_string(got.top) + " " +
                  std::to_string(got.right - got.left) + "x" +
                  std::to_string(got.bottom - got.top));
    }
    // The real value depends on the machine's monitor, so only the lower bound can be checked: 96
    // is 100% scaling.
    check(monitorDpiAt(POINT{10, 10}) >= 96, "the monitor's DPI is read");
}

// --- COM ---------------------------------------------------------------------------------

void comApartment() {
    // On a thread of its own, so nothing else in this process shares the apartment.
    std::thread([] {
        {
            // The inner block ends this object's life before COM is started again below. S_OK,
            // unlike S_FALSE, means that COM was not yet running on this thread.
            ComApartment apartment;
            check(apartment.result() == S_OK, "COM starts on a fresh thread");
            // Asking for the multithreaded model is a probe: a thread that is already
            // single-threaded refuses it with RPC_E_CHANGED_MODE. A successful CoInitializeEx
            // needs its own CoUninitialize and a refused one must not have any, hence the test
            // before it.
            const HRESULT other = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            check(other == RPC_E_CHANGED_MODE, "the thread's apartment is single-threaded");
            if (SUCCEEDED(other))
                ::CoUninitialize();
        }
        // If the ComApartment had left COM running, this call would return RPC_E_CHANGED_MODE or
        // S_FALSE instead of S_OK.
        const HRESULT again = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        check(again == S_OK, "COM is uninitialised when the apartment ends");
        if (SUCCEEDED(again))
            ::CoUninitialize();
    }).join();
}

// --- console -----------------------------------------------------------------------------

struct FakeConsole {
    // These three are the answers the fake gives; the two counters below record what
    // setUpConsole() did with them.
    bool parent, debugger, creates;
    int created = 0, reopened = 0;
};
FakeConsole g_console;

// Runs setUpConsole() against fake calls, so no real console is touched. A parent console wins
// even when a debugger is present; a new console is tried only with a debugger and no parent; the
// streams are reopened only once a console exists.
void consoleDecisions() {
    ConsoleCalls calls;
    calls.attachParent = [] { return g_console.parent; };
    calls.debuggerPresent = [] { return g_console.debugger; };
    calls.createConsole = [] {
        ++g_console.created;
        return g_console.creates;
    };
    calls.reopenStreams = [] { ++g_console.reopened; };
    struct Case {
        bool parent, debugger, creates;
        ConsoleOutcome outcome;
        int created, reopened;
        const char* name;
    };
    const Case cases[] = {
        {true, true, true, ConsoleOutcome::attached, 0, 1, "parent console"},
        {false, false, true, ConsoleOutcome::none, 0, 0, "no parent, no debugger"},
        {false, true, true, ConsoleOutcome::created, 1, 1, "no parent, debugger"},
        {false, true, false, ConsoleOutcome::none, 1, 0, "console cannot be made"},
    };
    for (const Case& c : cases) {
        // Sets the answers and also returns both counters to 0 through their default initialisers.
        g_console = FakeConsole{c.parent, c.debugger, c.creates};
        const ConsoleOutcome got = setUpConsole(calls);
        check(got == c.outcome && g_console.created == c.created &&
                  g_console.reopened == c.reopened,
              std::string("console decision: ") + c.name);
    }
}

// Starts this program again with `argument`, without a console, and returns its exit code.
DWORD runDetached(const wchar_t* argument) {
    wchar_t path[MAX_PATH];
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    // The path is quoted so that spaces in it do not split the program name. CreateProcessW may
    // write into the command line, so it needs a modifiable buffer and not a literal.
    std::wstring line = L"\"" + std::wstring(path) + L"\" " + argument;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(path, line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                          nullptr, &startup, &process))
        return 1000;
    // 1000 means the process did not start. 1001 stays when the wait fails or passes 30 seconds:
    // the child is then ended with 1002, but the caller still gets 1001. None of these can be
    // taken for kProbeNoConsole.
    DWORD code = 1001;
    if (::WaitForSingleObject(process.hProcess, 30'000) == WAIT_OBJECT_0)
        ::GetExitCodeProcess(process.hProcess, &code);
    else
        ::TerminateProcess(process.hProcess, 1002);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return code;
}

// Exit codes of the console probe.
constexpr DWORD kProbeNoConsole = 40;
// consoleProbe() adds the numeric ConsoleOutcome to this base, so the failure message also tells
// which outcome was reached.
constexpr DWORD kProbeMadeConsole = 41;

// Three processes take part: this one starts the relay, the relay starts the probe, and the
// probe's exit code comes back through the relay as its own. Started directly, the probe could
// attach to the console this test runs in.
void consoleWithoutParent() {
    // The probe's parent is a relay that itself has no console, as when the program is started
    // from Explorer.
    const DWORD code = runDetached(L"--console-relay");
    check(code == kProbeNoConsole,
          "no parent console and no debugger: no console is made (probe said " +
              std::to_string(code) + ")");
}

// Calls setUpConsole() without fakes, so the real system decides. It needs both the outcome none
// and no console window to report success, and it answers by exit code because a detached process
// has no console to print to.
int consoleProbe() {
    const ConsoleOutcome outcome = setUpConsole();
    if (outcome == ConsoleOutcome::none && ::GetConsoleWindow() == nullptr)
        return int(kProbeNoConsole);
    return int(kProbeMadeConsole) + int(outcome);
}

} // namespace

// The two child modes are handled before any test. Otherwise a child would run the whole suite and
// start further children from consoleWithoutParent().
int wmain(int argc, wchar_t** argv) {
    if (argc == 2 && std::wcscmp(argv[1], L"--console-relay") == 0)
        return int(runDetached(L"--console-probe"));
    if (argc == 2 && std::wcscmp(argv[1], L"--console-probe") == 0)
        return consoleProbe();

    commandLineSplitting();
    themeFromRegistry();
    colorSchemeMessages();
    dpiScaling();
    comApartment();
    consoleDecisions();
    consoleWithoutParent();
    // The tests that need a window share this one, and darkModeAttribute() must leave it hidden
    // for firstFrameShow(). Without a window a failure is counted, so the run does not pass with
    // these tests silently left out.
    if (HWND window = makeWindow()) {
        darkModeAttribute(window);
        firstFrameShow(window);
        ::DestroyWindow(window);
    } else {
        check(false, "a real window can be made (is there a display?)");
    }
    std::printf("%d passed, %d failed\n", g_passed, g_failed);
    return g_failed == 0 ? 0 : 1;
}
