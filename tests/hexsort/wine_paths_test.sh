#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# hexsort.exe under wine takes every form of a file's name as Windows
# resolves it, for reading, for -o and for -i: a share (\\host\share, which
# wine finds in its prefix's dosdevices/unc), the long and the device forms,
# a drive's own current folder (Z:name) and "..".
#   wine_paths_test.sh WINE_RUN PREFIX HEXSORT.EXE
set -uo pipefail
wine_run=$1 prefix=$2 hexsort=$3

folder=$(mktemp -d)
expected=$(mktemp)
mkdir -p "$prefix/dosdevices/unc"
host=$(mktemp -d "$prefix/dosdevices/unc/tavrolin-XXXXXXXX")
trap 'rm -rf "$folder" "$host" "$expected"' EXIT
ln -s "$folder" "$host/share"
mkdir "$folder/sub"
cd "$folder/sub" || exit 1

unc="\\\\$(basename "$host")\\share"
local="Z:${folder//\//\\}"
unsorted=$':0100100022CD\r\n:0100000011EE\r\n:00000001FF\r\n'
printf '%s' "$unsorted" >"$folder/in.hex"

# What the plain name gives is what every form must give.
run() {
    "$wine_run" "$prefix" "$hexsort" "$@"
}
run "$local\\in.hex" >"$expected" || exit 1
sorted=$(cat "$expected"; printf '[0]')
if [[ $sorted != $':0100000011EE\r\n:0100100022CD\r\n'* ]]; then
    echo "the plain name gave: $sorted"
    exit 1
fi

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Each form names the folder: the name is given as FORM followed by a file's name.
forms=(
    "$unc\\"
    "//$(basename "$host")/share/sub/../"
    "\\\\?\\UNC\\$(basename "$host")\\share\\"
    "\\\\.\\UNC\\$(basename "$host")\\share\\"
    "\\\\?\\$local\\"
    "\\\\.\\$local\\sub\\..\\"
    "Z:..\\"
    "..\\sub\\.\\..\\"
)
for form in "${forms[@]}"; do
    out=$(run "${form}in.hex" 2>&1; printf '[%s]' $?)
    [[ $out == "$sorted" ]] || fail "reading ${form}in.hex gave: $out"

    rm -f "$folder/out.hex"
    out=$(run -o "${form}out.hex" "${form}in.hex" 2>&1; printf '[%s]' $?)
    if [[ $out != "[0]" ]] || ! cmp -s "$expected" "$folder/out.hex"; then
        fail "-o ${form}out.hex gave: $out"
    fi

    printf '%s' "$unsorted" >"$folder/io.hex"
    out=$(run -i "${form}io.hex" 2>&1; printf '[%s]' $?)
    if [[ $out != "[0]" ]] || ! cmp -s "$expected" "$folder/io.hex"; then
        fail "-i ${form}io.hex gave: $out"
    fi

    listing=$(cd "$folder" && echo *)
    [[ $listing == "in.hex io.hex out.hex sub" && -z $(ls -A "$folder/sub") ]] ||
        fail "after ${form}: the folder holds $listing and sub holds $(ls -A "$folder/sub")"
done

# Messages name a share's file by the share.
out=$(run "$unc\\missing.hex" 2>&1)
[[ $out == "hexsort: Cannot open file $unc\\missing.hex: "* ]] || fail "a missing file on the share: $out"

if ((failures > 0)); then
    echo "$failures failures"
    exit 1
fi
echo "every form resolved"
