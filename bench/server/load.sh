#!/usr/bin/env bash
# Load figures for the reference server: wrk on loopback, 64 connections, 10 s, against /upgrade.php and
# /userinfo.php, beside nginx serving a static file of the same size (the ceiling on this machine), and
# the same upgrade load while 500 slow and 2000 idle connections are held.
#   upgrade.php       real upgrades: a random piece of a random player, each with gold and ten pieces
#                     below their best (PLAYERS of them, 2000 by default)
#   upgrade-at-best   one player's one piece, at its best after a few dozen requests: the answer that
#                     changes nothing (the load of the earlier rounds)
#   userinfo.php      one device logging in again and again
#   1-client          upgrade.php from one connection: the latency of a lone player (…-at-best: of the
#                     answer that writes nothing, the front's own share)
#   …+hostile         the same while bench/server/hostile.py holds 500 slow and 2000 idle connections
# Not run by ctest. Needs wrk and nginx (installed here when missing, as root), curl and python3.
#   bench/server/load.sh [BUILD_DIR | SERVER_BINARY]
set -euo pipefail

build=${1:-build}
if [[ -f "$build" && -x "$build" ]]; then
    server_bin=$build
else
    server_bin=$(find "$build" -name anvilcrest-server -type f -perm -u+x | head -n1)
