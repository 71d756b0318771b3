#!/usr/bin/env bash
# One against three instances through nginx, in one run: a throw-away PostgreSQL, three anvilcrest-server
# instances on it and two balancers (tools/nginx-balancer.sh), one in front of the first instance alone and
# one in front of all three; each part pinned to cores of its own (taskset), so that one instance has what
# each of the three has. The load is wrk sending real upgrades (a random piece of one of PLAYERS players,
# each with gold and ten pieces), and what counts is what the database committed: upgrades in the ledger,
# not HTTP statuses (a refusal is an HTTP 200 too).
#   ROUNDS rounds of: SECS s through the one-instance balancer, then SECS s through the three-instance one;
#   then, beside one more normal round each (unless NO_FAULTS=1):
#   - frozen: an instance stopped (SIGSTOP) for 6 s in the middle of a 12 s load, then resumed;
#   - slow:   10,000 connections held on the balancer that each send a header line every 2 s
#             (bench/server/hostile.py), reopened as soon as nginx closes them, while the load runs;
#   then (unless NO_FAMILIES=1) each family of requests for SECS s through the three instances: the main
#   screen's ranks, the rankings popup, the mailbox, a dungeon fight, logins.
# Each row: committed upgrades per second, wrk's p50 and p99, the replies that were not a success (any
# HTTP status but 200, or a body without result 100), the CPU time PostgreSQL, the instances and nginx
# spent per committed upgrade (from /proc), the writes an instance's batch decided on average, and the
# write-ahead log PostgreSQL wrote per committed upgrade (what a replica or a disk must take in), and the cores
# each part kept busy on average (PostgreSQL · the instances · nginx · wrk; CPU seconds a second), against the
# cores the heading gives it: a part near its count is the limit of that row; and the cores' busy time that
# none of those parts used (other processes of the machine, the kernel's interrupts): what a shared machine
# took from the run.
#   bench/server/scale.sh [BUILD_DIR]
# Settings (environment): PG_CPUS (0-3), SERVER_CPUS (4-5/6-7/8-9: the three instances' cores),
# NGINX_CPUS (10-11), LOAD_CPUS (12-13), SECS (10), CONNS (64), PLAYERS (2000), ROUNDS (3), NO_FAULTS, NO_FAMILIES,
# SERVER_BIN (another anvilcrest-server, to measure it the same way). Not run by ctest. Needs wrk, nginx,
# PostgreSQL's server binaries, psql, taskset, curl and python3.
set -euo pipefail
build="$(realpath "${1:-build}")"
root="$(cd "$(dirname "$0")/../.." && pwd)"
server_bin="${SERVER_BIN:-$build/server/anvilcrest-server}"
[ -x "$server_bin" ] || { echo "no anvilcrest-server at $server_bin" >&2; exit 1; }
for tool in wrk nginx psql taskset curl python3; do
    command -v "$tool" >/dev/null || { echo "scale.sh needs $tool" >&2; exit 1; }
done
pg_cpus="${PG_CPUS:-0-3}" nginx_cpus="${NGINX_CPUS:-10-11}" load_cpus="${LOAD_CPUS:-12-13}"
IFS=/ read -r -a server_cpus <<<"${SERVER_CPUS:-4-5/6-7/8-9}"
[ "${#server_cpus[@]}" = 3 ] || { echo "SERVER_CPUS names three core lists (a/b/c)" >&2; exit 2; }
secs="${SECS:-10}" conns="${CONNS:-64}" players="${PLAYERS:-2000}" rounds="${ROUNDS:-3}"
count_cpus() { taskset -c "$1" python3 -c 'import os; print(len(os.sched_getaffinity(0)))'; }
cores_text() { local n; n="$(count_cpus "$1")"; [ "$n" = 1 ] && echo "1 core" || echo "$n cores"; }
list_cpus() { taskset -c "$1" python3 -c 'import os; print(*sorted(os.sched_getaffinity(0)))'; }
# Every core given to a part of the run. taskset keeps our processes on them, not other processes off them.
our_cpus="$(for list in "$pg_cpus" "${server_cpus[@]}" "$nginx_cpus" "$load_cpus"; do list_cpus "$list"; done)"
# Busy time of those cores from the kernel's counters (user, nice, system, irq, softirq), in clock ticks.
cores_ticks() {
    awk -v cpus="$our_cpus" 'BEGIN {n = split(cpus, list, /[ \n]+/); for (i = 1; i <= n; ++i) ours["cpu" list[i]] = 1}
        $1 in ours {t += $2 + $3 + $4 + $7 + $8} END {print t + 0}' /proc/stat
}

