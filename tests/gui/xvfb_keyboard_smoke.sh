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
export WITH_WM=${3:-}
exec xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
    set -euo pipefail
    unset QT_QPA_PLATFORM
    program=$0
    folder=$(mktemp -d)
    wm_pid=
    if [[ $WITH_WM == wm ]]; then
        HOME=$folder openbox --sm-disable >/dev/null 2>&1 & wm_pid=$!
        for _ in $(seq 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break; sleep 0.1; done
    fi
    "$program" & pid=$!
    trap "kill $pid $wm_pid 2>/dev/null || true; rm -rf \"$folder\"" EXIT
    printf ":0300300002337a1e\r\n:00000001ff\r\n:0400000001020304F2\r\n" > "$folder/in.hex"
    expected=$(printf ":0400000001020304F2\r\n:0300300002337a1E\r\n:00000001FF\r\n:00000001FF\r\n")

    visible() { xdotool search --onlyvisible --pid "$pid" 2>/dev/null | sort -u; }
    # Waits until the program shows exactly $1 windows; prints what it shows.
    wait_windows() {
        for _ in $(seq 100); do
            [[ $(visible | wc -l) -eq $1 ]] && return 0
            sleep 0.1
        done
        echo "$2: expected $1 windows of the program, found:"
        for w in $(visible); do echo "  $w \"$(xdotool getwindowname "$w")\" $(xwininfo -id $w | grep geometry)"; done
        return 1
    }
    # The dialog that is open lies within the screen.
    fits_screen() {
        for w in $(visible); do
            [[ $w == "$main" ]] && continue
            read -r x y width height < <(xwininfo -id "$w" | awk "/Absolute upper-left X/ {x=\$NF} /Absolute upper-left Y/ {y=\$NF} /Width:/ {w=\$NF} /Height:/ {h=\$NF} END {print x, y, w, h}")
            if (( x < 0 || y < 0 || x + width > 1280 || y + height > 800 )); then
                echo "$1 does not fit the screen: ${width}x${height} at $x,$y"; return 1
            fi
        done
    }
    # Left alone for a while, the program still shows only its main window.
    only_main_window() {
        sleep 1.5
        wait_windows 1 "$1"
    }

    main=$(xdotool search --sync --onlyvisible --name "^Tavrolin for Moskaret\$" | head -1)
    xdotool windowfocus --sync "$main"
    sleep 0.3

    xdotool key --clearmodifiers alt+o
    wait_windows 2 "after Alt+O"
    fits_screen "the open dialog"
    sleep 0.3
    xdotool type --delay 1 "$folder/in.hex"
    xdotool key Return
    only_main_window "after the open dialog closed"

    xdotool key --clearmodifiers alt+s
    wait_windows 2 "after Alt+S"
    fits_screen "the save dialog"
    sleep 0.3
    xdotool type --delay 1 "$folder/out.hex"
    xdotool key Return
    only_main_window "after the save dialog closed"

    if [[ ! -f "$folder/out.hex" || "$(cat "$folder/out.hex")" != "$expected" ]]; then
        echo "the sorted file was not written"; exit 1
    fi
    echo "opened, sorted and saved with the keyboard; no window left behind"
' "$program"
