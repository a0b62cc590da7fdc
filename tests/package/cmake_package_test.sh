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
cmp "$work/firmware/stm32.hex" "$tests/consumer/stm32.sorted.hex" || fail "the STM32 image is not sorted by full address"
cmp "$work/firmware/checked-stm32.hex" "$tests/consumer/stm32.sorted.hex" || fail "the checked file was changed"

if checked=$(cmake --build "$work/firmware" --target checked-unsorted 2>&1); then
    fail "the check of a file out of order passed:"$'\n'"$checked"
fi
grep -qF "checked-unsorted.ihx is not sorted" <<<"$checked" || fail "the failed check does not say why:"$'\n'"$checked"
cmp "$work/firmware/checked-unsorted.ihx" "$tests/../data/blink.ihx" || fail "the checked file was changed"

if unknown=$(cmake -S "$tests/consumer" -B "$work/unknown" -G Ninja -DCMAKE_PREFIX_PATH="$work/stage/usr" \
    -DFIRMWARE_INPUT="$tests/../data/blink.ihx" -DFIRMWARE_OPTION=BY_ADDRESS 2>&1); then
    fail "an unknown option was taken"
fi
# CMake wraps its messages: compared with the breaks as spaces.
grep -qF 'tavrolin_sort_hex(TARGET FILE [FULL_ADDRESS] [CHECK_ONLY]) does not take "BY_ADDRESS"' \
    <<<"$(tr -s ' \n' ' ' <<<"$unknown")" ||
    fail "an unknown option is not named:"$'\n'"$unknown"

echo "CMake package ok"