work="$(mktemp -d /tmp/anvil-scale-XXXXXX)"
chmod 755 "$work"
pids=()
stop_all() {
    for pid in "${pids[@]}"; do kill -CONT "$pid" 2>/dev/null || true; kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    "$root/tools/pg-cluster.sh" stop "$work/pg" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap stop_all EXIT
trap 'exit 130' INT TERM
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

uri="$(taskset -c "$pg_cpus" "$root/tools/pg-cluster.sh" start "$work/pg" $$)"
postmaster="$(head -n1 "$work/pg/data/postmaster.pid")"
sql() { psql -qtAX "$uri" -c "$1"; }

server_pids=()
server_ports=()
# The load drives players at machine speed: without the per-player rate limit, where the server has one.
no_limit=""
"$server_bin" --help 2>&1 | grep -q -- --rate-limit && no_limit="--rate-limit 0"
for i in 0 1 2; do
    taskset -c "${server_cpus[$i]}" "$server_bin" --listen 127.0.0.1:0 --admin-listen 127.0.0.1:0 --db "$uri" \
        --config "$root/data/settings.json" $no_limit ${SERVER_ARGS:-} >"$work/server$i.log" 2>&1 &
    pids+=($!)
    server_pids+=($!)
done
for i in 0 1 2; do
    port=""
    for _ in $(seq 200); do
        port="$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/server$i.log")"
        [ -n "$port" ] && break
        sleep 0.05
    done
    [ -n "$port" ] || { echo "instance $i did not start" >&2; cat "$work/server$i.log" >&2; exit 1; }
    server_ports+=("$port")
done
nginx_workers="$(count_cpus "$nginx_cpus")"
start_balancer() { # name port instance ports...
    local name=$1 port=$2
    shift 2
    NGINX_WORKERS="$nginx_workers" "$root/tools/nginx-balancer.sh" "$work/$name" "$port" "$@"
    taskset -c "$nginx_cpus" nginx -p "$work/$name" -c "$work/$name/nginx.conf" -g 'daemon off;' 2>>"$work/$name.log" &
    pids+=($!)
    echo $! >"$work/$name.pid"
    for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && return; sleep 0.05; done
    echo "balancer $name did not start" >&2
    exit 1
}
one_port="$(free_port)"
start_balancer one "$one_port" "${server_ports[0]}"
three_port="$(free_port)"
start_balancer three "$three_port" "${server_ports[@]}"

