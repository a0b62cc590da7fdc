#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Starts the real program in a real X server and waits for its window, which
# catches a missing platform plugin that offscreen tests cannot.
set -euo pipefail
program=$1
exec xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    unset QT_QPA_PLATFORM
    "$0" & pid=$!
    for _ in $(seq 100); do
        if xwininfo -root -tree 2>/dev/null | grep -q "\"Tavrolin for Moskaret\""; then
            kill "$pid"; wait "$pid" 2>/dev/null || true
            echo "window appeared"; exit 0
        fi
        if ! kill -0 "$pid" 2>/dev/null; then echo "program ended without a window"; exit 1; fi
        sleep 0.1
    done
    kill "$pid"; echo "no window within 10 s"; exit 1
' "$program"
