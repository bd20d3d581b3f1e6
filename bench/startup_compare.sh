#!/usr/bin/env bash
# The program's start to the lock screen's first frame (offscreen), against a bare Qt Widgets
# program showing one label, each launched RUNS times in turn; prints the medians and their
# ratio. Quillbox starts against a private MariaDB holding a vault, as after set-up.
# Usage: bench/startup_compare.sh [RUNS=11]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-11}"
password='correct horse battery staple'
targets=(quillbox bare_window)
# shellcheck source=bench/private_vault.sh
source "$root/bench/private_vault.sh"
export QT_QPA_PLATFORM=offscreen

# One launch: the milliseconds from exec to the first painted frame (printed before the program
# quits, so a failing exit does not lose the figure; it is reported on stderr).
first_frame() {
  local out status=0
  out="$(QUILLBOX_FIRST_FRAME_PROBE="$(date +%s%N)" "$@" 2>/dev/null)" || status=$?
  [ "$status" -eq 0 ] || echo "$(basename "$1") exited with status $status" >&2
  sed -n 's/^first frame after \([0-9.]*\) ms$/\1/p' <<<"$out"
}
: >"$work/ours"
: >"$work/bare"
for ((i = 0; i < runs; i++)); do
  first_frame "$root/build/src/runner/quillbox" >>"$work/ours"
  first_frame "$root/build/bench/bare_window" >>"$work/bare"
done
median() { sort -n "$1" | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
ours=$(median "$work/ours")
bare=$(median "$work/bare")
printf '%-48s %8s ms\n' "quillbox, start to the lock screen's first frame" "$ours"
printf '%-48s %8s ms\n' "bare Qt Widgets window with one label" "$bare"
awk -v a="$ours" -v b="$bare" 'BEGIN { printf "ratio %.2f x (goal <= 2)\n", a / b }'
