#!/usr/bin/env bash
# Load figures for several server instances: wrk on loopback, 64 connections, 10 s, against /upgrade.php
# (real upgrades: a random piece of a random player, PLAYERS of them with gold and ten pieces) and
# /userinfo.php (one device logging in again and again, as bench/server/load.sh does, and a random one of
# the PLAYERS devices logging in), each through nginx (tools/cluster.sh) to
#   sqlite-1   one instance on an SQLite file
#   pg-1 … pg-3   one, two and three instances on one throw-away PostgreSQL
# beside nginx serving a static file of the same size as an upgrade reply (the ceiling).
# Not run by ctest. Needs wrk, nginx, PostgreSQL's server binaries, psql, curl and python3.
#   bench/server/cluster-load.sh [BUILD_DIR]
set -euo pipefail
build="$(realpath "${1:-build}")"
root="$(cd "$(dirname "$0")/../.." && pwd)"
secs="${SECS:-10}" conns="${CONNS:-64}" players="${PLAYERS:-2000}"

if [ -n "${ANVIL_CLUSTER_DIR:-}" ]; then
    # Inside one cluster run: set the players up, load each endpoint, print its rows.
    base="http://$ANVIL_SERVER/ancrx_service"
    work="$ANVIL_CLUSTER_DIR"
    db="$(cat "$work/db.uri")"
    python3 "$root/bench/server/players.py" "$ANVIL_SERVER" "$players" "$work/players.txt" "$db"
    head -n1 "$work/players.txt" >"$work/one-device.txt"
    committed() {
        if [[ "$db" == postgres* ]]; then
            psql -qtAX "$db" -c "SELECT count(*) FROM ledger WHERE reason = 'upgrade'"
        else
            python3 -c 'import sqlite3, sys; print(sqlite3.connect(sys.argv[1]).execute(
                "SELECT count(*) FROM ledger WHERE reason = ?", ("upgrade",)).fetchone()[0])' "$db"
        fi
    }
    for run in "upgrade players.txt" "userinfo one-device.txt logins" "userinfo players.txt logins"; do
        read -r endpoint file mode <<<"$run"
        name="/$endpoint.php"
        [ "$endpoint" = userinfo ] && name="/userinfo.php ($(wc -l <"$work/$file") devices)"
        before="$(committed)"
        out="$(wrk -t4 -c"$conns" -d"${secs}s" --latency -s "$root/bench/server/requests.lua" "$base/$endpoint.php" \
            -- "$work/$file" $mode)"
        requests="$(awk '/requests in/ {print $1}' <<<"$out")"
        failures="$(awk '/^not a success/ {print $4}' <<<"$out")"
        # Upgrades: what the ledger gained. Logins: the replies with result 100, each sent once its
        # transaction committed (a login moves no gold).
        done=$((requests - failures))
        [ "$endpoint" = upgrade ] && done=$(($(committed) - before))
        printf '| %s | %s | %s | %s | %s | %s |\n' "$LABEL" "$name" \
            "$(awk -v n="$done" -v s="$secs" 'BEGIN {printf "%.0f", n / s}')" "$(awk '$1 == "50%" {print $2}' <<<"$out")" \
            "$(awk '$1 == "99%" {print $2}' <<<"$out")" "$failures"
    done
    exit 0
fi

[ -x "$build/server/anvilcrest-server" ] || { echo "no anvilcrest-server under $build" >&2; exit 1; }
work="$(mktemp -d /tmp/anvil-cluster-load-XXXXXX)"
chmod 755 "$work"
static_pid=""
trap '[ -z "$static_pid" ] || kill "$static_pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT

echo "wrk -t4 -c$conns -d${secs}s on 127.0.0.1, $(nproc) cores, $players players; through nginx"
echo
echo "Rates count what committed: upgrades in the ledger, logins answered with result 100. The last column"
echo "counts the replies that were not a success (any HTTP status but 200, or a body without result 100)."
echo "For one against three instances on cores of their own, alternated in one run: bench/server/scale.sh."
echo
echo "| target | endpoint | committed/s | p50 | p99 | not a success |"
echo "|---|---|---|---|---|---|"
# The ceiling: nginx serving the same bytes as an upgrade reply, statically.
size="${REPLY_BYTES:-7079}"
mkdir -p "$work/www" "$work/nginx"
head -c "$size" /dev/zero | tr '\0' 'x' >"$work/www/reply.txt"
chmod -R a+rX "$work/www"
port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 2;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 4096; }
http {
    access_log off;
    client_body_temp_path $work/nginx; proxy_temp_path $work/nginx; fastcgi_temp_path $work/nginx;
    uwsgi_temp_path $work/nginx; scgi_temp_path $work/nginx;
    keepalive_requests 1000000;
    server { listen 127.0.0.1:$port; root $work/www; location / { } }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' &
static_pid=$!
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/reply.txt" && break; sleep 0.1; done
out="$(wrk -t4 -c"$conns" -d"${secs}s" --latency "http://127.0.0.1:$port/reply.txt")"
printf '| nginx static (%s bytes) | — | %s | %s | %s | — |\n' "$size" "$(awk '/Requests\/sec/ {print $2}' <<<"$out")" \
    "$(awk '$1 == "50%" {print $2}' <<<"$out")" "$(awk '$1 == "99%" {print $2}' <<<"$out")"
kill "$static_pid"
wait "$static_pid" 2>/dev/null || true
static_pid=""

# The load drives a few players at machine speed: without the per-player rate limit.
export SERVER_ARGS="${SERVER_ARGS:-} --rate-limit 0"
CLUSTER_DB="$work/load.sqlite" INSTANCES=1 LABEL=sqlite-1 "$root/tools/cluster.sh" "$build" -- "$0" "$build"
for n in 1 2 3; do
    INSTANCES=$n LABEL=pg-$n "$root/tools/cluster.sh" "$build" -- "$0" "$build"
done
