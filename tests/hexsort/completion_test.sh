#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sources hexsort's bash completion and asks it what it offers.
#   tests/hexsort/completion_test.sh COMPLETION_FILE HEXSORT
set -euo pipefail
source "$1"
hexsort=$(realpath "$2")

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cd "$folder"
touch fw.hex fw.ihx 'with space.hex' other.txt
mkdir build

failed=0
# offers WORDS... : what the completion offers for the last word, sorted,
# one a line.
offers()
{
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _hexsort
    printf '%s\n' "${COMPREPLY[@]}" | sort
}
expect()
{
    local want=$1
    shift
    local got
    got=$(offers "$@")
    if [[ $got != "$want" ]]; then
        echo "for: $*"
        echo "expected: $want"
        echo "got:      $got"
        failed=1
    fi
}

[[ $(complete -p hexsort) == *'-F _hexsort hexsort'* ]] || { echo "not registered for hexsort"; failed=1; }
expect $'--check' hexsort --ch
expect $'--full-address' hexsort -i fw.hex --f
expect $'--output' hexsort fw.hex --o
expect $'--check\n--full-address\n--help\n--in-place\n--lint\n--output\n--quiet\n--strict\n--version' hexsort --
expect $'--check\n--full-address\n--help\n--in-place\n--lint\n--output\n--quiet\n--strict\n--version\n-h\n-i\n-o\n-q' hexsort -
expect $'--full-address\n--quiet' hexsort --lint fw.hex --
expect $'--full-address\n--quiet' hexsort --check fw.hex --
expect $'--full-address\n--quiet\n--strict' hexsort -i fw.hex --
expect $'fw.hex\nfw.ihx' hexsort fw
# Several FILEs, as -i, --check and --lint take them.
expect $'fw.hex\nfw.ihx' hexsort --lint fw.hex fw
expect $'with space.hex' hexsort wi
expect $'build' hexsort -o bui
expect $'fw.hex\nfw.ihx' hexsort --output fw
# --output=FILE, cut at the = as bash cuts it by default, and whole.
expect $'build\nfw.hex\nfw.ihx\nother.txt\nwith space.hex' hexsort --output =
expect $'fw.hex\nfw.ihx' hexsort --output = fw
expect $'--output=fw.hex\n--output=fw.ihx' hexsort --output=fw
expect '' hexsort --version ''
# Every option the help names, and no other.
expect "$("$hexsort" --help | grep -oE '(^|[ ,])--?[a-z][a-z-]*' | tr -d ' ,' | sort -u)" hexsort -
exit $failed
