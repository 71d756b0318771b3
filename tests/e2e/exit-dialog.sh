#!/usr/bin/env bash
# A player at the window under Xvfb (xdotool) meets the host's own dialogs:
# the note of a button the desktop cannot serve (the leaderboard), then the
# back key on the main screen, which asks before the game ends — Escape, then
# No, return to the game; Yes ends it. F12 saves what the window shows at each
# step into the host's --shots folder. Starts the host (the rest of the command
# line) with its log in $1; every wait is bounded.
set -euo pipefail
source "$(dirname "$0")/window-driver.sh"
start_host "$@"
window_frame
enter_main_screen
xdotool key F12
await "window: screenshot"

# The leaderboard button: a short note, closed by its button.
tap 1220 182
await "desktop note: no leaderboard here"
sleep 1
xdotool key F12
await "window: screenshot"
xdotool key Return
sleep 1

# Escape is the back key: the question; Escape again closes it and the game goes on.
xdotool key Escape
await "exit: asking the player"
sleep 1
xdotool key F12
await "window: screenshot"
xdotool key Escape
await "exit: the player stays"
sleep 1
# Asked again: No (the second button: Tab, then Space presses it).
xdotool key Escape
await "exit: asking the player"
sleep 1
xdotool key Tab space
await "exit: the player stays"
sleep 1
# The game still takes touches: a slot of the main screen.
tap 471 487
await "window: touch ended"
sleep 1
# Asked a third time: Return takes the first button, Yes, and the game ends.
xdotool key Escape
await "exit: asking the player"
sleep 1
xdotool key Return
await "exit: the player quits"
for _ in $(seq 100); do
    kill -0 "$host" 2>/dev/null || break
    sleep 0.1
done
trap - EXIT
wait "$host"
