#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs into a staging folder and builds a small firmware project against
# the installed CMake package: find_package(Tavrolin) from there, and the
# firmware's Intel HEX output sorted after its build.
#   tests/package/cmake_package_test.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
tests=$(realpath "$(dirname "$0")")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR="$work/stage" cmake --install "$build" --prefix /usr --component hexsort >/dev/null
configure=$(cmake -S "$tests/consumer" -B "$work/firmware" -G Ninja -DCMAKE_PREFIX_PATH="$work/stage/usr" \
    -DFIRMWARE_INPUT="$tests/../data/blink.ihx")
grep -qF -- "Tavrolin::hexsort: $work/stage/usr/bin/hexsort" <<<"$configure" ||
    fail "Tavrolin::hexsort is not the installed program:"$'\n'"$configure"
cmake --build "$work/firmware" >/dev/null
cmp "$work/firmware/firmware.ihx" "$tests/../data/blink.sorted.hex" || fail "the firmware's file is not sorted"

echo "CMake package ok"
