#!/usr/bin/env bash
# A tester at the window, as xdotool plays one under Xvfb: starts the host
# (the rest of the command line) with its log in $1, taps through the title,
# upgrades the sword, buys a coin pack in the store's dialog, closes the shop,
# drags across the main screen and ends the session as a terminal's Ctrl+C
# would. Every wait is bounded.
set -euo pipefail
source "$(dirname "$0")/window-driver.sh"
start_host "$@"
window_frame
# The title logs in once the Mojise check has ended; the start button, and the main screen's advertisement.
enter_main_screen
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
