#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows download as users get it: cpack's zip holds the programs, the
# licences and the readme, and hexsort.exe taken out of it sorts a file
# under wine; with INSTALLER=ON, the installer is built as well (it is a
# 32-bit program, which a 64-bit-only wine cannot start, so it is not run):
#   windows_package_test.sh BUILD_DIR VERSION CPACK WINE_RUN PREFIX SAMPLE SORTED GUI INSTALLER
set -euo pipefail
build=$1 version=$2 cpack=$3 wine_run=$4 prefix=$5 sample=$6 sorted=$7 gui=$8 installer=$9
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$build" && "$cpack" -G ZIP -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
zip=$work/out/tavrolin-$version-win64.zip
(cd "$work" && cmake -E tar xf "$zip")
top=$work/tavrolin-$version-win64
expected="LICENSE.txt README.txt hexsort.exe"
if [[ $gui == ON ]]; then expected="LICENSE.txt Qt-GPL-3.txt Qt-LGPL-3.txt README.txt hexsort.exe tavrolin.exe"; fi
found=$(cd "$top" && find . -mindepth 1 | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')
if [[ $found != "$expected " ]]; then
    echo "the zip holds: $found"
    echo "expected:      $expected"
    exit 1
fi
if grep -q $'[^\r]$' "$top/README.txt"; then
    echo "README.txt has lines without CR LF"
    exit 1
fi
cp "$sample" "$work/in.hex"
"$wine_run" "$prefix" "$top/hexsort.exe" "$work/in.hex" -o "$work/out.hex"
cmp "$work/out.hex" "$sorted"
echo "zip as expected: $expected"
if [[ $installer == ON ]]; then
    (cd "$build" && "$cpack" -G NSIS -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
    [[ -s $work/out/tavrolin-$version-win64.exe ]] || { echo "no installer"; exit 1; }
    echo "installer built"
fi
