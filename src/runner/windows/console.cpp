#include "console.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <io.h>
#include <iostream>

namespace quillbox::win {

namespace {

bool attachParent() {
    if (::AttachConsole(ATTACH_PARENT_PROCESS))
        return true;
    // Started from a console program that gave us its console already.
    return ::GetLastError() == ERROR_ACCESS_DENIED && ::GetConsoleWindow() != nullptr;
}

bool debuggerPresent() {
    return ::IsDebuggerPresent() != FALSE;
}

bool createConsole() {
    return ::AllocConsole() != FALSE;
}

// A program of the Windows subsystem starts with its C streams tied to nothing, unless the
// one who started it redirected them.
bool leadsSomewhere(FILE* stream) {
    const int fd = ::_fileno(stream);
    if (fd < 0)
        return false;
    const intptr_t handle = ::_get_osfhandle(fd);
    return handle != -1 && handle != -2;
}

void reopen(FILE* stream) {
    if (leadsSomewhere(stream))
        return;
    FILE* ignored = nullptr;
    // A stream that cannot be reopened stays as it was; there is nowhere to report it.
    if (::freopen_s(&ignored, "CONOUT$", "w", stream) == 0)
        std::setvbuf(stream, nullptr, _IONBF, 0);
}

void reopenStreams() {
    reopen(stdout);
    reopen(stderr);
    // The C++ streams follow the C streams again, and their error states from writes made
    // before there was a console are dropped.
    std::ios::sync_with_stdio(true);
    std::cout.clear();
    std::cerr.clear();
    std::clog.clear();
    std::wcout.clear();
    std::wcerr.clear();
    std::wclog.clear();
}

} // namespace

ConsoleCalls systemConsoleCalls() {
    return ConsoleCalls{&attachParent, &debuggerPresent, &createConsole, &reopenStreams};
}

ConsoleOutcome setUpConsole(const ConsoleCalls& calls) {
    if (calls.attachParent()) {
        calls.reopenStreams();
        return ConsoleOutcome::attached;
    }
    if (!calls.debuggerPresent() || !calls.createConsole())
        return ConsoleOutcome::none;
    calls.reopenStreams();
    return ConsoleOutcome::created;
}

} // namespace quillbox::win
