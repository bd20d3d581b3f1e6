# What the shell benches share: a private MariaDB in a fresh folder and a home of its own
# (without a desktop secret store) for the built quillbox-cli, with a vault made from
# $password. Sourced by bench/peer_compare.sh and bench/startup_compare.sh, which set `root`,
# `password` and `targets` (the build targets they need) first; the folder is `work`, removed
# with the server on exit.
cd "$root"
cmake --preset default >/dev/null
cmake --build --preset default --target quillbox-cli "${targets[@]}" >/dev/null
cli="$root/build/src/cli/quillbox-cli"

work="$(mktemp -d)"
cleanup() {
  bash "$root/scripts/mariadb.sh" stop "$work/db" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

bash scripts/mariadb.sh start "$work/db" --plain-only >/dev/null
# shellcheck disable=SC1091
source "$work/db/mariadb.env"
mariadb --no-defaults --socket="$QB_DB_PLAIN_SOCKET" -uroot \
  -e 'CREATE DATABASE bench CHARACTER SET utf8mb4'
(umask 077; cat >"$work/server.json" <<JSON
{"version": 1, "hosts": ["$QB_DB_HOST"], "port": $QB_DB_PLAIN_PORT, "database": "bench",
 "user": "$QB_DB_USER", "password": "$QB_DB_PASSWORD", "tls": false}
JSON
)
export QUILLBOX_SERVER_CONFIG="$work/server.json"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
unset DBUS_SESSION_BUS_ADDRESS
printf '%s\n' "$password" | "$cli" init --password-stdin >/dev/null 2>&1
