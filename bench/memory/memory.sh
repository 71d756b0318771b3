#!/usr/bin/env bash
# What the game holds in memory through the headless demo, measured with heaptrack:
#   bench/memory/memory.sh [BUILD] [SCENARIO ...]
# For each scenario (default: the demo session, bench/memory/one-session.txt) it plays the
# game headless against a fresh reference server and prints one line: the peak heap of the
# whole process and who holds it at that moment (textures, decoded pixels, the module and
# engine's own heap, what libraries allocate for us, the JVM), what is still allocated at
# exit, and the peak RSS. Then the same for the engine demo's session played once and ten
# times in one process.
set -euo pipefail
build="${1:-build}"
shift || true
cd "$(dirname "$0")/../.."
root="$PWD"
scenarios=("$@")
[ ${#scenarios[@]} -gt 0 ] || scenarios=(bench/memory/one-session.txt)
cmake --build "$build" --target anvilcrest_assets anvilcrest-server anvilcrest anvilcrest_host >/dev/null

# The host's JVM command line, from the launcher script the build generates.
eval "java=($(sed -n '/^exec /,$p' "$build/anvilcrest-host" | sed -e 's/^exec //' -e 's/\\$//' -e 's/"\$@"//' | tr '\n' ' '))"

work="$(mktemp -d)"
server=""
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; [ -n "${KEEP_HEAPTRACK:-}" ] || rm -rf "$work"' EXIT

# heaptrack_print's summary, and the peak heap split by who holds it (classify.py).
summarise() {
    local data="$1" name="$2"
    local print="$work/print.txt" stacks="$work/stacks.txt"
    heaptrack_print --print-peaks 0 --print-allocators 0 --print-leaks 0 --print-temporary 0 \
        -F "$stacks" --flamegraph-cost-type peak "$data" >"$print" 2>/dev/null || true
    local peak leaked rss
    peak="$(sed -n 's/^peak heap memory consumption: //p' "$print")"
    leaked="$(sed -n 's/^total memory leaked: //p' "$print")"
    rss="$(sed -n 's/^peak RSS (including heaptrack overhead): //p' "$print")"
    printf '%-18s peak heap %-8s (%s)  at exit %-8s peak RSS %s\n' "$name" "$peak" \
        "$(python3 bench/memory/classify.py "$stacks" "$root")" "$leaked" "$rss"
}

# The engine demo's session played 1 and 10 times in one process: the peak and what is
# left at exit must not grow with the sessions.
cmake --build "$build" --target anvilcrest-engine-demo >/dev/null
for sessions in 1 10; do
    heaptrack -o "$work/engine-$sessions" "$build/tools/demo/anvilcrest-engine-demo" "$work/demo.png" \
        --sessions "$sessions" --images "$build/assets/Images" >"$work/engine.log" 2>&1 ||
        { echo "the engine demo failed:"; tail -5 "$work/engine.log"; }
    summarise "$(ls "$work/engine-$sessions".*zst "$work/engine-$sessions".*gz 2>/dev/null | head -1)" \
        "engine demo x$sessions"
done

for scenario in "${scenarios[@]}"; do
    name="$(basename "$scenario" .txt)"
    rm -rf "$work/profile" "$work/db.sqlite"*
    mkdir -p "$work/profile" "$work/shots"
    port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
    "$build/server/anvilcrest-server" --listen "127.0.0.1:$port" --admin-listen 127.0.0.1:0 --db "$work/db.sqlite" \
        --config data/settings.json >"$work/server.log" 2>&1 &
    server=$!
    for _ in $(seq 100); do
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
        sleep 0.1
    done
    # heaptrack follows no exec, so it starts the JVM the host script would start.
    heaptrack -o "$work/$name" "${java[@]}" --shots "$work/shots" --server "127.0.0.1:$port" \
        --profile "$work/profile" --google-play-id desktop-player --headless --script "$scenario" \
        >"$work/$name.log" 2>&1 || { echo "$name: the game did not finish its scenario:"; tail -5 "$work/$name.log"; }
    kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true
    server=""
    summarise "$(ls "$work/$name".*zst "$work/$name".*gz 2>/dev/null | head -1)" "$name"
done
