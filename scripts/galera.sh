#!/usr/bin/env bash
# A private three-node MariaDB Galera cluster on loopback, under a folder of its own.
#
#   scripts/galera.sh start DIR       start nodes 1, 2 and 3 (a fresh cluster every time)
#   scripts/galera.sh stop DIR        stop them and remove their data
#   scripts/galera.sh isolate DIR N   cut node N off the others (it leaves the primary component)
#   scripts/galera.sh rejoin DIR N    let node N back in and wait until it is synced again
#
# Node N listens on 127.0.0.N; all three share one SQL port, as the hosts of one setting do,
# and each has a socket of its own for root. Node 1 is made from a data folder initialised
# once (kept between runs) and starts a new cluster; nodes 2 and 3 start empty and receive
# their data from it (rsync). A database user with a random password may do everything from
# 127.0.0.%. Where everything listens and who may log in is written to DIR/galera.env (mode
# 0600) as shell assignments:
#   QB_GALERA_HOSTS (127.0.0.1,127.0.0.2,127.0.0.3), QB_GALERA_PORT,
#   QB_GALERA_SOCKETS (the three sockets, in node order), QB_GALERA_USER, QB_GALERA_PASSWORD
# Without the Galera library (Debian package galera-4) or rsync, start says so, writes
# QB_GALERA_UNAVAILABLE=1 and QB_GALERA_REASON instead, and succeeds, so that tests skip.
# Every wait is bounded.
set -euo pipefail

cmd="${1:-}"; dir="${2:-}"; node="${3:-}"
usage() { echo "usage: $0 start|stop DIR | isolate|rejoin DIR 1|2|3" >&2; exit 64; }
[ -n "$cmd" ] && [ -n "$dir" ] || usage
mkdir -p "$dir"; dir="$(cd "$dir" && pwd)"
envfile="$dir/galera.env"
provider=/usr/lib/galera/libgalera_smm.so
nodes=(1 2 3)
start_limit=120 # seconds for the whole start (a busy 2-core machine is slow at the copies)
stop_limit=30  # seconds for each node to shut down

# As root the servers run as mysql (rsync hands the data over as the server's own user), so
# their folders belong to mysql; otherwise they run as the caller.
as_root=0
if [ "$(id -u)" -eq 0 ]; then as_root=1; fi

log() { echo "galera.sh: $*"; }
fail() { echo "galera.sh: $*" >&2; exit 1; }

# The folder that holds the template and the nodes: under DIR when the server's user can
# reach it, else a folder of its own under /tmp (a checkout under /root, say), remembered in
# DIR/nodes-dir.
base_dir() {
  if [ -f "$dir/nodes-dir" ]; then cat "$dir/nodes-dir"; return; fi
  echo "$dir/nodes"
}

choose_base() {
  local base="$dir/nodes"
  mkdir -p "$base"; chmod 755 "$dir" "$base"
  if ((as_root)); then
    chown mysql:mysql "$base"
    if ! runuser -u mysql -- test -w "$base" 2>/dev/null; then
      if [ ! -f "$dir/nodes-dir" ] || [ ! -d "$(cat "$dir/nodes-dir")" ]; then
        base="$(mktemp -d /tmp/qb-galera.XXXXXX)"
        echo "$base" >"$dir/nodes-dir"
      fi
      base="$(cat "$dir/nodes-dir")"
      chmod 755 "$base"; chown mysql:mysql "$base"
    fi
  fi
  echo "$base"
}

alive() { # the pid runs and is not a zombie
  local pid="$1" state
  [ -d "/proc/$pid" ] || return 1
  state="$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null || echo Z)"
  [ "$state" != "Z" ]
}

port_free() { # free on every node's address
  local a
  for a in "${nodes[@]}"; do
    if (exec 3<>"/dev/tcp/127.0.0.$a/$1") 2>/dev/null; then return 1; fi
  done
}

