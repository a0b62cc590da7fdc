#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Starts the real program on a session bus of its own in a real X server and
# opens a file through the bus, as a desktop does when the user opens a .hex
# file with Tavrolin. A missing file must bring up the error box, titled with
# the program's name: proof that the call reached the window.
set -euo pipefail
program=$1
if [[ -z ${TAVROLIN_OWN_BUS:-} ]]; then
    TAVROLIN_OWN_BUS=1 exec dbus-run-session -- "$0" "$@"
fi
source "$(dirname "$0")/x_server.sh"
start_x_server 1024x768
unset QT_QPA_PLATFORM
"$program" & pid=$!
trap 'kill $pid 2>/dev/null || true; stop_x_server' EXIT
serves_open() {
    gdbus introspect --session --dest org.tavrolin.Tavrolin --object-path /org/tavrolin/Tavrolin 2>/dev/null |
        grep -q "Open("
}
wait_until_or_gone "$pid" "the program on the session bus" serves_open
gdbus call --session --dest org.tavrolin.Tavrolin --object-path /org/tavrolin/Tavrolin \
    --method org.freedesktop.Application.Open "[\"file:///nonexistent/tavrolin-test.hex\"]" "{}" >/dev/null
title=$(basename "$program"); title=${title%%.*}
# A window of the program (it has a class; the leader window has none) whose
# own name is the title.
error_box() { xwininfo -root -tree 2>/dev/null | grep -Eq "0x[0-9a-f]+ \"$title\": \\(\""; }
wait_until_or_gone "$pid" "the error box after Open" error_box
echo "the file reached the window"
