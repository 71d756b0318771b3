#!/usr/bin/env bash
# `make run`: the reference server on a free 127.0.0.1 port with its database
# under var/, and the game against it — in a window when there is a display,
# otherwise a short headless demo that writes screenshots to var/shots/.
# The server's rooms (multiplayer) are on a throw-away Redis on another free
# port (tools/redis-run.sh). With ANVIL_PLAYERS=N (2 to 4), N new players each
# play their first session and then one quick multiplayer game against each
# other through the server's rooms: N windows, or N headless demos
# (var/shots/player1/ …). The server and Redis are stopped however the game
# ends; after the headless demo they stay up for the operator console until Enter.
# The terminal shows what happens in a few lines: the build's, the server's and
# the game's output go to var/build.log, var/server.log and var/game.log
# (ANVIL_VERBOSE=1 shows the game's output here as it comes).
# LANGUAGE=ko or en (make run LANGUAGE=ko) picks the game's language; without
# it, a Korean locale (LC_ALL, LC_MESSAGES or LANG) plays in Korean.
# With WEB=1 (make run WEB=1) the server also serves the browser game (make web) under /play/ and the
# script prints its address instead of starting a host; the server runs until Ctrl-C.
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

mkdir -p var
# Only what the game needs, quietly: the whole log is kept for when it fails. Run from a terminal,
# make says so to what it starts (MAKE_TERMOUT), and CMake's makefiles would then colour their
# lines even in the log, where the check below reads them.
printf 'Building the game (log: var/build.log)... '
if ! env -u MAKE_TERMOUT -u MAKE_TERMERR cmake --build "$build" -j "${JOBS:-4}" --target anvilcrest_assets \
        anvilcrest-server anvilcrest anvilcrest_host anvilcrest_store_keys >var/build.log 2>&1; then
    echo "failed:"
    tail -n 30 var/build.log
    exit 1
fi
if grep -qE '^(\[ *[0-9]+%\] )?(Building|Linking|Generating) ' var/build.log; then echo "done."; else echo "up to date."; fi

case "${LANGUAGE:-}" in
    ko*) language=ko ;;
    en*) language=en ;;
    *) case "${LC_ALL:-${LC_MESSAGES:-${LANG:-}}}" in ko*) language=ko ;; *) language=en ;; esac ;;
esac
# Without a sound card the audio library would print a block of errors: say it once instead.
if ! compgen -G '/dev/snd/pcm*' >/dev/null && [ -z "${PULSE_SERVER:-}" ] &&
    [ ! -S "${XDG_RUNTIME_DIR:-/nonexistent}/pulse/native" ]; then
    echo "No sound device here: the game plays silently."
    export SDL_AUDIODRIVER=dummy
fi
# The game's own output: into its log, or here with ANVIL_VERBOSE=1.
game_log=var/game.log
: >"$game_log"
play() {
    if [ -n "${ANVIL_VERBOSE:-}" ]; then "$@"; else "$@" >>"$game_log" 2>&1; fi
}

if [ -n "${ANVIL_CLUSTER:-}" ] && [ -z "${ANVIL_SERVER:-}" ]; then
    echo "Cluster: nginx in front of three server instances on a throw-away PostgreSQL."
    ANVIL_STORES="$root/$build/host/store/stores.json" exec tools/cluster.sh "$build" -- \
        env RECORD="$record" LANGUAGE="$language" bash tools/run.sh "$build"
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
if [ -n "${WEB:-}" ] && [ "$WEB" != 0 ]; then
    mode=web db=var/web.sqlite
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
    web_page=()
    [ "$mode" = web ] && web_page=(--web "${WEB_PAGE:-build-web/page}")
    # Below /tmp, and stopped with this script (or, should it be killed, once it is gone).
    redis_dir="$(mktemp -d /tmp/anvil-run-redis-XXXXXX)"
    trap 'tools/redis-run.sh stop "$redis_dir"' EXIT
    redis="$(tools/redis-run.sh start "$redis_dir" $$)" || { echo "Redis did not start (the rooms need it)"; exit 1; }
    "$build/server/anvilcrest-server" --listen "127.0.0.1:$port" --admin-listen "127.0.0.1:$console_port" \
        --db "$db" --config data/settings.json --stores "$build/host/store/stores.json" --rooms "$redis" "${web_page[@]}" \
        >var/server.log 2>&1 &
    server=$!
    trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true; tools/redis-run.sh stop "$redis_dir"' EXIT

    for _ in $(seq 100); do
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
        kill -0 "$server" 2>/dev/null || { cat var/server.log; exit 1; }
        sleep 0.1
    done
