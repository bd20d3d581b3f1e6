#!/usr/bin/env bash
# The sanitizer build (clang with AddressSanitizer and UndefinedBehaviorSanitizer): runs the
# whole suite again and runs every libFuzzer target for a bounded time. The one sanitizer build
# folder serves both. QUILLBOX_FUZZ_SECONDS sets the time per fuzz target (default 30).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
fuzz_seconds="${QUILLBOX_FUZZ_SECONDS:-30}"
t0=$SECONDS
stamp() { echo "sanitize: $1 after $((SECONDS - t0)) s"; }

# The sanitizer build: its own assets, only the targets the tests and the fuzzing need.
bash scripts/setup.sh "$root/build-asan" >/dev/null
cmake --preset asan >/dev/null
cmake --build --preset asan --target tests_models tests_utils tests_services tests_providers \
  tests_cli tests_ui quillbox-cli fuzz_targets
stamp "sanitizer build done"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizer/lsan.supp:print_suppressions=0"
ctest --preset asan
stamp "sanitizer tests done"

# Each target starts from the committed seeds; what it finds beyond them stays in the build.
for target in "$root"/build-asan/fuzz/*_fuzz; do
  name="$(basename "$target" _fuzz)"
  work="$root/build-asan/fuzz/corpus/$name"
  mkdir -p "$work"
  echo "sanitize: fuzzing $name for ${fuzz_seconds} s"
  log="$root/build-asan/fuzz/$name.log"
  status=0
  "$target" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$root/build-asan/fuzz/$name-" "$work" "$root/fuzz/corpus/$name" \
    >"$log" 2>&1 || status=$?
  grep -E '^(stat::number_of_executed_units|==[0-9]+==|SUMMARY|fuzz check)' "$log" || true
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$log"
    exit "$status"
  fi
done
stamp "fuzzing done"
