#!/usr/bin/env bash
# `make run`: the reference server on a free 127.0.0.1 port with its database
# under var/, and the game against it — in a window when there is a display,
# otherwise a short headless demo that writes screenshots to var/shots/.
# The server is stopped however the game ends.
set -euo pipefail
build="${1:-build}"
cd "$(dirname "$0")/.."
root="$PWD"

cmake --build "$build" --target anvilcrest_assets anvilcrest-server anvilcrest anvilcrest_host anvilcrest_store_keys >/dev/null

# The window keeps its player and world from run to run; the headless demo
# plays a new player's first session, so it starts from nothing each time.
if [ -n "${DISPLAY:-}" ] && [ -z "${ANVIL_HEADLESS:-}" ]; then
    mode=window profile=var/profile db=var/anvilcrest.sqlite
else
    mode=demo profile=var/demo-profile db=var/demo.sqlite
    rm -rf "$profile" "$db" "$db-wal" "$db-shm"
fi
mkdir -p var/shots "$profile"

port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
"$build/server/anvilcrest-server" --listen "127.0.0.1:$port" --db "$db" \
    --config data/settings.json --store-key "$build/host/store-public-key.pem" >var/server.log 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true' EXIT

for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    kill -0 "$server" 2>/dev/null || { cat var/server.log; exit 1; }
    sleep 0.1
done

host=("$root/$build/anvilcrest-host" --shots var/shots --server "127.0.0.1:$port" --profile "$profile"
      --google-play-id desktop-player)
if [ "$mode" = window ]; then
    echo "Playing in a window against the server on 127.0.0.1:$port (close the window to stop)."
    "${host[@]}"
else
    echo "No display: playing the headless demo; screenshots go to var/shots/."
    "${host[@]}" --headless --script tools/scenarios/demo.txt
    ls var/shots
fi
