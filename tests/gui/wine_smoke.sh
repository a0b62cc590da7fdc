#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Starts tavrolin.exe under wine in a real X server and waits for its window,
# which catches a missing platform plugin or a start-up crash that the
# offscreen tests cannot; then once more with a file on its command line, as
# Explorer's "Open with" starts it:
#   wine_smoke.sh WINE_RUN PREFIX TAVROLIN.EXE SAMPLE.hex
# wine's server and services are started afresh with the display and ended
# before the X server goes, which they would otherwise keep waiting.
set -euo pipefail
wine_run=$1 prefix=$2 program=$3 sample=$4
source "$(dirname "$0")/x_server.sh"
start_x_server 1024x768
export TAVROLIN_WINE_DISPLAY=$DISPLAY
unset QT_QPA_PLATFORM
pid=
trap 'kill $pid 2>/dev/null || true; WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true; stop_x_server' EXIT
# The window shows before a file given to it is loaded, under the plain
# caption; the file's name in the caption says that it arrived.
shown() { xwininfo -root -tree 2>/dev/null | grep -qF "\"$1\""; }
for arguments in "" "$sample"; do
    caption="Tavrolin for Moskaret"
    [[ -n $arguments ]] && caption="$(basename "$arguments") - $caption"
    # A wine server left from programs run without a display would serve
    # this one without it too: a fresh one for each start.
    WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true
    # shellcheck disable=SC2086 # no argument, or the one
    "$wine_run" "$prefix" "$program" $arguments & pid=$!
    wait_until_or_gone "$pid" "the main window \"$caption\"" shown "$caption"
    echo "window appeared: \"$caption\""
    WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true
    wait "$pid" 2>/dev/null || true
    pid=
done
