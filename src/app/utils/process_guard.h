#pragma once

namespace quillbox {

// Keeps the process's memory, which holds the vault key while unlocked, out of core dumps and
// away from other processes of the same user (ptrace, /proc/PID/mem): no core file, not
// dumpable; and has the C library overwrite heap blocks when they are freed. Called first thing
// by both programs.
void protectProcessMemory();

// The byte freed heap blocks are filled with.
inline constexpr int kFreedByte = 0xa5;

} // namespace quillbox
