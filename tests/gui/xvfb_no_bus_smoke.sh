#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Starts the real program in a real X server with no session bus: it must not
# start a bus of its own (D-Bus autolaunch runs a daemon that outlives the
# program and writes below the home folder), nor write anything else there.
# The program is asked to open a file that is not there, and the check is
# made once its error box shows: by then it has set up everything it sets up
# at start, the bus it would have looked for included.
set -euo pipefail
program=$1
source "$(dirname "$0")/x_server.sh"
start_x_server 1024x768
unset QT_QPA_PLATFORM DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR
HOME=$(mktemp -d); export HOME
"$program" /nonexistent/tavrolin-test.hex & pid=$!
trap 'kill $pid 2>/dev/null || true; rm -rf "$HOME"; stop_x_server' EXIT
title=$(basename "$program"); title=${title%%.*}
error_box() { xwininfo -root -tree 2>/dev/null | grep -Eq "0x[0-9a-f]+ \"$title\": \\(\""; }
wait_until_or_gone "$pid" "the program's error box" error_box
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
