#!/usr/bin/env bash
# `make cluster`: the game server as it runs beyond one machine, on this one. A throw-away PostgreSQL
# cluster (tools/pg-cluster.sh) and a throw-away Redis for the rooms (tools/redis-run.sh), INSTANCES (3)
# anvilcrest-server instances on free 127.0.0.1 ports sharing both, and nginx in front of them as the load
# balancer (its own config, pid and logs in the run's folder; no system service).
#   tools/cluster.sh [BUILD]                 prints the balancer's address, runs until Ctrl-C
#   tools/cluster.sh BUILD -- COMMAND ...    runs COMMAND with ANVIL_SERVER=127.0.0.1:PORT (the balancer)
#                                            and ANVIL_CLUSTER_DIR set, and ends with its exit status
# Everything is stopped and removed when the run ends, however it ends. Logs: $ANVIL_CLUSTER_DIR/*.log
# while it runs (KEEP_LOGS=DIR copies them there at the end). CLUSTER_DB=LOCATION puts the instances on
# that database (a PostgreSQL URI, or an SQLite file for one instance) instead of a throw-away cluster.
set -euo pipefail
build="${1:-build}"
shift || true
[ "${1:-}" = "--" ] && shift
root="$(cd "$(dirname "$0")/.." && pwd)"
server_bin="$root/$build/server/anvilcrest-server"
[ -x "$server_bin" ] || server_bin="$build/server/anvilcrest-server"
[ -x "$server_bin" ] || { echo "no anvilcrest-server under $build (build it first)" >&2; exit 1; }
command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] || { echo "nginx not found: apt-get install nginx" >&2; exit 3; }
nginx_bin="$(command -v nginx || echo /usr/sbin/nginx)"
instances="${INSTANCES:-3}"

# Below /tmp, where PostgreSQL's own user can reach its data.
work="$(mktemp -d /tmp/anvil-cluster-XXXXXX)"
chmod 755 "$work"
pids=()
stop_all() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    [ -z "${KEEP_LOGS:-}" ] || { mkdir -p "$KEEP_LOGS"; cp "$work"/*.log "$KEEP_LOGS"/ 2>/dev/null || true; }
    "$root/tools/pg-cluster.sh" stop "$work/pg" || true
    "$root/tools/redis-run.sh" stop "$work/redis" || true
    rm -rf "$work"
}
trap stop_all EXIT
trap 'exit 130' INT TERM

if [ -n "${CLUSTER_DB:-}" ]; then
    uri="$CLUSTER_DB"
else
    uri="$("$root/tools/pg-cluster.sh" start "$work/pg" $$)"
fi
# The rooms of all instances are in one Redis: a room's players may be on any of them.
redis="$("$root/tools/redis-run.sh" start "$work/redis" $$)"

# Each instance picks its own port and says which; they start together, and the schema is migrated once.
for i in $(seq "$instances"); do
    "$server_bin" --listen 127.0.0.1:0 --admin-listen 127.0.0.1:0 --db "$uri" --config "$root/data/settings.json" \
        --rooms "$redis" ${ANVIL_STORES:+--stores "$ANVIL_STORES"} ${SERVER_ARGS:-} >"$work/server$i.log" 2>&1 &
    pids+=($!)
done
ports=()
for i in $(seq "$instances"); do
    port=""
    for _ in $(seq 200); do
        port="$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/server$i.log")"
        [ -n "$port" ] && break
        kill -0 "${pids[$((i - 1))]}" 2>/dev/null || { cat "$work/server$i.log" >&2; exit 1; }
        sleep 0.05
    done
    [ -n "$port" ] || { echo "instance $i did not start listening" >&2; cat "$work/server$i.log" >&2; exit 1; }
    echo "$port" >"$work/server$i.port"
    ports+=("$port")
done

# Every instance has its operator console on a port of its own; they share the database, so one operator
# account with a new random password each run (never a built-in one, given on standard input) signs in to
# any of them.
consoles=""
for i in $(seq "$instances"); do
    console=""
    for _ in $(seq 100); do # the line follows the game port's
        console="$(sed -n 's|.*operator console on \(http://127\.0\.0\.1:[0-9]*/\).*|\1|p' "$work/server$i.log")"
        [ -n "$console" ] && break
        sleep 0.05
    done
    consoles+="${consoles:+ }${console:-(instance $i: no console, see its log)}"
done
console_password="$(python3 -c 'import secrets; print(secrets.token_urlsafe(15))')"
printf '%s\n' "$console_password" |
    "$server_bin" admin --db "$uri" operator add operator --role admin >"$work/operator.log" 2>&1 ||
    { cat "$work/operator.log" >&2; exit 1; }
echo "Operator console: $consoles (name: operator, password for this run: $console_password)"

balancer="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
# Any instance answers any request: sessions, fights and multiplayer games live in the database. The
# balancer's limits and what it does with a frozen or dead instance: tools/nginx-balancer.sh.
NGINX_ERROR_LOG="$work/nginx.log" "$root/tools/nginx-balancer.sh" "$work/nginx" "$balancer" "${ports[@]}"
"$nginx_bin" -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' 2>>"$work/nginx.log" &
pids+=($!)
for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$balancer") 2>/dev/null && break
    kill -0 "${pids[-1]}" 2>/dev/null || { cat "$work/nginx.log" >&2; exit 1; }
    sleep 0.05
done
echo "$balancer" >"$work/balancer.port"
echo "$uri" >"$work/db.uri"

export ANVIL_SERVER="127.0.0.1:$balancer" ANVIL_CLUSTER_DIR="$work"
if [ $# -gt 0 ]; then
    status=0
    "$@" || status=$?
    exit "$status"
fi
echo "cluster: nginx on $ANVIL_SERVER in front of $instances instances on PostgreSQL $uri, rooms on $redis"
echo "(the game: ANVIL_SERVER=$ANVIL_SERVER; logs in $work; Ctrl-C stops everything)"
while kill -0 "${pids[-1]}" 2>/dev/null; do sleep 1; done
