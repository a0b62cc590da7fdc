#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The program's command line: --help and --version answer on standard output
# without a window system; a file named on the command line is opened as a
# drop would open it (a missing one brings up the error box, titled with the
# program's name, in a real X server); the window names its desktop entry.
set -euo pipefail
program=$1
version=$2

help=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= "$program" --help 2>/dev/null)
grep -q '^Usage: .*\[FILE\]' <<<"$help" || { echo "--help: $help"; exit 1; }
answer=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= "$program" --version 2>/dev/null)
[[ $answer == "tavrolin $version" ]] || { echo "--version: $answer"; exit 1; }

source "$(dirname "$0")/x_server.sh"
start_x_server 1024x768
unset QT_QPA_PLATFORM
"$program" /nonexistent/tavrolin-test.hex & pid=$!
trap 'kill $pid 2>/dev/null || true; stop_x_server' EXIT
title=$(basename "$program"); title=${title%%.*}
# A window of the program (it has a class; the leader window has none) whose
# own name is the title: the error box.
error_box() { xwininfo -root -tree 2>/dev/null | grep -Eq "0x[0-9a-f]+ \"$title\": \\(\""; }
wait_until_or_gone "$pid" "the error box for the file named on the command line" error_box
echo "waiting for the main window"
main=$(xdotool search --sync --onlyvisible --name "^Tavrolin for Moskaret\$" | head -1)
class=$(xprop -id "$main" WM_CLASS)
# The class the desktop entry names as StartupWMClass.
[[ $class == *", \"tavrolin\"" ]] || { echo "window class: $class"; exit 1; }
# Read whole before matching: the icon is large, and grep -q leaving early
# would fail the pipe.
icon=$(xprop -id "$main" _NET_WM_ICON)
[[ $icon == *"Icon ("* ]] || { echo "the window has no icon"; exit 1; }
echo "the file named on the command line reached the window"
