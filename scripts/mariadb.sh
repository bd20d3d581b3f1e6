#!/usr/bin/env bash
# A private MariaDB on loopback, under a folder of its own.
#
#   scripts/mariadb.sh start DIR [--plain-only]   start a plain and a TLS instance (or plain only)
#   scripts/mariadb.sh stop DIR                   stop them
#
# Each instance listens on 127.0.0.1 on a free port and on a socket under DIR. A database user
# with a random password may do everything; where everything listens and who may log in is
# written to DIR/mariadb.env (mode 0600) as shell assignments:
#   QB_DB_HOST, QB_DB_PLAIN_PORT, QB_DB_PLAIN_SOCKET, QB_DB_TLS_PORT, QB_DB_TLS_SOCKET,
#   QB_DB_USER, QB_DB_PASSWORD
# Starting again reuses the data and, when still free, the ports of the last start.
set -euo pipefail

cmd="${1:-}"; dir="${2:-}"; mode="${3:-}"
[ -n "$cmd" ] && [ -n "$dir" ] || { echo "usage: $0 start|stop DIR [--plain-only]" >&2; exit 64; }
mkdir -p "$dir"; dir="$(cd "$dir" && pwd)"
envfile="$dir/mariadb.env"
user_args=()
if [ "$(id -u)" -eq 0 ]; then user_args=(--user=root); fi

port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
pick_port() { # a free port, preferring the one given
  local want="${1:-}"
  if [ -n "$want" ] && port_free "$want"; then echo "$want"; return; fi
  local p
  for _ in $(seq 1 200); do
    p=$((20000 + RANDOM % 30000))
    if port_free "$p"; then echo "$p"; return; fi
  done
  echo "mariadb.sh: no free port" >&2; exit 1
}

alive() { # the pid runs and is not a zombie
  local pid="$1" state
  [ -d "/proc/$pid" ] || return 1
  state="$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null || echo Z)"
  [ "$state" != "Z" ]
}

stop_instance() {
  local name="$1" pidfile="$dir/$1/mariadbd.pid" pid
  [ -f "$pidfile" ] || return 0
  pid="$(cat "$pidfile")"
  if alive "$pid"; then
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 1 300); do alive "$pid" || break; sleep 0.1; done
    if alive "$pid"; then kill -KILL "$pid" 2>/dev/null || true; fi
  fi
  rm -f "$pidfile"
  echo "mariadb.sh: $name stopped"
}

init_template() {
  [ -d "$dir/template/mysql" ] && return 0
  rm -rf "$dir/template"; mkdir -p "$dir/template"
  mariadb-install-db --no-defaults "${user_args[@]}" --datadir="$dir/template" \
    --auth-root-authentication-method=socket --auth-root-socket-user="$(id -un)" \
    --skip-test-db >"$dir/install.log" 2>&1 || { cat "$dir/install.log" >&2; exit 1; }
}

make_cert() {
  [ -f "$dir/tls/cert.pem" ] && return 0
  mkdir -p "$dir/tls"
  openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=127.0.0.1" \
    -keyout "$dir/tls/key.pem" -out "$dir/tls/cert.pem" >/dev/null 2>&1
}

start_instance() { # name port [tls]
  local name="$1" port="$2" tls="${3:-}" base="$dir/$1"
  mkdir -p "$base" "$base/tmp"
  if [ -f "$base/mariadbd.pid" ] && alive "$(cat "$base/mariadbd.pid")"; then return 0; fi
  [ -d "$base/data/mysql" ] || { rm -rf "$base/data"; cp -a "$dir/template" "$base/data"; }
  local extra=()
  if [ -n "$tls" ]; then extra=(--ssl-cert="$dir/tls/cert.pem" --ssl-key="$dir/tls/key.pem"); fi
  setsid mariadbd --no-defaults "${user_args[@]}" --datadir="$base/data" \
    --socket="$base/mysqld.sock" --port="$port" --bind-address=127.0.0.1 \
    --skip-name-resolve --pid-file="$base/mariadbd.pid" --log-error="$base/error.log" --tmpdir="$base/tmp" \
    --innodb-buffer-pool-size=64M --innodb-flush-log-at-trx-commit=2 --skip-log-bin \
    --max-connections=500 --character-set-server=utf8mb4 --collation-server=utf8mb4_unicode_ci "${extra[@]}" </dev/null >/dev/null 2>&1 &
  for _ in $(seq 1 300); do
    if mariadb-admin --no-defaults --socket="$base/mysqld.sock" -uroot ping >/dev/null 2>&1; then
      mariadb --no-defaults --socket="$base/mysqld.sock" -uroot <<SQL
CREATE USER IF NOT EXISTS '$QB_DB_USER'@'%' IDENTIFIED BY '$QB_DB_PASSWORD';
CREATE USER IF NOT EXISTS '$QB_DB_USER'@'localhost' IDENTIFIED BY '$QB_DB_PASSWORD';
GRANT ALL PRIVILEGES ON *.* TO '$QB_DB_USER'@'%' WITH GRANT OPTION;
GRANT ALL PRIVILEGES ON *.* TO '$QB_DB_USER'@'localhost' WITH GRANT OPTION;
SQL
      echo "mariadb.sh: $name ready on 127.0.0.1:$port"
      return 0
    fi
    sleep 0.1
  done
  echo "mariadb.sh: $name did not start; its log follows" >&2
  cat "$base/error.log" >&2 || true
  exit 1
}

case "$cmd" in
start)
  old_plain=""; old_tls=""
  if [ -f "$envfile" ]; then
    # shellcheck disable=SC1090
    source "$envfile"; old_plain="${QB_DB_PLAIN_PORT:-}"; old_tls="${QB_DB_TLS_PORT:-}"
  fi
  QB_DB_USER="${QB_DB_USER:-quillbox}"
  QB_DB_PASSWORD="${QB_DB_PASSWORD:-$(head -c 18 /dev/urandom | base64 | tr -d '/+=')}"
  init_template
  plain_port="$(cat "$dir/plain/port" 2>/dev/null || true)"
  if ! { [ -f "$dir/plain/mariadbd.pid" ] && alive "$(cat "$dir/plain/mariadbd.pid")"; }; then
    plain_port="$(pick_port "$old_plain")"
  fi
  mkdir -p "$dir/plain"; echo "$plain_port" >"$dir/plain/port"
  start_instance plain "$plain_port"
  tls_port=""
  if [ "$mode" != "--plain-only" ]; then
    make_cert
    tls_port="$(cat "$dir/tls/port" 2>/dev/null || true)"
    if ! { [ -f "$dir/tls/mariadbd.pid" ] && alive "$(cat "$dir/tls/mariadbd.pid")"; }; then
      tls_port="$(pick_port "$old_tls")"
    fi
    echo "$tls_port" >"$dir/tls/port"
    start_instance tls "$tls_port" tls
  fi
  umask 077
  cat >"$envfile" <<ENV
QB_DB_HOST=127.0.0.1
QB_DB_PLAIN_PORT=$plain_port
QB_DB_PLAIN_SOCKET=$dir/plain/mysqld.sock
QB_DB_TLS_PORT=$tls_port
QB_DB_TLS_SOCKET=${tls_port:+$dir/tls/mysqld.sock}
QB_DB_USER=$QB_DB_USER
QB_DB_PASSWORD=$QB_DB_PASSWORD
ENV
  chmod 600 "$envfile"
  ;;
stop)
  stop_instance plain
  stop_instance tls
  ;;
*)
  echo "usage: $0 start|stop DIR [--plain-only]" >&2; exit 64 ;;
esac