python3 "$root/bench/server/players.py" "127.0.0.1:$three_port" "$players" "$work/players.txt" "$uri" scale-player-

ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }
# PostgreSQL: the postmaster with the backends it has reaped, and the ones still running.
pg_ticks() {
    local total
    total="$(awk '{print $14 + $15 + $16 + $17}' "/proc/$postmaster/stat")"
    for child in $(pgrep -P "$postmaster"); do total=$((total + $(ticks "$child"))); done
    echo "$total"
}
server_ticks() { local t=0; for pid in "${server_pids[@]}"; do t=$((t + $(ticks "$pid"))); done; echo "$t"; }
nginx_ticks() {
    local t=0 master
    for name in one three; do
        master="$(cat "$work/$name.pid")"
        t=$((t + $(awk '{print $14 + $15 + $16 + $17}' "/proc/$master/stat")))
        for child in $(pgrep -P "$master"); do t=$((t + $(ticks "$child"))); done
    done
    echo "$t"
}
committed() { sql "SELECT count(*) FROM ledger WHERE reason = 'upgrade'"; }
# Batches and the writes they decided, over the instances (their /metrics).
batches() {
    local b=0 w=0 console line
    for i in 0 1 2; do
        console="$(sed -n 's|.*operator console on \(http://127\.0\.0\.1:[0-9]*/\).*|\1|p' "$work/server$i.log")"
        line="$(curl -s "${console}metrics" | awk '/^anvilcrest_database_player_batches_total/ {b = $2}
            /^anvilcrest_database_batched_writes_total/ {w = $2} END {print b + 0, w + 0}')"
        b=$((b + ${line% *})) w=$((w + ${line#* }))
    done
    echo "$b $w"
}
hz="$(getconf CLK_TCK)"

# measure LABEL PORT SECONDS [what to do meanwhile [KIND ENDPOINT]]: one row. Upgrades count what the ledger
# gained; another kind of request (bench/server/requests.lua) the replies with result 100, each sent once
# its transaction ended.
measure() {
    local label=$1 port=$2 seconds=$3 during=${4:-} kind=${5:-upgrade} endpoint=${6:-upgrade}
    local before pg0 sv0 ng0 ba0 wal0 out after pg1 sv1 ng1 ba1 wal
    before="$(committed)" pg0="$(pg_ticks)" sv0="$(server_ticks)" ng0="$(nginx_ticks)" ba0="$(batches)"
    local co0 co1
    co0="$(cores_ticks)"
    wal0="$(sql "SELECT pg_current_wal_lsn()")"
    [ -z "$during" ] || "$during" &
    # `times` after wrk: the CPU time wrk used (its last line), so the row can say whether the load itself ran
    # out of cores.
    out="$(taskset -c "$load_cpus" bash -c 'wrk "$@"; times' wrk -t2 -c"$conns" -d"${seconds}s" --latency \
        --timeout 10s -s "$root/bench/server/requests.lua" "http://127.0.0.1:$port/ancrx_service/$endpoint.php" \
        -- "$work/players.txt" "$kind")"
    [ -z "$during" ] || wait $!
    co1="$(cores_ticks)"
    after="$(committed)" pg1="$(pg_ticks)" sv1="$(server_ticks)" ng1="$(nginx_ticks)" ba1="$(batches)"
    wal="$(sql "SELECT pg_wal_lsn_diff(pg_current_wal_lsn(), '$wal0')")"
    local n=$((after - before)) load_cpu
    load_cpu="$(tail -n1 <<<"$out" | awk '{t = 0; for (i = 1; i <= 2; ++i) {split($i, a, "m"); t += 60 * a[1] + a[2]}
        print t}')"
    [ "$kind" = upgrade ] ||
        n=$(($(awk '/requests in/ {print $1}' <<<"$out") - $(awk '/^not a success/ {print $4}' <<<"$out")))
    last_rate="$(awk -v n="$n" -v s="$seconds" 'BEGIN {printf "%.0f", n / s}')"
    printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n' "$label" "$last_rate" \
        "$(awk '$1 == "50%" {print $2}' <<<"$out")" "$(awk '$1 == "99%" {print $2}' <<<"$out")" \
        "$(awk '/^not a success/ {print $4}' <<<"$out")$(grep -oE 'Socket errors.*' <<<"$out" | sed 's/^/; /' || true)" \
        "$(awk -v t=$((pg1 - pg0)) -v n="$n" -v hz="$hz" 'BEGIN {printf "%.0f", n ? 1e6 * t / hz / n : 0}')" \
        "$(awk -v t=$((sv1 - sv0)) -v n="$n" -v hz="$hz" 'BEGIN {printf "%.0f", n ? 1e6 * t / hz / n : 0}')" \
        "$(awk -v t=$((ng1 - ng0)) -v n="$n" -v hz="$hz" 'BEGIN {printf "%.0f", n ? 1e6 * t / hz / n : 0}')" \
        "$(awk -v b="$(( ${ba1% *} - ${ba0% *} ))" -v w="$(( ${ba1#* } - ${ba0#* } ))" \
            'BEGIN {printf "%.1f", b ? w / b : 0}')" \
        "$(awk -v b="${wal%.*}" -v n="$n" 'BEGIN {printf "%.0f", n ? b / n : 0}')" \
        "$(awk -v pg=$((pg1 - pg0)) -v sv=$((sv1 - sv0)) -v ng=$((ng1 - ng0)) -v load="$load_cpu" -v hz="$hz" \
            -v s="$seconds" 'BEGIN {printf "%.1f · %.1f · %.1f · %.1f", pg / hz / s, sv / hz / s, ng / hz / s, load / s}')" \
        "$(awk -v all=$((co1 - co0)) -v ours=$((pg1 - pg0 + sv1 - sv0 + ng1 - ng0)) -v load="$load_cpu" -v hz="$hz" \
            -v s="$seconds" 'BEGIN {other = (all - ours) / hz / s - load / s; printf "%.1f", other < 0 ? 0 : other}')"
}

# The frozen round: committed upgrades second by second, the instance stopped from 3 s to 9 s.
freeze_second() {
    local victim="${server_pids[1]}" last now
    last="$(committed)"
    for second in $(seq 11); do
        sleep 1
        now="$(committed)"
        [ "$second" = 3 ] && kill -STOP "$victim"
        [ "$second" = 9 ] && kill -CONT "$victim"
        printf '%s ' $((now - last)) >>"$work/timeline"
        last="$now"
    done
}
hostile() {
    python3 "$root/bench/server/hostile.py" "$three_port" 10000 0 "$((secs + 6))" >"$work/hostile.log" 2>&1
}
start_hostile() { # the connections open and hold before the load starts
    hostile &
    hostile_pid=$!
    sleep 5
}

echo "Scale: $(nproc) cores; PostgreSQL on $pg_cpus ($(cores_text "$pg_cpus")), instances on ${server_cpus[*]}" \
    "($(cores_text "${server_cpus[0]}") each), nginx on $nginx_cpus ($nginx_workers workers), wrk -t2 -c$conns on" \
    "$load_cpus ($(cores_text "$load_cpus")); $players players; load average before:" \
    "$(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| target | committed upgrades/s | p50 | p99 | not a success | PostgreSQL µs/upgrade | instances µs/upgrade | nginx µs/upgrade | writes a batch | WAL bytes/upgrade | cores busy | other work on these cores |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|"
measure "warm-up, 3 instances" "$three_port" 3 >/dev/null
for round in $(seq "$rounds"); do
    measure "round $round: 1 instance" "$one_port" "$secs"
    measure "round $round: 3 instances" "$three_port" "$secs"
done
if [ -z "${NO_FAULTS:-}" ]; then
    measure "normal, 3 instances, 12 s" "$three_port" 12
    normal="$last_rate"
    : >"$work/timeline"
    measure "one of 3 stopped from 3 s to 9 s, 12 s" "$three_port" 12 freeze_second
    echo
    echo "frozen round, committed upgrades in each second: $(cat "$work/timeline")"
    awk -v normal="$normal" '{s = 0; for (i = 4; i <= 9; ++i) s += $i;
        printf "while the instance was stopped (seconds 4-9): %.0f a second, %.0f %% of the normal round\n",
            s / 6, 100 * s / 6 / normal}' "$work/timeline"
    echo
    measure "normal, 3 instances" "$three_port" "$secs"
    normal="$last_rate"
    hostile_pid=""
    start_hostile
    measure "10,000 slow connections held" "$three_port" "$secs"
    wait "$hostile_pid" || true
    echo
    cat "$work/hostile.log"
    echo "with the slow connections held: $((100 * last_rate / normal)) % of the normal round"
fi
if [ -z "${NO_FAMILIES:-}" ]; then
    # What each kind of request costs, through the three instances (the capacity plan's figures); a row's
    # rate counts the successful replies. The logins come last: each ends the session the others use.
    echo
    echo "| endpoint family, 3 instances | answered/s | p50 | p99 | not a success | PostgreSQL µs/request | instances µs/request | nginx µs/request | writes a batch | WAL bytes/request | cores busy | other work on these cores |"
    echo "|---|---|---|---|---|---|---|---|---|---|---|---|"
    sql "UPDATE players SET hearts = 2000000000" >/dev/null
    for family in "summary ranking_simple" "board rankingn" "mail post_list" "battle battle_v2" "logins userinfo"; do
        read -r kind endpoint <<<"$family"
        measure "/$endpoint.php ($kind)" "$three_port" "$secs" "" "$kind" "$endpoint"
    done
fi
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
