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
if [[ ! -x $host ]]; then
    echo "no hexsort at $host to compare with (build the ci preset first)"
    exit 77
fi

files=()
for file in "$@"; do files+=("$(realpath "$file")"); done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

failures=0
runs=0
# Runs one program as NAME with the given arguments on a fresh in.hex (its
# standard input too); keeps standard output, standard error, the exit
# status, any out.hex and in.hex as it was left under NAME.*.
run() {
    local name=$1
    shift
    rm -f out.hex
    cp "$source" in.hex
    "$@" <"$source" >"$name.out" 2>"$name.err"
    echo $? >"$name.status"
    if [[ -f out.hex ]]; then mv out.hex "$name.file"; else : >"$name.file"; fi
    mv in.hex "$name.in"
}

for source in "${files[@]}"; do
    for order in "" "--full-address "; do
        for arguments in "" "in.hex" "-o out.hex in.hex" "-o out.hex" "-i in.hex" "--check in.hex" "--check" \
            "-q in.hex" "--lint in.hex" "--lint -" "--strict in.hex"; do
            # shellcheck disable=SC2086 # the arguments are words
            run host "$host" $order$arguments
            # shellcheck disable=SC2086
            run cross "$cross" $order$arguments
            runs=$((runs + 1))
            for part in out err status file in; do
                if ! cmp -s "host.$part" "cross.$part"; then
                    echo "FAIL: $(basename "$source") with '$order$arguments': the $part differs"
                    diff <(od -c "host.$part" | head -20) <(od -c "cross.$part" | head -20)
                    failures=$((failures + 1))
                fi
            done
        done
    done
done

echo "$# files in $runs runs compared, $failures differences"
[[ $failures -eq 0 ]]