pick_ports() { # four distinct free ports: SQL, group communication, IST, SST
  local picked=() p
  for _ in $(seq 1 400); do
    p=$((20000 + RANDOM % 30000))
    [[ " ${picked[*]} " == *" $p "* ]] && continue
    port_free "$p" && picked+=("$p")
    ((${#picked[@]} == 4)) && { echo "${picked[*]}"; return; }
  done
  fail "no free ports"
}

# The data folder lets the caller's own system account in through the socket without a
# password: root when run as root.
admin_user="$(id -un)"

root_sql() { # node, statement: runs as the admin through the node's socket, bounded
  timeout 10 mariadb --no-defaults --socket="$(base_dir)/node$1/mysqld.sock" -u"$admin_user" -N -B \
    -e "$2" 2>/dev/null
}

# The node's wsrep_local_state_comment, wsrep_cluster_status and wsrep_cluster_size, as
# "Synced Primary 3".
node_state() {
  root_sql "$1" "SELECT MAX(IF(VARIABLE_NAME='WSREP_LOCAL_STATE_COMMENT',VARIABLE_VALUE,NULL)),
      MAX(IF(VARIABLE_NAME='WSREP_CLUSTER_STATUS',VARIABLE_VALUE,NULL)),
      MAX(IF(VARIABLE_NAME='WSREP_CLUSTER_SIZE',VARIABLE_VALUE,NULL))
    FROM information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME IN
      ('WSREP_LOCAL_STATE_COMMENT','WSREP_CLUSTER_STATUS','WSREP_CLUSTER_SIZE')" | tr '\t' ' '
}

# Waits until `test` holds for node N's state, up to the deadline (seconds since the epoch).
wait_state() { # node, deadline, test (a function of the state's three words)
  local n="$1" deadline="$2" test="$3" state
  while :; do
    state="$(node_state "$n" || true)"
    # shellcheck disable=SC2086
    "$test" $state && return 0
    [ "$(date +%s)" -lt "$deadline" ] || { log "node $n is \"$state\"" >&2; return 1; }
    if [ -f "$(base_dir)/node$n/server.pid" ]; then
      alive "$(cat "$(base_dir)/node$n/server.pid")" || { log "node $n exited" >&2; return 1; }
    fi
    sleep 0.2
  done
}
is_synced() { [ "${1:-}" = Synced ] && [ "${2:-}" = Primary ]; }
is_cut_off() { [ -n "${2:-}" ] && [ "$2" != Primary ]; }
is_whole() { is_synced "$@" && [ "${3:-}" = 3 ]; }
is_without_one() { is_synced "$@" && [ "${3:-}" = 2 ]; }

stop_node() {
  local n="$1" nodedir pid
  nodedir="$(base_dir)/node$n"
  [ -f "$nodedir/server.pid" ] || return 0
  pid="$(cat "$nodedir/server.pid")"
  # A pid left from a run that did not stop may belong to another program by now.
  if alive "$pid" && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = mariadbd ]; then
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 1 $((stop_limit * 10))); do alive "$pid" || break; sleep 0.1; done
    if alive "$pid"; then kill -KILL "$pid" 2>/dev/null || true; fi
    # What the server started for a transfer (the rsync daemon, its script) ends with it:
    # they share the server's process group.
    kill -KILL -- "-$pid" 2>/dev/null || true
  fi
  rm -f "$nodedir/mariadbd.pid" "$nodedir/server.pid"
  log "node $n stopped"
}

stop_all() {
  local n
  # One after another, last first: each leaves a cluster that sees it go (nodes leaving at
  # the same moment wait out each other's timeouts).
  stop_node 3; stop_node 2; stop_node 1
  # The nodes' logs stay in DIR/logs until the next stop; their data goes.
  mkdir -p "$dir/logs"
  for n in "${nodes[@]}"; do
    if [ -f "$(base_dir)/node$n/error.log" ]; then cp -f "$(base_dir)/node$n/error.log" "$dir/logs/node$n.log"; fi
    rm -rf "$(base_dir)/node$n"
  done
}

init_template() { # base
  local base="$1"
  [ -d "$base/template/mysql" ] && return 0
  rm -rf "$base/template"
  local user_args=()
  if ((as_root)); then user_args=(--user=mysql); fi
  mariadb-install-db --no-defaults "${user_args[@]}" --datadir="$base/template" \
    --auth-root-authentication-method=socket --auth-root-socket-user="$admin_user" \
    --skip-test-db >"$base/install.log" 2>&1 || { cat "$base/install.log" >&2; exit 1; }
}

start_node() { # node, base, ports..., [--wsrep-new-cluster]
  local n="$1" base="$2" sql="$3" gcomm="$4" ist="$5" sst="$6" first="${7:-}"
  local nodedir="$base/node$n" addr="127.0.0.$n"
  mkdir -p "$nodedir/data"
  if [ -n "$first" ]; then rm -rf "$nodedir/data"; cp -a "$base/template" "$nodedir/data"; fi
  chmod 755 "$nodedir" "$nodedir/data"
  if ((as_root)); then chown -R mysql:mysql "$nodedir"; fi
  local extra=()
  if ((as_root)); then extra+=(--user=mysql); fi
  if [ -n "$first" ]; then extra+=(--wsrep-new-cluster); fi
  setsid mariadbd --no-defaults "${extra[@]}" --datadir="$nodedir/data" \
    --socket="$nodedir/mysqld.sock" --port="$sql" --bind-address="$addr" \
    --skip-name-resolve --pid-file="$nodedir/mariadbd.pid" --log-error="$nodedir/error.log" \
    --innodb-buffer-pool-size=64M --innodb-flush-log-at-trx-commit=2 --skip-log-bin \
    --max-connections=300 --character-set-server=utf8mb4 --collation-server=utf8mb4_unicode_ci \
    --binlog-format=ROW --innodb-autoinc-lock-mode=2 --wsrep-on=ON \
    --wsrep-provider="$provider" --wsrep-cluster-name="$cluster_name" \
    --wsrep-cluster-address="gcomm://127.0.0.1:$gcomm,127.0.0.2:$gcomm,127.0.0.3:$gcomm" \
    --wsrep-node-name="node$n" --wsrep-node-address="$addr:$gcomm" \
    --wsrep-sst-method=rsync --wsrep-sst-receive-address="$addr:$sst" \
    --wsrep-provider-options="base_host=$addr;base_port=$gcomm;gmcast.listen_addr=tcp://$addr:$gcomm;ist.recv_addr=$addr:$ist;gcache.size=64M" \
    </dev/null >/dev/null 2>&1 &
  # setsid runs in place (a background job leads no group), so this is the server's pid and
  # the id of its process group.
  echo $! >"$nodedir/server.pid"
}

write_env() { # lines...
  local tmp="$envfile.tmp"
  (umask 077; printf '%s\n' "$@" >"$tmp")
  chmod 600 "$tmp"; mv -f "$tmp" "$envfile"
}

unavailable() {
  log "$1; the cluster tests are skipped"
  write_env "QB_GALERA_UNAVAILABLE=1" "QB_GALERA_REASON=\"$1\""
  exit 0
}

admin_node() { # checks N for isolate/rejoin
  case "$node" in 1|2|3) ;; *) usage ;; esac
  [ -S "$(base_dir)/node$node/mysqld.sock" ] || fail "node $node is not running"
}

