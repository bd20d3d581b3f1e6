#!/usr/bin/env bash
# Builds the libFuzzer targets in the sanitizer build (preset asan: clang with AddressSanitizer
# and UndefinedBehaviorSanitizer) and runs each for a bounded time from the committed seeds.
# QUILLBOX_FUZZ_SECONDS sets the time per target (default 30); what a run finds beyond the
# seeds stays in build-asan/fuzz/corpus/.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
fuzz_seconds="${QUILLBOX_FUZZ_SECONDS:-30}"

cmake --preset asan >/dev/null
cmake --build --preset asan --target fuzz_targets

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
for target in "$root"/build-asan/fuzz/*_fuzz; do
  name="$(basename "$target" _fuzz)"
  work="$root/build-asan/fuzz/corpus/$name"
  mkdir -p "$work"
  echo "fuzz: $name for ${fuzz_seconds} s"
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
