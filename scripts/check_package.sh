#!/usr/bin/env bash
# Checks a built Quillbox package the way a fresh machine would meet it: unpacks it into a
# temporary root, checks its file list and its computed dependencies, runs both programs from
# that root (the window's library and the assets must come from there), and validates the
# desktop entry and the AppStream metadata. Usage: scripts/check_package.sh quillbox_*.deb
set -uo pipefail
deb="$1"
failures=0
fail() { echo "check_package: FAIL: $*"; failures=$((failures + 1)); }

root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root" || { echo "check_package: cannot unpack $deb"; exit 1; }
files="$(cd "$root" && find . -type f -o -type l | sed 's|^\./|/|' | sort)"

expected=(
  /usr/bin/quillbox
  /usr/bin/quillbox-cli
  /usr/lib/quillbox/libquillbox_app.so
  /usr/share/applications/quillbox.desktop
  /usr/share/icons/hicolor/scalable/apps/quillbox.svg
  /usr/share/metainfo/org.quillbox.Quillbox.metainfo.xml
  /usr/share/man/man1/quillbox.1.gz
  /usr/share/man/man1/quillbox-cli.1.gz
  /usr/share/bash-completion/completions/quillbox-cli
  /usr/share/zsh/vendor-completions/_quillbox-cli
  /usr/share/fish/vendor_completions.d/quillbox-cli.fish
  /usr/share/quillbox/assets/fonts/Inter-Regular.otf
  /usr/share/quillbox/assets/fonts/JetBrainsMono-Regular.ttf
  /usr/share/quillbox/assets/fonts/MaterialIcons-Regular.ttf
  /usr/share/quillbox/assets/fonts/MaterialIcons.css
  /usr/share/quillbox/assets/wordlists/eff_large_wordlist.txt
  /usr/share/quillbox/assets/licenses/fonts-inter.txt
  /usr/share/quillbox/assets/licenses/fonts-jetbrains-mono.txt
  /usr/share/quillbox/assets/licenses/fonts-material-design-icons-iconfont.txt
  /usr/share/quillbox/assets/licenses/diceware.txt
)
for size in 16 24 32 48 64 128 256 512; do
  expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/quillbox.png")
done
for f in "${expected[@]}"; do
  grep -qxF "$f" <<<"$files" || fail "the package has no $f"
done
outside="$(grep -v '^/usr/' <<<"$files")"
[ -z "$outside" ] || fail "files outside /usr: $outside"
for page in "$root"/usr/share/man/man1/*.gz; do
  gzip -t "$page" || fail "$(basename "$page") is not a valid gzip file"
done

# Dependencies worked out from the binaries, plus the plug-ins Qt loads by name.
depends="$(dpkg-deb -f "$deb" Depends)"
for dep in libqt6core6 libqt6widgets6 libqt6keychain1 libmariadb3 libssl3 qt6-qpa-plugins; do
  grep -q "\b$dep\b" <<<"$depends" || fail "Depends lacks $dep: $depends"
done
[ "$(dpkg-deb -f "$deb" Package)" = quillbox ] || fail "the package is not named quillbox"

# The programs run from the unpacked root: the window finds its library beside it (RPATH),
# and the command line its word list in the installed assets, not in any build tree.
version="$(dpkg-deb -f "$deb" Version)"
[ "$("$root/usr/bin/quillbox-cli" --version)" = "quillbox-cli $version" ] ||
  fail "quillbox-cli --version does not say $version"
[ "$("$root/usr/bin/quillbox" --version)" = "quillbox $version" ] ||
  fail "quillbox --version does not say $version"
lib="$(realpath -m "$(ldd "$root/usr/bin/quillbox" | awk '/libquillbox_app/ {print $3}')")"
[ "$lib" = "$root/usr/lib/quillbox/libquillbox_app.so" ] ||
  fail "the window loads its library from '$lib', not from the package"
phrase="$("$root/usr/bin/quillbox-cli" generate --style passphrase 2>&1)" ||
  fail "quillbox-cli finds no word list in the installed assets: $phrase"

desktop-file-validate "$root/usr/share/applications/quillbox.desktop" ||
  fail "desktop-file-validate refuses the desktop entry"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.quillbox.Quillbox.metainfo.xml" ||
  fail "appstreamcli refuses the metadata"

if ((failures)); then
  echo "check_package: $failures failure(s) in $deb"
  exit 1
fi
echo "check_package: $deb is complete ($(wc -l <<<"$files") files)"
