#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Works the real program with the keyboard in a real X server, as a user who
# types fast: Alt+O, a full path typed at once and Return; then Alt+S, the
# output's path and Return. After each dialog closes no window of the program
# but the main window may be left (a completion popup left behind would take
# the next key), and the sorted file must be there. Each dialog must fit the
# 1280 x 800 screen, at the scale given (default 1). The caption names the
# file while one is open; the About box (Alt+A) opens centred over the main
# window, to a pixel of the program, with or without a window manager. With
# "wm" as the third argument, a window manager (openbox) runs as well, and
# must not be allowed to maximise the window.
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

if [[ $with_wm == wm ]] && xprop -id "$main" _NET_WM_ALLOWED_ACTIONS | grep -q MAXIMIZE; then
    echo "the window manager may maximise the main window:"; xprop -id "$main" _NET_WM_ALLOWED_ACTIONS; exit 1
fi

# The outer edges of a window, its frame included (left top right bottom).
outer() {
    local x y width height extents
    read -r x y width height < <(xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} /Width:/ {w=$NF} /Height:/ {h=$NF} END {print x, y, w, h}')
    extents=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | grep -o "[0-9, ]*$" | tr -d ' ')
    local left=0 right=0 top=0 bottom=0
    [[ $extents =~ ^[0-9]+,[0-9]+,[0-9]+,[0-9]+$ ]] && IFS=, read -r left right top bottom <<<"$extents"
    echo $((x - left)) $((y - top)) $((x + width + right)) $((y + height + bottom))
}
# Whether the About box's centre is the main window's, to a pixel of the
# program's (at scale 2 the box moves in steps of two pixels of the screen,
# and the frame's width in pixels of the screen rounds to the program's).
slack=$(awk -v s="$QT_SCALE_FACTOR" 'BEGIN { n = int(s); if (n < s) n++; print n }')
centred() {
    local a b
    read -ra a < <(outer "$main")
    read -ra b < <(outer "$(dialog)")
    # Twice the centres' distance, in pixels of the screen.
    local dx=$(((b[0] + b[2]) - (a[0] + a[2]))) dy=$(((b[1] + b[3]) - (a[1] + a[3])))
    ((dx >= -2 * slack && dx <= 2 * slack && dy >= -2 * slack && dy <= 2 * slack))
}
xdotool key --clearmodifiers alt+a
wait_until_or_gone "$pid" "the About box" shows 2
# Under a window manager the box is framed after it is shown: whatever
# the window manager and Qt do meanwhile, it must end centred.
wait_until_or_gone "$pid" "the About box to be centred over the main window" centred
xdotool key --clearmodifiers Escape
wait_until_or_gone "$pid" "the About box to close" shows 1
wait_until_or_gone "$pid" "the main window to have the keyboard after the About box" has_keyboard "$main"

captioned() { [[ $(xdotool getwindowname "$main") == "$1" ]]; }
# A popup left behind by the open dialog would take Alt+S, and the save
# dialog would never open.
answer_dialog alt+o "the open dialog" "$folder/in.hex"
wait_until_or_gone "$pid" "the caption to name the file" captioned "in.hex - Tavrolin for Moskaret"
answer_dialog alt+s "the save dialog" "$folder/out.hex"
sorted() { [[ -f "$folder/out.hex" && "$(cat "$folder/out.hex")" == "$expected" ]]; }
wait_until_or_gone "$pid" "the sorted file" sorted
wait_until_or_gone "$pid" "the caption to name no file once saved" captioned "Tavrolin for Moskaret"
if ! shows 1; then
    echo "windows of the program left after the save:"
    for w in $(visible); do echo "  $w \"$(xdotool getwindowname "$w")\" $(xwininfo -id "$w" | grep geometry)"; done
    exit 1
fi
echo "opened, sorted and saved with the keyboard; no window left behind"
