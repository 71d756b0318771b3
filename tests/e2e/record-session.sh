#!/usr/bin/env bash
# A tester at the window, as xdotool plays one under Xvfb: starts the host
# (the rest of the command line) with its log in $1, taps through the title,
# upgrades the sword, buys a coin pack in the store's dialog, closes the shop,
# drags across the main screen and ends the session as a terminal's Ctrl+C
# would. Every wait is bounded.
set -euo pipefail
log="$1"
shift
"$@" >"$log" 2>&1 &
host=$!
trap 'kill "$host" 2>/dev/null || true' EXIT
seen=0

# Waits (at most 30 s) for a log line containing $1 after the last one found.
await() {
    for _ in $(seq 300); do
        local found
        found="$(tail -n +"$((seen + 1))" "$log" | grep -n -m1 -F -- "$1" | cut -d: -f1 || true)"
        if [ -n "$found" ]; then
            seen=$((seen + found))
            return 0
        fi
        kill -0 "$host" 2>/dev/null || { echo "the host ended while waiting for: $1" >&2; exit 1; }
        sleep 0.1
    done
    echo "no log line containing \"$1\" within 30 s" >&2
    exit 1
}

# A click at a design point (origin bottom-left), on the frame where the window shows it.
tap() {
    xdotool mousemove "$((origin_x + $1 * width / 1280))" "$((origin_y + (720 - $2) * height / 720))" click 1
}

await "window: frame at"
read -r origin_x origin_y width height < <(grep -m1 "window: frame at" "$log" |
    sed -E 's/.*frame at ([0-9]+),([0-9]+) size ([0-9]+)x([0-9]+).*/\1 \2 \3 \4/')
# The title logs in once the Mojise check has ended; then the start button.
await "Screen: TitleLayer"
await "GooglePlay_isExistInvitation() = 0"
sleep 1
tap 640 80
# The main screen opens with an advertisement: Return closes its dialog.
await "ShowAdsFull()"
sleep 1
xdotool key Return
await "ads: interstitial closed"
sleep 2
# The sword's slot chooses it, the hammer upgrades it; an advertisement may follow the result.
tap 471 487
sleep 1
tap 524 40
await "TouchOn from endEffect_toff"
sleep 2
if tail -n +"$((seen + 1))" "$log" | grep -q -F "ShowAdsFull()"; then
    xdotool key Return
    await "ads: interstitial closed"
    sleep 1
fi
# The coin shop: the first pack, then OK in the store's dialog.
tap 417 680
await "PurchaseCheck()"
sleep 1
tap 765 467
await "PurchaseItem(3000)"
sleep 1
xdotool key Return
await "purchase of 3000 completed"
# The game sends the receipt to the server (it asks for the player's index to
# do so); on a busy machine that can take a while after the store's answer.
await "GooglePlay_getUserIndex()"
sleep 2
# The server's confirmation, then the shop's close button.
tap 640 242
sleep 1
tap 830 589
await "TouchOn from CloseCallback"
sleep 1
# A drag across the main screen's background.
xdotool mousemove "$((origin_x + 200))" "$((origin_y + 300))" mousedown 1
for step in 1 2 3 4; do
    sleep 0.1
    xdotool mousemove "$((origin_x + 200 + step * 15))" "$((origin_y + 300 + step * 5))"
done
xdotool mouseup 1
await "window: touch ended"
sleep 1
kill -TERM "$host"
wait "$host" || true
