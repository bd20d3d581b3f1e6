#pragma once

// Where a windowed program's log lines go. A program built for the Windows subsystem starts
// without a console: it borrows the console of whatever started it (a terminal), and makes
// one of its own only when a debugger runs it, so that a double-click never opens a console.
namespace quillbox::win {

enum class ConsoleOutcome {
    attached, // the parent's console is ours now
    created,  // no parent console, a debugger is attached: a new console was made
    none,     // no console; output goes nowhere
};

// The calls the console set-up makes, replaceable for tests.
struct ConsoleCalls {
    bool (*attachParent)() = nullptr;    // attach to the parent process's console
    bool (*debuggerPresent)() = nullptr; // is a debugger attached to this process
    bool (*createConsole)() = nullptr;   // make a new console for this process
    void (*reopenStreams)() = nullptr;   // connect stdout and stderr to the console
};

// The calls of the real system.
ConsoleCalls systemConsoleCalls();

// Attaches to the parent's console; when there is none and a debugger is attached, creates a
// console. With a console, standard output and standard error are reopened on "CONOUT$" unless
// they already lead somewhere (a redirection to a file or a pipe is kept), so log lines reach
// the console the program was started from. A console the process already has is kept
// (reported as attached).
ConsoleOutcome setUpConsole(const ConsoleCalls& calls = systemConsoleCalls());

} // namespace quillbox::win
