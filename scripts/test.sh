#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test (CTest starts the private MariaDB).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/setup.sh "$root/build"
cmake --preset default >/dev/null
cmake --build --preset default
ctest --preset default "$@"
