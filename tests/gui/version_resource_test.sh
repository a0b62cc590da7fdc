#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The version record compiled into the Windows program file, read back from
# the file itself with windres:
#   version_resource_test.sh WINDRES TAVROLIN.EXE
set -euo pipefail
windres=$1 program=$2
record=$("$windres" -i "$program" -O rc)
failures=0
for expected in \
    'FILEVERSION 1, 0, 0, 3' \
    'PRODUCTVERSION 1, 0, 0, 0' \
    'BLOCK "040904e4"' \
    'VALUE "FileDescription", "To Sort Unsorted Intel Hex File'"'"'s"' \
    'VALUE "FileVersion", "1.0.0.3"' \
    'VALUE "ProductVersion", "1.0.0.0"' \
    'VALUE "Translation", 0x409, 1252'; do
    if ! grep -qiF -- "$expected" <<<"$record"; then
        echo "missing from the version record: $expected"
        failures=$((failures + 1))
    fi
done
if [[ $failures -ne 0 ]]; then
    echo "the record as read back:"
    echo "$record"
    exit 1
fi
echo "version record as expected"
