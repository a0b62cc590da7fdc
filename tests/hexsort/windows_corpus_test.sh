#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# hexsort.exe under wine gives the same bytes, messages and exit status as
# the Linux hexsort for every file of the test corpus, read from a file and
# from standard input, written to a file and to standard output, checked
# and linted:
#   windows_corpus_test.sh WINE_RUN PREFIX HEXSORT.EXE LINUX_HEXSORT FILE...
# Absolute paths in messages are compared with wine's Z:\ drive taken for /.
# Exits 77 (skipped) when there is no Linux hexsort to compare with.
set -uo pipefail

wine_run=$1 prefix=$2 windows=$3 linux=$4
shift 4
source "$(dirname "$0")/corpus_compare.sh"
corpus_start "$linux" "$@"

for source in "${files[@]}"; do
    for arguments in "" "in.hex" "-o out.hex in.hex" "-o out.hex" "--check in.hex" "--check" "-q in.hex" \
        "--lint in.hex" "--lint --full-address -" "--strict in.hex"; do
        # shellcheck disable=SC2086 # the arguments are words
        run linux "$linux" $arguments
        # shellcheck disable=SC2086
        run windows "$wine_run" "$prefix" "$windows" $arguments
        # Messages name files by their absolute paths: wine's drive Z: is /.
        perl -pi -e 's{Z:((?:\\[^\\:\n]+)+)}{$1 =~ tr|\\|/|r}ge' windows.err
        differs linux windows "$arguments"
    done
done
# A name outside the ANSI code page (taken from the command line in UTF-16),
# and an absolute POSIX-style path, which is a file and no /option.
for source in "${files[@]}"; do
    if "$linux" "$source" >/dev/null 2>&1; then break; fi # one that sorts
done
run linux "$linux" -o out.hex in.hex
cp "$source" in.hex
cp in.hex $'\xe6\x96\x87\xe4\xbb\xb6.hex'
"$wine_run" "$prefix" "$windows" -o $'\xe5\x87\xba.hex' $'\xe6\x96\x87\xe4\xbb\xb6.hex' || failures=$((failures + 1))
cmp -s linux.file $'\xe5\x87\xba.hex' || { echo "FAIL: a Unicode name"; failures=$((failures + 1)); }
"$wine_run" "$prefix" "$windows" "$work/in.hex" >windows.out || failures=$((failures + 1))
cmp -s linux.file windows.out || { echo "FAIL: an absolute path from /"; failures=$((failures + 1)); }

echo "$# files compared, $failures differences"
[[ $failures -eq 0 ]]
