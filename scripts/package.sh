#!/usr/bin/env bash
# Builds the Debian package quillbox_<version>_amd64.deb from the release build (preset
# default, folder build/) with CPack, checks it (scripts/check_package.sh) and prints its path.
# Install it with: sudo apt install ./build/package/quillbox_<version>_amd64.deb
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/setup.sh "$root/build"
cmake --preset default >/dev/null
# Only what the package holds; the tests and benchmarks are not needed for it.
cmake --build --preset default --target quillbox quillbox-cli quillbox_app quillbox_icons \
  quillbox_man_pages
rm -f build/package/quillbox_*.deb
cpack --config build/CPackConfig.cmake -B build/package
deb=(build/package/quillbox_*_amd64.deb)
bash scripts/check_package.sh "${deb[0]}"
echo "package: ${deb[0]}"
