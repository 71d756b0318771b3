#!/usr/bin/env bash
# `make run`: the reference server on a free 127.0.0.1 port with its database
# under var/, and the game against it — in a window when there is a display,
# otherwise a short headless demo that writes screenshots to var/shots/.
# With ANVIL_PLAYERS=N (2 to 4), N new players each play their first session
# and then one quick multiplayer game against each other, through a room relay
# on another free port: N windows, or N headless demos (var/shots/player1/ …).
# The server (and the relay) are stopped however the game ends.
# With ANVIL_CLUSTER=1 the game plays against `make cluster`'s deployment instead: nginx in front of three
# server instances on a throw-away PostgreSQL (tools/cluster.sh), all stopped when the game ends.
set -euo pipefail
build="${1:-build}"
# RECORD=FILE (make run RECORD=FILE): the window session is recorded into FILE.
record="${RECORD:-}"
if [ -n "$record" ]; then
    record="$(realpath -m "$record")"
fi
cd "$(dirname "$0")/.."
root="$PWD"

cmake --build "$build" --target anvilcrest_assets anvilcrest-server anvilcrest anvilcrest_host anvilcrest_store_keys >/dev/null

if [ -n "${ANVIL_CLUSTER:-}" ] && [ -z "${ANVIL_SERVER:-}" ]; then
    echo "Cluster: nginx in front of three server instances on a throw-away PostgreSQL."
    ANVIL_STORE_KEY="$root/$build/host/store-public-key.pem" exec tools/cluster.sh "$build" -- \
        env RECORD="$record" bash tools/run.sh "$build"
fi

# The window keeps its player and world from run to run; the headless demo
# plays a new player's first session, so it starts from nothing each time.
players="${ANVIL_PLAYERS:-}"
if [ -n "$players" ] && ! [[ "$players" =~ ^[2-4]$ ]]; then
    echo "ANVIL_PLAYERS: 2, 3 or 4 players, not '$players'" >&2
    exit 2
fi
if [ -n "${DISPLAY:-}" ] && [ -z "${ANVIL_HEADLESS:-}" ]; then
    mode=window profile=var/profile db=var/anvilcrest.sqlite
else
    mode=demo profile=var/demo-profile db=var/demo.sqlite
fi
if [ -n "$players" ]; then
    profile=var/multiplayer db=var/multiplayer.sqlite
fi
if [ "$mode" = demo ] || [ -n "$players" ]; then
    rm -rf "$profile" "$db" "$db-wal" "$db-shm"
fi
mkdir -p var/shots "$profile"

free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
if [ -n "${ANVIL_SERVER:-}" ]; then
    # A server someone else runs (the cluster's balancer): the game's profile starts afresh with it.
    server=""
    rm -rf "$profile"
    mkdir -p "$profile"
else
    port="$(free_port)"
    console_port="$(free_port)"
    # The operator console gets a new random password every run (an older one stops working), never a
    # built-in one; it goes to the operator command on its standard input, not on a command line.
    console_password="$(python3 -c 'import secrets; print(secrets.token_urlsafe(15))')"
    for step in add password; do
        printf '%s\n' "$console_password" |
            "$build/server/anvilcrest-server" admin --db "$db" operator "$step" operator --role admin \
                >/dev/null 2>&1 && break
    done
    "$build/server/anvilcrest-server" --listen "127.0.0.1:$port" --admin-listen "127.0.0.1:$console_port" \
        --db "$db" --config data/settings.json --store-key "$build/host/store-public-key.pem" \
        >var/server.log 2>&1 &
    server=$!
    trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true' EXIT

    for _ in $(seq 100); do
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
        kill -0 "$server" 2>/dev/null || { cat var/server.log; exit 1; }
        sleep 0.1
    done
fi

address="${ANVIL_SERVER:-127.0.0.1:$port}"
if [ -z "${ANVIL_SERVER:-}" ]; then
    echo "Operator console: http://127.0.0.1:$console_port/ (name: operator, password for this run:" \
         "$console_password)"
fi
host=("$root/$build/anvilcrest-host" --shots var/shots --server "$address" --profile "$profile"
      --google-play-id desktop-player)
if [ -n "$players" ]; then
    room_port="$(free_port)"
    "$build/anvilcrest-host" --room-relay --room-port "$room_port" >var/relay.log 2>&1 &
    relay=$!
    trap 'kill $server "$relay" 2>/dev/null; wait $server "$relay" 2>/dev/null || true' EXIT
    [ "$mode" = window ] && extra=() || extra=(--headless)
    echo "$players players, each in its own $mode, play one quick multiplayer game (room relay on" \
         "127.0.0.1:$room_port); screenshots go to var/shots/player1/ …"
    pids=()
    for i in $(seq "$players"); do
        "$root/$build/anvilcrest-host" "${extra[@]}" --server "$address" --profile "$profile/player$i" \
            --google-play-id "desktop-player-$i" --shots "var/shots/player$i" --room-port "$room_port" \
            --room-players "$players" --let "kingdom=Player$i" --script tools/scenarios/multiplayer-demo.txt \
            >"var/player$i.log" 2>&1 &
        pids+=($!)
    done
    status=0
    for pid in "${pids[@]}"; do
        wait "$pid" || status=1
    done
    for i in $(seq "$players"); do
        echo "player $i: $(grep -o 'mp_\(win\|lose\)\.png' "var/shots/player$i/multiplayer-result.json" | head -1)"
    done
    exit "$status"
fi
if [ "$mode" = window ]; then
    echo "Playing in a window against the server on $address (close the window to stop)."
    "${host[@]}" ${record:+--record "$record"}
else
    [ -z "$record" ] || echo "No display: nothing to record (RECORD needs the window)."
    echo "No display: playing the headless demo; screenshots go to var/shots/."
    "${host[@]}" --headless --script tools/scenarios/demo.txt
    ls var/shots
fi
