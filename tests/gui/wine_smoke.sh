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
exec xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    wine_run=$0 prefix=$1 program=$2 sample=$3
    export TAVROLIN_WINE_DISPLAY=$DISPLAY
    unset QT_QPA_PLATFORM
    status=0
    for arguments in "" "$sample"; do
        # A wine server left from programs run without a display would
        # serve this one without it too: a fresh one for each start.
        WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true
        # shellcheck disable=SC2086 # no argument, or the one
        "$wine_run" "$prefix" "$program" $arguments & pid=$!
        shown=false
        for _ in $(seq 300); do
            if xwininfo -root -tree 2>/dev/null | grep -q "\"Tavrolin for Moskaret\""; then shown=true; break; fi
            if ! kill -0 "$pid" 2>/dev/null; then break; fi
            sleep 0.1
        done
        if $shown; then echo "window appeared (arguments: ${arguments:-none})"; else echo "no window (arguments: ${arguments:-none})"; status=1; fi
        WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true
        wait "$pid" 2>/dev/null || true
    done
    exit $status
' "$@"
