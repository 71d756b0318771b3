#!/usr/bin/env bash
# Room figures: rooms of four players, each player sending RATE (20) room messages a second, on THREE
# instances (a room's four spread over them) or ONE, sharing a throw-away PostgreSQL and Redis. For each
# count of rooms in ROOMS the load generator (bench/rooms/RoomLoad.cpp) logs the players in, connects them
# straight to the instances' room endpoints, lets them be matched, warms up, and measures for SECS (10)
# seconds. It prints one table row per run; a run holds when its p99 delivery is 50 ms or less and every
# message sent is delivered to the three others.
# Not run by ctest. Everything is pinned (taskset): each instance to two cores of its own, Redis to one,
# PostgreSQL to one, the generator to four, so that runs on a shared machine compare.
#   bench/rooms/rooms-load.sh [BUILD_DIR]     MODE=three|one (three)  ROOMS="100 200 …"
set -euo pipefail
build="$(realpath "${1:-build}")"
root="$(cd "$(dirname "$0")/../.." && pwd)"
mode="${MODE:-three}" rooms_list="${ROOMS:-100 250 500 750 1000}" secs="${SECS:-10}" rate="${RATE:-20}"
server_bin="$build/server/anvilcrest-server"
load_bin="$build/bench/rooms/room_load"
[ -x "$server_bin" ] && [ -x "$load_bin" ] || { echo "build anvilcrest-server and room_load first" >&2; exit 1; }
case "$mode" in
three) instance_cores=("0-1" "2-3" "4-5") ;;
one) instance_cores=("0-1") ;;
*) echo "MODE: three or one" >&2; exit 2 ;;
esac
redis_cores=6 pg_cores=7 load_cores=8-11

work="$(mktemp -d /tmp/anvil-rooms-load-XXXXXX)"
chmod 755 "$work"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    "$root/tools/redis-run.sh" stop "$work/redis" || true
    "$root/tools/pg-cluster.sh" stop "$work/pg" || true
    rm -rf "$work"
}
trap cleanup EXIT

uri="$("$root/tools/pg-cluster.sh" start "$work/pg" $$)"
taskset -a -p -c "$pg_cores" "$(head -n1 "$work/pg/data/postmaster.pid")" >/dev/null
redis="$("$root/tools/redis-run.sh" start "$work/redis" $$)"
taskset -a -p -c "$redis_cores" "$(cat "$work/redis/redis.pid")" >/dev/null

games="" admins="" server_pids=""
for i in "${!instance_cores[@]}"; do
    taskset -c "${instance_cores[$i]}" "$server_bin" --listen 127.0.0.1:0 --admin-listen 127.0.0.1:0 --threads 4 \
        --db "$uri" --config "$root/data/settings.json" --rooms "$redis" >"$work/server$i.log" 2>&1 &
    pids+=($!)
    server_pids+="${server_pids:+,}$!"
done
for i in "${!instance_cores[@]}"; do
    for _ in $(seq 200); do
        grep -q "operator console on" "$work/server$i.log" && break
        sleep 0.05
    done
    games+="${games:+,}127.0.0.1:$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/server$i.log")"
    admins+="${admins:+,}$(sed -n 's|.*operator console on http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$work/server$i.log")"
done

echo "$mode instance(s) ($(IFS=' '; echo "${instance_cores[*]}") cores), Redis $(redis-server --version | grep -o 'v=[0-9.]*')" \
     "on core $redis_cores, PostgreSQL on core $pg_cores, the generator on $load_cores; $rate messages a second a player;" \
     "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| instances | rooms | players seated | sent/s | delivered/s (of) | p50 ms | p99 ms | max ms | refused | delivered/s per instance | KiB a connection | instances' RSS MiB | Redis MiB | holds |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
for rooms in $rooms_list; do
    read -r r players seated sent delivered expected p50 p99 max refused per_instance kib rss redis_mib < <(
        taskset -c "$load_cores" "$load_bin" --game "$games" --admin "$admins" --pids "$server_pids" \
            --rooms "$rooms" --rate "$rate" --seconds "$secs" --threads 4 --redis "$redis")
    holds="$(awk -v p="$p99" -v d="$delivered" -v e="$expected" -v s="$seated" -v n="$players" \
        'BEGIN {print (p <= 50 && d >= 0.99 * e && s == n) ? "yes" : "no"}')"
    echo "| ${#instance_cores[@]} | $r | $seated of $players | $sent | $delivered ($expected) | $p50 | $p99 | $max | $refused | $per_instance | $kib | $rss | $redis_mib | $holds |"
done
echo
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
