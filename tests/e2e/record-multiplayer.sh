#!/usr/bin/env bash
# A tester at the window (window-driver.sh) plays a quick multiplayer game
# against another host, whose log is $PARTNER_LOG: starts the host (the rest
# of the command line) with its log in $1, opens the mode menu, asks for a
# quick game, taps the monster through most of the game, and ends the session
# once the other player has seen the result and left the room.
set -euo pipefail
source "$(dirname "$0")/window-driver.sh"
start_host "$@"
window_frame
enter_main_screen
tap 1220 282
await "TouchOff from MultiplayBox"
sleep 1
tap 825 121
asked=$seen
await "GooglePlay_Multiplay_QuickGame() = 1"
# When the other player already waits, the room is ready before the call's own line is written.
if ! tail -n +"$((asked + 1))" "$log" | grep -q -F "rooms: room ready"; then
    await "rooms: room ready" 120
fi
# The game starts a few seconds after the room (join, create, check-in, a
# 3-second countdown) and lasts 30: some 20 seconds of taps end well before
# its result, where a touch would leave the room.
sleep 5
for _ in $(seq 60); do
    tap 640 360
    sleep 0.25
done
for _ in $(seq 600); do
    grep -q -F "TouchOn from closeMultiplayMode" "$PARTNER_LOG" && break
    kill -0 "$host" 2>/dev/null || { echo "the host ended during the game" >&2; exit 1; }
    sleep 0.1
done
grep -q -F "TouchOn from closeMultiplayMode" "$PARTNER_LOG" || { echo "the other player never left" >&2; exit 1; }
sleep 2
end_session
