#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Works the real program with the keyboard in a real X server, as a user who
# types fast: Alt+O, a full path typed at once and Return; then Alt+S, the
# output's path and Return. After each dialog closes no window of the program
# but the main window may be left (a completion popup left behind would take
# the next key), and the sorted file must be there. Each dialog must fit the
# 1280 x 800 screen, at the scale given (default 1). With "wm" as the third
# argument, a window manager (openbox) runs as well.
set -euo pipefail
program=$1
export QT_SCALE_FACTOR=${2:-1}
with_wm=${3:-}
source "$(dirname "$0")/x_server.sh"
start_x_server 1280x800
unset QT_QPA_PLATFORM
folder=$(mktemp -d)
pid=
wm_pid=
trap 'kill $pid $wm_pid 2>/dev/null || true; rm -rf "$folder"; stop_x_server' EXIT
if [[ $with_wm == wm ]]; then
    HOME=$folder openbox --sm-disable >/dev/null 2>&1 & wm_pid=$!
    wm_runs() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }
    wait_until_or_gone "$wm_pid" "the window manager" wm_runs
fi
"$program" & pid=$!
printf ":0300300002337a1e\r\n:00000001ff\r\n:0400000001020304F2\r\n" > "$folder/in.hex"
expected=$(printf ":0400000001020304F2\r\n:0300300002337a1E\r\n:00000001FF\r\n:00000001FF\r\n")

visible() { xdotool search --onlyvisible --pid "$pid" 2>/dev/null | sort -u; }
shows() { [[ $(visible | wc -l) -eq $1 ]]; }
has_keyboard() { [[ $(xdotool getwindowfocus 2>/dev/null) == "$1" ]]; }
# The window of the program that is not the main window.
dialog() { visible | grep -vx "$main" | head -1; }
# The dialog that is open lies within the screen.
fits_screen() {
    local x y width height
    read -r x y width height < <(xwininfo -id "$(dialog)" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} /Width:/ {w=$NF} /Height:/ {h=$NF} END {print x, y, w, h}')
    if (( x < 0 || y < 0 || x + width > 1280 || y + height > 800 )); then
        echo "$1 does not fit the screen: ${width}x${height} at $x,$y"; return 1
    fi
}
# Opens a dialog with KEY, types NAME into it and presses Return; returns once
# the dialog has closed and the main window has the keyboard again.
answer_dialog() {
    local key=$1 what=$2 name=$3
    xdotool key --clearmodifiers "$key"
    wait_until_or_gone "$pid" "$what after $key" shows 2
    fits_screen "$what"
    local window
    window=$(dialog)
    wait_until_or_gone "$pid" "$what to have the keyboard" has_keyboard "$window"
    xdotool type --delay 1 "$name"
    xdotool key Return
    wait_until_or_gone "$pid" "$what to close" shows 1
    wait_until_or_gone "$pid" "the main window to have the keyboard after $what" has_keyboard "$main"
}

echo "waiting for the main window"
main=$(xdotool search --sync --onlyvisible --name "^Tavrolin for Moskaret\$" | head -1)
xdotool windowfocus --sync "$main"
wait_until_or_gone "$pid" "the main window to have the keyboard" has_keyboard "$main"

# A popup left behind by the open dialog would take Alt+S, and the save
# dialog would never open.
answer_dialog alt+o "the open dialog" "$folder/in.hex"
answer_dialog alt+s "the save dialog" "$folder/out.hex"
sorted() { [[ -f "$folder/out.hex" && "$(cat "$folder/out.hex")" == "$expected" ]]; }
wait_until_or_gone "$pid" "the sorted file" sorted
if ! shows 1; then
    echo "windows of the program left after the save:"
    for w in $(visible); do echo "  $w \"$(xdotool getwindowname "$w")\" $(xwininfo -id "$w" | grep geometry)"; done
    exit 1
fi
echo "opened, sorted and saved with the keyboard; no window left behind"
