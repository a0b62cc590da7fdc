#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Starts the real program in a real X server and waits for its window, which
# catches a missing platform plugin that offscreen tests cannot.
set -euo pipefail
program=$1
source "$(dirname "$0")/x_server.sh"
start_x_server 1024x768
unset QT_QPA_PLATFORM
"$program" & pid=$!
trap 'kill $pid 2>/dev/null || true; stop_x_server' EXIT
shown() { xwininfo -root -tree 2>/dev/null | grep -q '"Tavrolin for Moskaret"'; }
wait_until_or_gone "$pid" "the main window" shown
echo "window appeared"