fi
[[ -x "$server_bin" ]] || { echo "no anvilcrest-server under $build" >&2; exit 1; }
if ! command -v wrk >/dev/null || ! command -v nginx >/dev/null; then
    [[ "$(id -u)" == 0 ]] || { echo "load.sh needs wrk and nginx: apt-get install wrk nginx-light" >&2; exit 1; }
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends wrk nginx-light >/dev/null
fi
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
server_pid=""
nginx_pid=""
hostile_pid=""
cleanup() {
    [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null || true
    [[ -n "$nginx_pid" ]] && kill "$nginx_pid" 2>/dev/null || true
    [[ -n "$hostile_pid" ]] && kill "$hostile_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
enc() { python3 -c 'import sys; print("".join(c if c.isascii() and (c.isalnum() or c in "-_~") else "%%%02x" % ord(c) for c in sys.argv[1]))' "$1"; }

port=$(free_port)
"$server_bin" --listen "127.0.0.1:$port" --admin-listen 127.0.0.1:0 --db "$work/load.db" --config "$root/data/settings.json" --threads 72 --rate-limit 0 ${SERVER_ARGS:-} \
    2>"$work/server.log" &
server_pid=$!
base="http://127.0.0.1:$port/ancrx_service"
for _ in $(seq 50); do curl -s -o /dev/null "$base/" && break; sleep 0.1; done

guest="load-device-1"
key=$(python3 -c 'print("".join("%%%02x" % (b ^ 167) for b in b"EMPTY"))')
login="userid=EMPTY&useridx=-1&guestid=$guest&key=$key&usertype=0&verm=1&vern=0&verb=0&pushkey=&pushenabled=1"
curl -s -c "$work/jar" -d "$login" "$base/userinfo.php" >/dev/null
identity="useridx=1&guestidx=$guest"
curl -s -b "$work/jar" -d "$identity&type=0" "$base/buyequip.php" >/dev/null
# Enough gold for the whole run, delivered the way an operator would.
for _ in $(seq 19); do
    "$server_bin" admin --db "$work/load.db" mail --to 1 --sender Load --msg gold --item 1 --count 100000000 >/dev/null
done
curl -s -b "$work/jar" -d "useridx=1&postidx=all" "$base/recv_postitem.php" >/dev/null

upgrade_body="$identity&type=0&abp=0"
reply_size=$(curl -s -d "$upgrade_body" "$base/upgrade.php" | wc -c)

# The players of the real upgrades: registered through the login, then given gold and ten pieces at
# their first level the way a long-playing account would have them.
players=${PLAYERS:-2000}
python3 "$root/bench/server/players.py" "127.0.0.1:$port" "$players" "$work/players.txt" "$work/load.db"
upgrades_charged() {
    python3 -c 'import sqlite3,sys; print(sqlite3.connect(sys.argv[1]).execute("SELECT sum(upgraded) FROM players WHERE guest_id LIKE ?", ("load-player-%",)).fetchone()[0])' "$work/load.db"
}

# nginx with a static file of the same size as an upgrade reply.
mkdir -p "$work/www" "$work/nginx"
head -c "$reply_size" /dev/zero | tr '\0' 'x' >"$work/www/reply.txt"
chmod 755 "$work" "$work/www" # nginx's workers drop root: without this they answer 403, not the file
nginx_port=$(free_port)
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes auto;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
    access_log off;
    client_body_temp_path $work/nginx; proxy_temp_path $work/nginx; fastcgi_temp_path $work/nginx;
    uwsgi_temp_path $work/nginx; scgi_temp_path $work/nginx;
    keepalive_requests 1000000;
    server {
        listen 127.0.0.1:$nginx_port;
        root $work/www;
        location / { }
    }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' &
nginx_pid=$!
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$nginx_port/reply.txt" && break; sleep 0.1; done

post_script() { # $1 body file
    cat <<LUA
local f = io.open("$1"); local body = f:read("*a"); f:close()
wrk.method = "POST"
wrk.body = body
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
LUA
}
printf '%s' "$upgrade_body" >"$work/upgrade.body"
printf '%s' "$login" >"$work/login.body"
post_script "$work/upgrade.body" >"$work/upgrade-best.lua"
post_script "$work/login.body" >"$work/login.lua"
# The server's CPU time so far, in clock ticks: per request it depends far less on other load than the rate.
server_ticks() { awk '{print $14 + $15}' "/proc/$server_pid/stat"; }
run() { # name url [script [its arguments]]
    local out charged_before ticks_before
    charged_before=$(upgrades_charged)
    ticks_before=$(server_ticks)
    if [[ $# -ge 4 ]]; then
        out=$(wrk -t${THREADS:-4} -c${CONNS:-64} -d${SECS:-10}s --latency -s "$3" "$2" -- "${@:4}")
    elif [[ $# -ge 3 ]]; then
        out=$(wrk -t${THREADS:-4} -c${CONNS:-64} -d${SECS:-10}s --latency -s "$3" "$2")
    else
        out=$(wrk -t${THREADS:-4} -c${CONNS:-64} -d${SECS:-10}s --latency "$2")
    fi
    local rps p50 p99
    rps=$(awk '/Requests\/sec/ {print $2}' <<<"$out")
    p50=$(awk '$1 == "50%" {print $2}' <<<"$out")
    p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
    local requests charged cpu
    requests=$(awk '/requests in/ {print $1}' <<<"$out")
    charged=$(($(upgrades_charged) - charged_before))
    cpu=$(awk -v t="$(($(server_ticks) - ticks_before))" -v r="$requests" -v hz="$(getconf CLK_TCK)" \
        'BEGIN {printf "%.0f", 1e6 * t / hz / (r > 0 ? r : 1)}')
    printf '%-16s %12s req/s   p50 %8s   p99 %8s   server CPU %4s us/request' "$1" "$rps" "$p50" "$p99" "$cpu"
    [[ "$charged" -gt 0 ]] && printf '   %s of %s requests charged an upgrade' "$charged" "$requests"
    grep -q "Socket errors" <<<"$out" && printf '   (%s)' "$(grep "Socket errors" <<<"$out" | sed 's/^ *//')"
    [[ "$(grep -c "Non-2xx" <<<"$out")" -gt 0 ]] && printf '   (%s)' "$(grep "Non-2xx" <<<"$out" | sed 's/^ *//')"
    printf '\n'
    echo "$rps" >"$work/$1.rps"
}

echo "reply size: $reply_size bytes; wrk -t${THREADS:-4} -c${CONNS:-64} -d${SECS:-10}s on 127.0.0.1; $(nproc) cores"
[[ -n "${ONLY_SERVER:-}" ]] || run nginx-static "http://127.0.0.1:$nginx_port/reply.txt"
run upgrade.php "$base/upgrade.php" "$root/bench/server/requests.lua" "$work/players.txt"
run upgrade-at-best "$base/upgrade.php" "$work/upgrade-best.lua"
run userinfo.php "$base/userinfo.php" "$work/login.lua"
CONNS=1 THREADS=1 run 1-client "$base/upgrade.php" "$root/bench/server/requests.lua" "$work/players.txt"
CONNS=1 THREADS=1 run 1-client-at-best "$base/upgrade.php" "$work/upgrade-best.lua"
if [[ -z "${NO_HOSTILE:-}" ]]; then
    python3 "$root/bench/server/hostile.py" "$port" 500 2000 "$((3 * ${SECS:-10} + 8))" >"$work/hostile.log" &
    hostile_pid=$!
    sleep 4 # the connections are open and the slow ones have sent their first lines
    run upgrade+hostile "$base/upgrade.php" "$root/bench/server/requests.lua" "$work/players.txt"
    CONNS=1 THREADS=1 run 1-client+hostile "$base/upgrade.php" "$root/bench/server/requests.lua" "$work/players.txt"
    CONNS=1 THREADS=1 run 1-at-best+hostile "$base/upgrade.php" "$work/upgrade-best.lua"
    wait "$hostile_pid" || true
    hostile_pid=""
    cat "$work/hostile.log"
fi
[[ -z "${ONLY_SERVER:-}" ]] && python3 - "$work" <<'PY'
import sys
d = sys.argv[1]
rate = lambda n: float(open(f"{d}/{n}.rps").read())
for name in ("upgrade.php", "upgrade-at-best", "userinfo.php"):
    print(f"{name} / nginx static: {100 * rate(name) / rate('nginx-static'):.1f} %")
PY
upgrades=$("$server_bin" admin --db "$work/load.db" player --id 1 | awk '/^gold/ {print $2}')
echo "gold left after the run: $upgrades"
