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
    # Inside one cluster run: set the players up, load both endpoints, print two rows.
    base="http://$ANVIL_SERVER/ancrx_service"
    work="$ANVIL_CLUSTER_DIR"
    db="$(cat "$work/db.uri")"
    python3 - "$ANVIL_SERVER" "$players" "$work" "$db" <<'PY'
import http.client, sqlite3, subprocess, sys
address, count, work, db = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
host, port = address.split(":")
key = "".join("%%%02x" % (b ^ 167) for b in b"EMPTY")
conn = http.client.HTTPConnection(host, int(port))
ids = []
for i in range(count):
    body = (f"userid=EMPTY&useridx=-1&guestid=load-player-{i}&key={key}&usertype=0&verm=1&vern=0&verb=0"
            "&pushkey=&pushenabled=1")
    conn.request("POST", "/ancrx_service/userinfo.php", body, {"Content-Type": "application/x-www-form-urlencoded"})
    reply = conn.getresponse().read().decode()
    ids.append(int(reply.split("useridx%22%3a", 1)[1].split("%2c", 1)[0]))
# Gold and ten pieces at their first level, straight into the tables as an operator's tool would.
setup = ["UPDATE players SET coin = 2000000000",
         "INSERT INTO items (player_id, kind, level) SELECT p.id, k.kind, 1 FROM players p, "
         "(SELECT 0 AS kind UNION ALL SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3 UNION ALL SELECT 4 UNION ALL "
         "SELECT 5 UNION ALL SELECT 6 UNION ALL SELECT 7 UNION ALL SELECT 8 UNION ALL SELECT 9) k "
         "WHERE true ON CONFLICT (player_id, kind) DO UPDATE SET level = 1"]
if db.startswith("postgres"):
    for sql in setup:
        subprocess.run(["psql", "-q", db, "-c", sql], check=True, stdout=subprocess.DEVNULL)
else:
    with sqlite3.connect(db, timeout=10) as s:
        for sql in setup:
            s.execute(sql)
with open(f"{work}/players.txt", "w") as out:
    out.writelines(f"{i} load-player-{n}\n" for n, i in enumerate(ids))
PY
    key="$(python3 -c 'print("".join("%%%02x" % (b ^ 167) for b in b"EMPTY"))')"
    cat >"$work/login.lua" <<LUA
wrk.method = "POST"
wrk.body = "userid=EMPTY&useridx=-1&guestid=load-device-1&key=$key&usertype=0&verm=1&vern=0&verb=0&pushkey=&pushenabled=1"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
LUA
    cat >"$work/upgrade.lua" <<LUA
local players = {}
for line in io.lines("$work/players.txt") do
    local id, guest = line:match("(%d+) (%S+)")
    players[#players + 1] = "useridx=" .. id .. "&guestidx=" .. guest
end
local headers = {["Content-Type"] = "application/x-www-form-urlencoded"}
math.randomseed(os.time())
request = function()
    return wrk.format("POST", nil, headers, players[math.random(#players)] .. "&type=" .. math.random(0, 9) .. "&abp=0")
end
LUA
    cat >"$work/logins.lua" <<LUA
local devices = {}
for line in io.lines("$work/players.txt") do
    local id, guest = line:match("(%d+) (%S+)")
    devices[#devices + 1] = "userid=EMPTY&useridx=" .. id .. "&guestid=" .. guest ..
        "&key=$key&usertype=0&verm=1&vern=0&verb=0&pushkey=&pushenabled=1"
end
local headers = {["Content-Type"] = "application/x-www-form-urlencoded"}
math.randomseed(os.time())
request = function() return wrk.format("POST", nil, headers, devices[math.random(#devices)]) end
LUA
    for run in "upgrade upgrade.lua" "userinfo login.lua" "userinfo logins.lua"; do
        read -r endpoint script <<<"$run"
        name="/$endpoint.php"
        [ "$script" = logins.lua ] && name="/userinfo.php ($players devices)"
        out="$(wrk -t4 -c"$conns" -d"${secs}s" --latency -s "$work/$script" "$base/$endpoint.php")"
        printf '| %s | %s | %s | %s | %s |%s\n' "$LABEL" "$name" \
            "$(awk '/Requests\/sec/ {print $2}' <<<"$out")" "$(awk '$1 == "50%" {print $2}' <<<"$out")" \
            "$(awk '$1 == "99%" {print $2}' <<<"$out")" \
            "$(grep -E 'Non-2xx|Socket errors' <<<"$out" | tr -s ' ' | tr '\n' ' ' || true)"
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
echo "| target | endpoint | req/s | p50 | p99 | |"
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
printf '| nginx static (%s bytes) | — | %s | %s | %s | |\n' "$size" "$(awk '/Requests\/sec/ {print $2}' <<<"$out")" \
    "$(awk '$1 == "50%" {print $2}' <<<"$out")" "$(awk '$1 == "99%" {print $2}' <<<"$out")"
kill "$static_pid"
wait "$static_pid" 2>/dev/null || true
static_pid=""

CLUSTER_DB="$work/load.sqlite" INSTANCES=1 LABEL=sqlite-1 "$root/tools/cluster.sh" "$build" -- "$0" "$build"
for n in 1 2 3; do
    INSTANCES=$n LABEL=pg-$n "$root/tools/cluster.sh" "$build" -- "$0" "$build"
done
