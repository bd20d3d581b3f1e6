#!/usr/bin/env bash
# Runs a Windows program under Wine: a private prefix (QUILLBOX_WINEPREFIX, made on first use),
# no Wine debug output, and a virtual X display of its own, so no desktop is needed or touched.
# Exits with the program's exit code. Usage: scripts/wine-run.sh PROGRAM.exe [ARGS...]
set -uo pipefail
prefix="${QUILLBOX_WINEPREFIX:?QUILLBOX_WINEPREFIX names the Wine prefix to use}"

if [ -z "${QUILLBOX_WINE_DISPLAY:-}" ]; then
  # xvfb-run waits for the display and removes it afterwards.
  QUILLBOX_WINE_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$0" "$@"
fi

wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine="$(command -v wine64 || command -v wine)"
wineserver=/usr/lib/wine/wineserver
[ -x "$wineserver" ] || wineserver="$(command -v wineserver)"

export WINEPREFIX="$prefix" WINEDEBUG=-all
# Nothing to install or integrate: no .NET or HTML engine prompts, no desktop menu entries.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEARCH=win64

# A prefix is used only once it was made completely; a half-made one is made again.
if [ ! -f "$prefix/.quillbox-ready" ]; then
  rm -rf "$prefix"
  mkdir -p "$(dirname "$prefix")"
  if ! "$wine" wineboot --init </dev/null >/dev/null 2>&1; then
    echo "wine-run: cannot make the Wine prefix $prefix" >&2
    "$wineserver" -k >/dev/null 2>&1
    exit 1
  fi
  "$wineserver" -w
  touch "$prefix/.quillbox-ready"
fi

"$wine" "$@" </dev/null
code=$?
# The server lingers a few seconds after its last process; this prefix is ours, so end it now.
"$wineserver" -k >/dev/null 2>&1
"$wineserver" -w >/dev/null 2>&1
exit "$code"
