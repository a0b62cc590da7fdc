# SPDX-License-Identifier: MIT
# Sourced by the tests that run a program in a real X server.
#
#   start_x_server [WIDTHxHEIGHT]
#       Starts Xvfb (default 1024x768, 24 bits) on a display number it picks
#       itself, so that tests running side by side never pick the same one,
#       and returns once the server takes clients, with DISPLAY set to it.
#       The server ends when the shell exits: a script that sets an EXIT trap
#       of its own calls stop_x_server from it.
#   wait_until WHAT COMMAND [ARGUMENT...]
#       Runs COMMAND until it succeeds, however long that takes (the test's
#       own time limit ends a wait that never ends), after saying what it
#       waits for, so that a test stopped by that limit shows where it stood.
#       wait_until_or_gone PID WHAT COMMAND...: the same, but fails at once
#       when process PID has ended.

x_server_pid=
x_server_folder=

start_x_server() {
    local size=${1:-1024x768}
    x_server_folder=$(mktemp -d)
    mkfifo "$x_server_folder/display"
    # -displayfd: the server writes the number it took once it listens.
    # -noreset: a server that resets whenever its last client leaves (a
    # look at its windows between two of the program's start-up steps)
    # keeps no state for the test to rely on.
    Xvfb -displayfd 3 -noreset -screen 0 "${size}x24" -nolisten tcp 3>"$x_server_folder/display" \
        >"$x_server_folder/log" 2>&1 &
    x_server_pid=$!
    trap stop_x_server EXIT
    local number
    if ! read -r number <"$x_server_folder/display" || [[ -z $number ]]; then
        echo "Xvfb did not start:"
        cat "$x_server_folder/log"
        return 1
    fi
    export DISPLAY=:$number
    unset XAUTHORITY
}

stop_x_server() {
    if [[ -n $x_server_pid ]]; then
        kill "$x_server_pid" 2>/dev/null || true
        wait "$x_server_pid" 2>/dev/null || true
        x_server_pid=
    fi
    # Quiet when all is well: whatever it said may explain a failure.
    if [[ -s $x_server_folder/log ]]; then
        echo "the X server on $DISPLAY said:"
        cat "$x_server_folder/log"
    fi
    [[ -n $x_server_folder ]] && rm -rf "$x_server_folder"
    x_server_folder=
}

wait_until() {
    local what=$1
    shift
    echo "waiting for $what"
    until "$@"; do
        sleep 0.05
    done
}

wait_until_or_gone() {
    local pid=$1 what=$2
    shift 2
    echo "waiting for $what"
    until "$@"; do
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "the program ended first"
            return 1
        fi
        sleep 0.05
    done
}
