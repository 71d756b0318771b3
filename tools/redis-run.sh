#!/usr/bin/env bash
# A throw-away Redis on a free 127.0.0.1 port, for the rooms of `make run`, `make cluster` and the tests:
#   tools/redis-run.sh start DIR [OWNER_PID]   start it with its files in DIR, print its URI (also in DIR/uri);
#                                             with OWNER_PID, it is also stopped once that process is gone
#   tools/redis-run.sh restart DIR             stop it as an operator would (SHUTDOWN: what it holds is
#                                             written out) and start it again on the same port and files
#   tools/redis-run.sh down DIR / up DIR       the two halves of a restart, for a test to act in between
#   tools/redis-run.sh stop DIR                stop it and remove DIR
# No system service is involved. It listens on loopback only. Its append-only file (fsync once a second)
# is what carries the rooms over a restart; nothing outlives DIR.
set -euo pipefail
command="${1:-}"
dir="${2:-}"
[ -n "$command" ] && [ -n "$dir" ] || { echo "usage: $0 start|restart|down|up|stop DIR [OWNER_PID]" >&2; exit 2; }
command -v redis-server >/dev/null || { echo "redis-server not found: apt-get install redis-server" >&2; exit 3; }

launch() {
    redis-server --bind 127.0.0.1 --port "$1" --dir "$dir" --daemonize yes --pidfile "$dir/redis.pid" \
        --logfile "$dir/redis.log" --save "" --appendonly yes --appendfsync everysec \
        --unixsocket "" --protected-mode yes >/dev/null
    for _ in $(seq 100); do
        redis-cli -h 127.0.0.1 -p "$1" ping 2>/dev/null | grep -q PONG && return 0
        sleep 0.05
    done
    return 1
}

stop_now() {
    [ -f "$dir/port" ] || return 0
    redis-cli -h 127.0.0.1 -p "$(cat "$dir/port")" shutdown >/dev/null 2>&1 || true
    for _ in $(seq 100); do
        [ -f "$dir/redis.pid" ] && kill -0 "$(cat "$dir/redis.pid")" 2>/dev/null || return 0
        sleep 0.05
    done
    kill -9 "$(cat "$dir/redis.pid")" 2>/dev/null || true
}

case "$command" in
start)
    mkdir -p "$dir"
    started=""
    for _ in 1 2 3; do # another program may take the free port in between
        port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
        if launch "$port"; then started=1; break; fi
    done
    [ -n "$started" ] || { cat "$dir/redis.log" >&2 2>/dev/null; echo "redis did not start" >&2; exit 1; }
    echo "$port" >"$dir/port"
    echo "redis://127.0.0.1:$port" | tee "$dir/uri"
    owner="${3:-}"
    if [ -n "$owner" ]; then
        # Detached, and holding none of the caller's pipes open.
        setsid bash -c 'while kill -0 "$1" 2>/dev/null && [ -f "$2/port" ]; do sleep 1; done; "$0" stop "$2"' \
            "$0" "$owner" "$dir" </dev/null >/dev/null 2>&1 &
    fi
    ;;
restart | down | up)
    [ "$command" = up ] || stop_now
    [ "$command" = down ] || launch "$(cat "$dir/port")" || { cat "$dir/redis.log" >&2; exit 1; }
    ;;
stop)
    stop_now
    rm -rf "$dir"
    ;;
*)
    echo "usage: $0 start|restart|down|up|stop DIR [OWNER_PID]" >&2
    exit 2
    ;;
esac
