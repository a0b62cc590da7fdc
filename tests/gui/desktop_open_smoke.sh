#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Starts the real program on a session bus of its own in a real X server and
# opens a file through the bus, as a desktop does when the user opens a .hex
# file with Tavrolin. A missing file must bring up the error box, titled with
# the program's name: proof that the call reached the window.
set -euo pipefail
program=$1
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    unset QT_QPA_PLATFORM
    program=$0
    "$program" & pid=$!
    trap "kill $pid 2>/dev/null || true" EXIT
    for _ in $(seq 100); do
        gdbus introspect --session --dest org.tavrolin.Tavrolin --object-path /org/tavrolin/Tavrolin \
            2>/dev/null | grep -q "Open(" && break
        sleep 0.1
    done
    gdbus call --session --dest org.tavrolin.Tavrolin --object-path /org/tavrolin/Tavrolin \
        --method org.freedesktop.Application.Open "[\"file:///nonexistent/tavrolin-test.hex\"]" "{}" >/dev/null
    title=$(basename "$program"); title=${title%%.*}
    for _ in $(seq 100); do
        # A window of the program (it has a class; the leader window has none)
        # whose own name is the title.
        if xwininfo -root -tree 2>/dev/null | grep -Eq "0x[0-9a-f]+ \"$title\": \\(\""; then
            echo "the file reached the window"; exit 0
        fi
        sleep 0.1
    done
    echo "no error box after Open"; exit 1
' "$program"
