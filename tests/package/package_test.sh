#!/usr/bin/env bash
# Packages this build as scripts/package.sh packages the release build (CPack, DEB) and
# checks the package with scripts/check_package.sh. Usage: package_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build="$1"
source_dir="$2"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 || {
  cat "$out/cpack.log"
  exit 1
}
deb=("$out"/quillbox_*_amd64.deb)
bash "$source_dir/scripts/check_package.sh" "${deb[0]}"
