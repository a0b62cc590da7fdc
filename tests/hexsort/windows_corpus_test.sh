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
if [[ ! -x $linux ]]; then
    echo "no Linux hexsort at $linux to compare with (build the ci preset first)"
    exit 77
fi

files=()
for file in "$@"; do files+=("$(realpath "$file")"); done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

failures=0
# Runs one program as NAME with the given arguments on in.hex (standard input
# too); keeps standard output, standard error, the exit status and any
# out.hex under NAME.*.
run() {
    local name=$1
    shift
    rm -f out.hex
    "$@" <in.hex >"$name.out" 2>"$name.err"
    echo $? >"$name.status"
    if [[ -f out.hex ]]; then mv out.hex "$name.file"; else : >"$name.file"; fi
}

for file in "${files[@]}"; do
    cp "$file" in.hex
    for arguments in "" "in.hex" "-o out.hex in.hex" "-o out.hex" "--check in.hex" "--check" "-q in.hex" \
        "--lint in.hex" "--lint --full-address -" "--strict in.hex"; do
        # shellcheck disable=SC2086 # the arguments are words
        run linux "$linux" $arguments
        # shellcheck disable=SC2086
        run windows "$wine_run" "$prefix" "$windows" $arguments
        # Messages name files by their absolute paths: wine's drive Z: is /.
        perl -pi -e 's{Z:((?:\\[^\\:\n]+)+)}{$1 =~ tr|\\|/|r}ge' windows.err
        for part in out err status file; do
            if ! cmp -s "linux.$part" "windows.$part"; then
                echo "FAIL: $(basename "$file") with '$arguments': the $part differs"
                diff <(od -c "linux.$part" | head -20) <(od -c "windows.$part" | head -20)
                failures=$((failures + 1))
            fi
        done
    done
done
# A name outside the ANSI code page (taken from the command line in UTF-16),
# and an absolute POSIX-style path, which is a file and no /option.
for file in "${files[@]}"; do
    if "$linux" "$file" >/dev/null 2>&1; then cp "$file" in.hex; break; fi # one that sorts
done
run linux "$linux" -o out.hex in.hex
cp in.hex $'\xe6\x96\x87\xe4\xbb\xb6.hex'
"$wine_run" "$prefix" "$windows" -o $'\xe5\x87\xba.hex' $'\xe6\x96\x87\xe4\xbb\xb6.hex' || failures=$((failures + 1))
cmp -s linux.file $'\xe5\x87\xba.hex' || { echo "FAIL: a Unicode name"; failures=$((failures + 1)); }
"$wine_run" "$prefix" "$windows" "$work/in.hex" >windows.out || failures=$((failures + 1))
cmp -s linux.file windows.out || { echo "FAIL: an absolute path from /"; failures=$((failures + 1)); }

echo "$# files compared, $failures differences"
[[ $failures -eq 0 ]]
