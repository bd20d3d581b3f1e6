#!/usr/bin/env bash
# Builds Quillbox if needed and starts it. When the user has no server settings of their
# own, a private MariaDB is set up once under the user's data folder and started, and
# Quillbox is pointed at it through a settings file of its own (mode 0600).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
if [ ! -x build/src/runner/quillbox ] || [ ! -f build/assets/fonts/Inter-Regular.otf ]; then
  bash scripts/setup.sh "$root/build"
fi
cmake --preset default >/dev/null
cmake --build --preset default --target quillbox quillbox-cli

config_home="${XDG_CONFIG_HOME:-$HOME/.config}"
data_home="${XDG_DATA_HOME:-$HOME/.local/share}"
if [ -z "${QUILLBOX_SERVER_CONFIG:-}" ] && [ ! -f "$config_home/Quillbox/server.json" ]; then
  private="$data_home/Quillbox/private-mariadb"
  mkdir -p "$private"; chmod 700 "$data_home/Quillbox" "$private"
  bash scripts/mariadb.sh start "$private" --plain-only
  # shellcheck disable=SC1091
  source "$private/mariadb.env"
  settings="$data_home/Quillbox/private-server.json"
  if [ ! -f "$settings" ]; then
    (umask 077; cat >"$settings" <<JSON
{
  "version": 1,
  "hosts": ["$QB_DB_HOST"],
  "port": $QB_DB_PLAIN_PORT,
  "database": "quillbox",
  "user": "$QB_DB_USER",
  "password": "$QB_DB_PASSWORD",
  "tls": false
}
JSON
    )
  else
    # the private server may have moved to another free port since the last start
    sed -i -E "s/\"port\": [0-9]+/\"port\": $QB_DB_PLAIN_PORT/" "$settings"
  fi
  mariadb --no-defaults --socket="$QB_DB_PLAIN_SOCKET" -uroot \
    -e 'CREATE DATABASE IF NOT EXISTS quillbox CHARACTER SET utf8mb4'
  export QUILLBOX_SERVER_CONFIG="$settings"
  echo "Quillbox uses its private MariaDB on 127.0.0.1:$QB_DB_PLAIN_PORT (settings: $settings)"
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  exec xvfb-run -a build/src/runner/quillbox "$@"
fi
exec build/src/runner/quillbox "$@"
