#!/usr/bin/env bash
# A tester at the window (window-driver.sh) while the game server fails:
# starts the host (the rest of the command line) with its log in $1 and, on
# the main screen, upgrades the sword three times — once as it should go,
# once while the server (process $SERVER_PID) stalls past the game's request
# time-out and then resumes, once more — then kills the server and upgrades
# again; each failure shows the error dialog, which a tap closes. Last, F9
# six times within a moment (the --record recording ends, three more start and
# two of them end), and the session ends.
set -euo pipefail
source "$(dirname "$0")/window-driver.sh"
start_host "$@"
window_frame
enter_main_screen

upgrade() {
    tap 524 40
    await "TouchOff from Menucallbalck - Enforce"
}
# The forge's draw decides the outcome: a level lost (or the equipment reset) is told in a dialog,
# which a tap closes; an advertisement may follow any outcome.
upgraded() {
    local from=$seen
    await "TouchOn from endEffect_toff"
    sleep 2
    close_advertisement
    if tail -n +"$((from + 1))" "$log" | grep -q -F "TouchOff from QuestDialogBoxWithPos"; then
        tap 640 360
        await "TouchOn from OnQuestDialogBoxOkButton"
        sleep 1
    fi
}
error_dialog_closed() {
    await "TouchOff from QuestDialogBoxWithPos" 40
    sleep 1
    tap 640 360
    await "TouchOn from OnQuestDialogBoxOkButton"
    sleep 1
}

tap 471 487
sleep 1
upgrade
upgraded
kill -STOP "$SERVER_PID"
upgrade
error_dialog_closed
kill -CONT "$SERVER_PID"
sleep 1
upgrade
upgraded
kill -KILL "$SERVER_PID"
upgrade
error_dialog_closed
xdotool key F9 F9 F9 F9 F9 F9
await "recorder: recorded" 10
await "recorder: recording into" 10
await "recorder: recorded" 10
await "recorder: recording into" 10
await "recorder: recorded" 10
await "recorder: recording into" 10
sleep 1
end_session
