#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Starts the real program in a real X server with no session bus: it must not
# start a bus of its own (D-Bus autolaunch runs a daemon that outlives the
# program and writes below the home folder), nor write anything else there.
set -euo pipefail
program=$1
exec xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    set -euo pipefail
    unset QT_QPA_PLATFORM DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR
    program=$0
    HOME=$(mktemp -d); export HOME
    trap "rm -rf \"$HOME\"" EXIT
    "$program" & pid=$!
    xdotool search --sync --onlyvisible --name "^Tavrolin for Moskaret\$" >/dev/null
    sleep 1
    kill "$pid"; wait "$pid" 2>/dev/null || true
    for file in "$HOME"/.dbus/session-bus/*; do
        [[ -f $file ]] || continue
        # End the bus that was started, then fail.
        bus_pid=$(sed -n "s/^DBUS_SESSION_BUS_PID=//p" "$file")
        [[ -n $bus_pid ]] && kill "$bus_pid" 2>/dev/null || true
        echo "a session bus was started: $file"; exit 1
    done
    if xprop -root | grep -q "^_DBUS_SESSION_BUS"; then
        echo "a session bus was announced on the display"; exit 1
    fi
    left=$(find "$HOME" -mindepth 1 | head -5)
    if [[ -n $left ]]; then
        echo "the program wrote below the home folder:"; echo "$left"; exit 1
    fi
    echo "no bus started, nothing written"
' "$program"
