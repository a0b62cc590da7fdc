#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the Linux build's hexsort process tests against hexsort.exe under
# wine, through wine_hexsort.sh:
#   wine_process_test.sh HOST_TESTS WINE_RUN PREFIX HEXSORT.EXE GTEST_FILTER
# Exits 77 (skipped) when the Linux build's tests are not there.
set -uo pipefail
host_tests=$1
if [[ ! -x $host_tests ]]; then
    echo "no Linux hexsort_tests at $host_tests (build the ci preset first)"
    exit 77
fi
export TAVROLIN_TEST_HEXSORT
TAVROLIN_TEST_HEXSORT=$(dirname "$(realpath "$0")")/wine_hexsort.sh
export TAVROLIN_WINE_RUN=$2 TAVROLIN_WINE_PREFIX=$3 TAVROLIN_WINE_HEXSORT=$4
exec "$host_tests" --gtest_filter="$5"