fi

address="${ANVIL_SERVER:-127.0.0.1:$port}"
console() {
    if [ -z "${ANVIL_SERVER:-}" ]; then
        echo "Operator console: http://127.0.0.1:$console_port/  name: operator  password (this run): $console_password"
    fi
}
how_to_play="How to play: click to touch; Escape or Backspace is the phone's back key (on the main screen it asks before quitting); F12 saves a screenshot to var/shots/, F9 records the session."
language_name() { [ "$language" = ko ] && echo "Korean" || echo "English"; }
host=("$root/$build/anvilcrest-host" --shots var/shots --server "$address" --profile "$profile"
      --google-play-id desktop-player --language "$language")
if [ -n "$players" ]; then
    kingdoms=(Ravenmoor Northwatch Emberfall Stonehelm)
    echo "$players players ($(IFS=,; echo "${kingdoms[*]:0:$players}" | sed 's/,/, /g')), each in its own $mode," \
         "play one quick multiplayer game in $(language_name); logs in var/player1.log …, screenshots in var/shots/player1/ …"
    [ "$mode" = window ] && echo "$how_to_play"
    console
    pids=()
    for i in $(seq "$players"); do
        kingdom="${kingdoms[$((i - 1))]}"
        [ "$mode" = window ] && extra=(--title "$kingdom (player $i)" --window-slot "$i/$players") ||
            extra=(--headless)
        "$root/$build/anvilcrest-host" "${extra[@]}" --server "$address" --profile "$profile/player$i" \
            --google-play-id "desktop-player-$i" --shots "var/shots/player$i" \
            --room-players "$players" --room-wait 600 --language "$language" --let "kingdom=$kingdom" \
            --script tools/scenarios/multiplayer-demo.txt >"var/player$i.log" 2>&1 &
        pids+=($!)
    done
    status=0
    for pid in "${pids[@]}"; do
        wait "$pid" || status=1
    done
    winners=()
    for i in $(seq "$players"); do
        if grep -q 'mp_win\.png' "var/shots/player$i/multiplayer-result.json" 2>/dev/null; then
            winners+=("${kingdoms[$((i - 1))]} (player $i)")
        fi
    done
    if [ "${#winners[@]}" -gt 0 ]; then
        echo "The winner: ${winners[*]}."
    else
        echo "No winner$([ "$status" -ne 0 ] && echo ": a game did not end (see var/player1.log …)")."
    fi
    exit "$status"
fi
if [ "$mode" = web ]; then
    echo "The game in a browser: http://$address/play/ (the player is kept in the browser; ?language=ko plays in Korean)."
    echo "How to play: click or touch to touch; Escape or Backspace is the phone's back key."
    console
    echo "To stop: press Ctrl-C here (the server's log: var/server.log)."
    wait "$server" || true
    exit 0
fi
if [ "$mode" = window ]; then
    echo "Playing in a window in $(language_name) against the server on $address (game log: $game_log)."
    echo "$how_to_play"
    console
    echo "To stop: close the window, or press Ctrl-C here."
    [ -z "$record" ] || echo "Recording the session into $record (see the README to replay it)."
    status=0
    play "${host[@]}" ${record:+--record "$record"} || status=$?
    # 130: stopped with Ctrl-C, as the line above offers; the recording has ended whole then too.
    if [ "$status" -ne 0 ] && [ "$status" -ne 130 ]; then
        echo "The game ended with status $status; the end of $game_log:"
        tail -n 20 "$game_log"
    fi
    exit "$status"
fi
[ -z "$record" ] || echo "No display: nothing to record (RECORD needs the window)."
echo "Playing the headless demo in $(language_name) (game log: $game_log)..."
status=0
play "${host[@]}" --headless --script tools/scenarios/demo.txt || status=$?
if [ "$status" -ne 0 ]; then
    echo "The demo failed (status $status); the end of $game_log:"
    tail -n 20 "$game_log"
    exit "$status"
fi
echo "The demo played to its end; screenshots in var/shots/: $(cd var/shots && ls -- *.png | tr '\n' ' ')"
echo "To play yourself: make run with a display (DISPLAY set), e.g. under xvfb-run or in a desktop session."
if [ -n "${ANVIL_SERVER:-}" ]; then
    exit 0
fi
console
if [ -t 0 ]; then
    echo "The server keeps running for the console: press Enter (or Ctrl-C) to stop it."
    read -r _ || true
fi
