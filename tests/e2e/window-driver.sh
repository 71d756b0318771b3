# Sourced by the window sessions under Xvfb: a tester's hands (xdotool) and eyes
# (the host's log). start_host LOG COMMAND... starts the host with its output in
# LOG; await TEXT [SECONDS] waits (at most SECONDS, 30 by default) for a log
# line containing TEXT after the last one found; window_frame reads where the
# frame is; tap X Y clicks a design point (origin bottom-left) on the frame.
seen=0

start_host() {
    log="$1"
    shift
    "$@" >"$log" 2>&1 &
    host=$!
    trap 'kill "$host" 2>/dev/null || true' EXIT
}

await() {
    for _ in $(seq "$((${2:-30} * 10))"); do
        local found
        found="$(tail -n +"$((seen + 1))" "$log" | grep -n -m1 -F -- "$1" | cut -d: -f1 || true)"
        if [ -n "$found" ]; then
            seen=$((seen + found))
            return 0
        fi
        kill -0 "$host" 2>/dev/null || { echo "the host ended while waiting for: $1" >&2; exit 1; }
        sleep 0.1
    done
    echo "no log line containing \"$1\" within ${2:-30} s" >&2
    exit 1
}

window_frame() {
    await "window: frame at"
    read -r origin_x origin_y width height < <(grep -m1 "window: frame at" "$log" |
        sed -E 's/.*frame at ([0-9]+),([0-9]+) size ([0-9]+)x([0-9]+).*/\1 \2 \3 \4/')
}

tap() {
    xdotool mousemove "$((origin_x + $1 * width / 1280))" "$((origin_y + (720 - $2) * height / 720))" click 1
}

# From the title to the main screen of a returning player: the start button,
# then the advertisement that opens the main screen (Return closes its dialog).
enter_main_screen() {
    await "Screen: TitleLayer"
    await "GooglePlay_isExistInvitation() = 0"
    sleep 1
    tap 640 80
    await "ShowAdsFull()"
    sleep 1
    xdotool key Return
    await "ads: interstitial closed"
    sleep 2
}

# True when a line containing $1 came after the last one found.
logged_since() {
    tail -n +"$((seen + 1))" "$log" | grep -q -F -- "$1"
}

# An advertisement the last result may have opened, closed (Return).
close_advertisement() {
    if logged_since "ShowAdsFull()"; then
        xdotool key Return
        await "ads: interstitial closed"
        sleep 1
    fi
}

# Ends the session as a terminal's Ctrl+C would.
end_session() {
    kill -TERM "$host"
    wait "$host" || true
}
