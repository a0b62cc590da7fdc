#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The version record compiled into a Windows program file, read back from
# the file itself with windres, and with "icon" its icon too:
#   version_resource_test.sh WINDRES PROGRAM.EXE DESCRIPTION [icon]
set -euo pipefail
windres=$1 program=$2 description=$3 icon=${4:-}
record=$("$windres" -i "$program" -O rc)
failures=0
for expected in \
    'FILEVERSION 1, 0, 0, 3' \
    'PRODUCTVERSION 1, 0, 0, 0' \
    'BLOCK "040904e4"' \
    "VALUE \"FileDescription\", \"$description\"" \
    'VALUE "FileVersion", "1.0.0.3"' \
    'VALUE "ProductVersion", "1.0.0.0"' \
    'VALUE "Translation", 0x409, 1252'; do
    if ! grep -qiF -- "$expected" <<<"$record"; then
        echo "missing from the version record: $expected"
        failures=$((failures + 1))
    fi
done
if [[ $icon == icon ]] && ! grep -q "Type: group icon" <<<"$record"; then
    echo "no icon in $program"
    failures=$((failures + 1))
fi
if [[ $failures -ne 0 ]]; then
    echo "the record as read back:"
    echo "$record" | grep -v '^ *0x' | head -60
    exit 1
fi
echo "version record as expected"
