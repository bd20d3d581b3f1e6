#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: the whole suite under AddressSanitizer
# and UndefinedBehaviorSanitizer (CTest starts the private MariaDB), each fuzz target for a
# bounded time, and the Windows program's Win32 helpers under Wine.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
t0=$SECONDS
stamp() { echo "test: $1 after $((SECONDS - t0)) s"; }

bash scripts/setup.sh "$root/build-asan"
cmake --preset asan >/dev/null
cmake --build --preset asan
stamp "build done"
# The sanitizers' options (and the leak suppressions) come with the test preset.
ctest --preset asan "$@"
stamp "tests done"

bash scripts/fuzz.sh
stamp "fuzzing done"

# The Windows program's plain Win32 helpers: cross-compiled with mingw-w64 and tested under
# Wine (a private prefix in build-windows/, made on the first run).
cmake --preset windows-helpers >/dev/null
cmake --build --preset windows-helpers
ctest --preset windows-helpers
stamp "Windows helpers done"
