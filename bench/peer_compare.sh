#!/usr/bin/env bash
# Lists the same N entries with `quillbox-cli list` and with `keepassxc-cli ls`, whole processes
# from start to exit, the two taking turns, and prints the median wall times, their ratio and
# both peak resident sizes (/usr/bin/time -v).
#
# Both sides open their vault from the master password on every run: Quillbox derives its key
# (PBKDF2) and reads the vault from a private MariaDB on this machine; the KDBX database is
# made with a 100 ms key derivation (`keepassxc-cli import -t 100`).
#
# Usage: bench/peer_compare.sh [--cpus LIST] [ENTRIES=10000] [RUNS=7]
#   --cpus LIST  runs both programs pinned to the same CPUs (taskset -c LIST, e.g. 2,3 or 0-1)
# Installs the Debian package time when it is missing and builds quillbox-cli. The peer is
# never installed here: without keepassxc-cli only quillbox-cli is measured, and the script
# says so.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
pin=()
positional=()
while (($#)); do
  case "$1" in
    --cpus)
      [ $# -ge 2 ] || { echo "--cpus needs a CPU list (e.g. 0,1)" >&2; exit 2; }
      pin=(taskset -c "$2")
      shift 2
      ;;
    --cpus=*)
      pin=(taskset -c "${1#--cpus=}")
      shift
      ;;
    *)
      positional+=("$1")
      shift
      ;;
  esac
done
entries="${positional[0]:-10000}"
runs="${positional[1]:-7}"
password='correct horse battery staple'
if ((${#pin[@]})); then
  # A list taskset refuses (or CPUs this machine lacks) stops here, not half-way through.
  "${pin[@]}" true
  echo "Both programs run on CPUs ${pin[2]}"
fi

peer=1
command -v keepassxc-cli >/dev/null || peer=0
((peer)) || echo "keepassxc-cli is not installed: the peer is not measured"
if [ ! -x /usr/bin/time ]; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
    --no-install-recommends time
fi

targets=()
# shellcheck source=bench/private_vault.sh
source "$root/bench/private_vault.sh"

# The same entries for both: name, web address, user name, password and a note of about
# 500 characters, as a Bitwarden CSV export (a format whose import keeps the notes) and as a
# KeePass XML file.
python3 - "$entries" "$work" <<'PY'
import csv, random, string, sys
from xml.sax.saxutils import escape
n, work = int(sys.argv[1]), sys.argv[2]
rng = random.Random(20250301)
def word(k): return ''.join(rng.choice(string.ascii_lowercase) for _ in range(k))
rows = []
for i in range(n):
    note = ' '.join(word(rng.randint(2, 9)) for _ in range(70))[:500]
    rows.append((f'Site {i} {word(8)}', f'https://www.{word(10)}.com/login', word(10),
                 ''.join(rng.choice(string.ascii_letters + string.digits + '!#%&*+-=?@^_')
                         for _ in range(20)), note))
with open(f'{work}/entries.csv', 'w', newline='') as f:
    w = csv.writer(f)
    w.writerow(['folder', 'type', 'name', 'notes', 'login_uri', 'login_username',
                'login_password', 'login_totp'])
    for title, url, user, pw, note in rows:
        w.writerow(['', 'login', title, note, url, user, pw, ''])
with open(f'{work}/entries.xml', 'w') as f:
    f.write('<?xml version="1.0" encoding="utf-8" standalone="yes"?>\n<KeePassFile>\n'
            '<Meta><Generator>peer_compare</Generator></Meta>\n<Root><Group>'
            '<Name>Root</Name>\n')
    for title, url, user, pw, note in rows:
        f.write('<Entry>')
        for key, value in (('Title', title), ('URL', url), ('UserName', user),
                           ('Password', pw), ('Notes', note)):
            f.write(f'<String><Key>{key}</Key><Value>{escape(value)}</Value></String>')
        f.write('</Entry>\n')
    f.write('</Group></Root>\n</KeePassFile>\n')
PY

if ((peer)); then
  echo "Filling both vaults with $entries entries..."
else
  echo "Filling the vault with $entries entries..."
fi
printf '%s\n' "$password" | "$cli" import bitwarden "$work/entries.csv" --password-stdin >/dev/null 2>&1
if ((peer)); then
  printf '%s\n%s\n' "$password" "$password" |
    keepassxc-cli import -q -p -t 100 "$work/entries.xml" "$work/peer.kdbx" >/dev/null 2>&1
fi

ours_lines=$(printf '%s\n' "$password" | "$cli" list --password-stdin 2>/dev/null | wc -l)
echo "Listed: quillbox-cli $ours_lines lines"
if ((peer)); then
  peer_lines=$(printf '%s\n' "$password" | keepassxc-cli ls -q -R -f "$work/peer.kdbx" 2>/dev/null | wc -l)
  echo "Listed: keepassxc-cli $peer_lines lines"
fi

# One timed run: "seconds kilobytes" of the whole process.
timed() {
  /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>&1 <<<"$password"
  cat "$work/time"
}
: >"$work/ours"
: >"$work/peer"
for ((i = 0; i < runs; i++)); do
  timed "${pin[@]}" "$cli" list --password-stdin >>"$work/ours"
  if ((peer)); then
    timed "${pin[@]}" keepassxc-cli ls -q -R -f "$work/peer.kdbx" >>"$work/peer"
  fi
done

median() { sort -n -k"$2" "$1" | awk -v k="$2" '{v[NR]=$k} END {print v[int((NR+1)/2)]}'; }
ours_s=$(median "$work/ours" 1)
ours_kb=$(median "$work/ours" 2)
echo
printf '%-44s %8s s   peak %7s KB\n' "quillbox-cli list ($runs runs, median)" "$ours_s" "$ours_kb"
((peer)) || exit 0
peer_s=$(median "$work/peer" 1)
peer_kb=$(median "$work/peer" 2)
printf '%-44s %8s s   peak %7s KB\n' "keepassxc-cli ls -R -f ($runs runs, median)" "$peer_s" "$peer_kb"
awk -v a="$peer_s" -v b="$ours_s" -v m="$ours_kb" -v p="$peer_kb" 'BEGIN {
  printf "quillbox-cli is %.2f x faster (goal >= 10), peak memory %.2f x the peer'"'"'s (goal <= 0.5)\n",
         a / b, m / p }'