case "$cmd" in
start)
  began="$(date +%s%N)"
  rm -f "$envfile"
  [ -f "$provider" ] || unavailable "no Galera library ($provider; Debian package galera-4)"
  command -v rsync >/dev/null || unavailable "no rsync (Debian package rsync)"
  if ((as_root)) && ! id mysql >/dev/null 2>&1; then
    unavailable "no mysql user to run the nodes as (Debian package mariadb-server)"
  fi
  stop_all
  base="$(choose_base)"
  init_template "$base"
  read -r sql_port gcomm_port ist_port sst_port <<<"$(pick_ports)"
  cluster_name="qb-test-$$-$RANDOM"
  deadline=$(($(date +%s) + start_limit))
  trap 'echo "galera.sh: the cluster did not start; node logs follow" >&2;
        for n in 1 2 3; do echo "--- node $n" >&2; tail -n 40 "$base/node$n/error.log" >&2 2>/dev/null || true; done;
        stop_all' ERR
  for n in "${nodes[@]}"; do
    first=""; if [ "$n" = 1 ]; then first=--wsrep-new-cluster; fi
    start_node "$n" "$base" "$sql_port" "$gcomm_port" "$ist_port" "$sst_port" $first
    wait_state "$n" "$deadline" is_synced
    log "node $n synced on 127.0.0.$n:$sql_port"
  done
  user=quillbox
  password="$(head -c 18 /dev/urandom | base64 | tr -d '/+=')"
  root_sql 1 "CREATE USER '$user'@'127.0.0.%' IDENTIFIED BY '$password';
              GRANT ALL PRIVILEGES ON *.* TO '$user'@'127.0.0.%' WITH GRANT OPTION;"
  # The user reaches the other nodes through replication: wait until they know it.
  for n in 2 3; do
    until [ "$(root_sql "$n" "SET SESSION wsrep_sync_wait=1;
        SELECT COUNT(*) FROM mysql.global_priv WHERE User='$user'" || true)" = 1 ]; do
      [ "$(date +%s)" -lt "$deadline" ] || false
      sleep 0.1
    done
  done
  trap - ERR
  write_env "QB_GALERA_HOSTS=127.0.0.1,127.0.0.2,127.0.0.3" "QB_GALERA_PORT=$sql_port" \
    "QB_GALERA_SOCKETS=$base/node1/mysqld.sock,$base/node2/mysqld.sock,$base/node3/mysqld.sock" \
    "QB_GALERA_USER=$user" "QB_GALERA_PASSWORD=$password"
  took=$((($(date +%s%N) - began) / 100000000))
  log "cluster ready in $((took / 10)).$((took % 10)) s"
  ;;
stop)
  stop_all
  ;;
isolate)
  admin_node
  root_sql "$node" "SET GLOBAL wsrep_provider_options='gmcast.isolate=1'" >/dev/null
  deadline=$(($(date +%s) + 60))
  wait_state "$node" "$deadline" is_cut_off || fail "node $node is still primary"
  # The others go on as a cluster of two (until they agree on that, their writes wait).
  for n in "${nodes[@]}"; do
    [ "$n" = "$node" ] || wait_state "$n" "$deadline" is_without_one || fail "node $n did not go on"
  done
  log "node $node isolated"
  ;;
rejoin)
  admin_node
  root_sql "$node" "SET GLOBAL wsrep_provider_options='gmcast.isolate=0'" >/dev/null
  deadline=$(($(date +%s) + 60))
  for n in "$node" "${nodes[@]}"; do
    wait_state "$n" "$deadline" is_whole || fail "node $n does not see all three nodes"
  done
  log "node $node rejoined"
  ;;
*)
  usage ;;
esac
