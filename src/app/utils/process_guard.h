#pragma once

namespace quillbox {

// Keeps the process's memory, which holds the vault key while unlocked, out of core dumps and
// away from other processes of the same user (ptrace, /proc/PID/mem): no core file, not
// dumpable. Called first thing by both programs.
void protectProcessMemory();

} // namespace quillbox
