#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test (CTest starts the private MariaDB).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/setup.sh "$root/build"
cmake --preset default >/dev/null
cmake --build --preset default
ctest --preset default "$@"

# The Windows program's plain Win32 helpers: cross-compiled with mingw-w64 and tested under
# Wine (a private prefix in build-windows/, made on the first run).
cmake --preset windows-helpers >/dev/null
cmake --build --preset windows-helpers
ctest --preset windows-helpers
