#!/usr/bin/env bash
# A throw-away PostgreSQL cluster on a free 127.0.0.1 port, for tests and `make cluster`:
#   tools/pg-cluster.sh start DIR [OWNER_PID]
#                                   initdb into DIR/data, start it, print its URI (also in DIR/uri); with
#                                   OWNER_PID, the cluster is also stopped once that process is gone (a
#                                   test program that crashed cannot stop it itself)
#   tools/pg-cluster.sh stop DIR    stop it and remove DIR
# No system service is involved. PostgreSQL refuses to run as root: as root, the cluster runs as Debian's
# unprivileged `postgres` user (the postgresql package creates it). Only loopback connections are taken,
# without a password (trust): the cluster lives for one run and holds nothing worth a secret. fsync is off
# for speed: a crashed game server loses nothing this way, only a crash of the machine would.
set -euo pipefail
command="${1:-}"
dir="${2:-}"
[ -n "$command" ] && [ -n "$dir" ] || { echo "usage: $0 start|stop DIR" >&2; exit 2; }

bindir="$(pg_config --bindir 2>/dev/null || true)"
if [ ! -x "$bindir/initdb" ]; then
    bindir="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n1)"
fi
as_owner() {
    if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

case "$command" in
start)
    if [ ! -x "$bindir/initdb" ] || [ ! -x "$bindir/pg_ctl" ]; then
        echo "PostgreSQL server binaries (initdb, pg_ctl) not found: apt-get install postgresql" >&2
        exit 3
    fi
    mkdir -p "$dir"
    if [ "$(id -u)" = 0 ]; then
        chown postgres: "$dir"
        runuser -u postgres -- test -x "$dir" ||
            { echo "the postgres user cannot reach $dir: give a folder below one it may enter (/tmp)" >&2; exit 1; }
    fi
    port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
    as_owner "$bindir/initdb" -D "$dir/data" -U postgres --auth=trust -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 ||
        { cat "$dir/initdb.log" >&2; exit 1; }
    cat >>"$dir/data/postgresql.conf" <<CONF
listen_addresses = '127.0.0.1'
port = $port
unix_socket_directories = '$dir'
max_connections = 200
fsync = off
full_page_writes = off
shared_buffers = 128MB
CONF
    as_owner "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start >/dev/null ||
        { cat "$dir/server.log" >&2; exit 1; }
    as_owner "$bindir/psql" -h 127.0.0.1 -p "$port" -U postgres -d postgres -qtAc "CREATE DATABASE anvilcrest" >/dev/null
    echo "postgresql://postgres@127.0.0.1:$port/anvilcrest" | tee "$dir/uri"
    owner="${3:-}"
    if [ -n "$owner" ]; then
        # Detached, and holding none of the caller's pipes open.
        setsid bash -c 'while kill -0 "$1" 2>/dev/null && [ -d "$2/data" ]; do sleep 1; done; "$0" stop "$2"' \
            "$0" "$owner" "$dir" </dev/null >/dev/null 2>&1 &
    fi
    ;;
stop)
    if [ -d "$dir/data" ]; then
        as_owner "$bindir/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    rm -rf "$dir"
    ;;
*)
    echo "usage: $0 start|stop DIR" >&2
    exit 2
    ;;
esac
