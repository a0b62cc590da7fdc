#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# hexsort built for another processor, run under its emulator, gives the same
# bytes, messages and exit status as this machine's hexsort for every file of
# the test corpus, in every mode: read from a file and from standard input,
# written to standard output, to a file (-o) and in place (-i), --check,
# --lint and --strict, each by 16-bit and by full address:
#   cross_corpus_test.sh HEXSORT HOST_HEXSORT FILE...
# HEXSORT is a command that starts the other build's hexsort. Exits 77
# (skipped) when there is no hexsort of this machine to compare with.
set -uo pipefail

cross=$1 host=$2
shift 2
source "$(dirname "$0")/corpus_compare.sh"
corpus_start "$host" "$@"

runs=0
for source in "${files[@]}"; do
    for order in "" "--full-address "; do
        for arguments in "" "in.hex" "-o out.hex in.hex" "-o out.hex" "-i in.hex" "--check in.hex" "--check" \
            "-q in.hex" "--lint in.hex" "--lint -" "--strict in.hex"; do
            # shellcheck disable=SC2086 # the arguments are words
            run host "$host" $order$arguments
            # shellcheck disable=SC2086
            run cross "$cross" $order$arguments
            runs=$((runs + 1))
            differs host cross "$order$arguments"
        done
    done
done

echo "$# files in $runs runs compared, $failures differences"
[[ $failures -eq 0 ]]
