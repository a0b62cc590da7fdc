#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows download as users get it: cpack's zip holds the programs, the
# licences and the readme, and hexsort.exe taken out of it sorts a file
# under wine; with INSTALLER=ON, the installer too, as a user runs it (a
# 32-bit program: wine's 32-bit half runs it), in a wine prefix of its own:
# a silent install, the Start-menu entry, the file associations, hexsort.exe
# from where it was installed, and a silent uninstall that leaves no file
# and no key of its own, and another program's association as it was:
#   windows_package_test.sh BUILD_DIR VERSION CPACK WINE_RUN PREFIX SAMPLE SORTED GUI INSTALLER
set -euo pipefail
build=$1 version=$2 cpack=$3 wine_run=$4 prefix=$5 sample=$6 sorted=$7 gui=$8 installer=$9
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$build" && "$cpack" -G ZIP -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
zip=$work/out/tavrolin-$version-win64.zip
(cd "$work" && cmake -E tar xf "$zip")
top=$work/tavrolin-$version-win64
expected="LICENSE.txt README.txt bin bin/hexsort.exe"
if [[ $gui == ON ]]; then
    expected="LICENSE.txt Qt-GPL-3.txt Qt-LGPL-3.txt README.txt bin bin/hexsort.exe bin/tavrolin.exe notices"
fi
found=$(cd "$top" && find . -mindepth 1 -not -path './notices/*' | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')
if [[ $found != "$expected " ]]; then
    echo "the zip holds: $found"
    echo "expected:      $expected"
    exit 1
fi
if grep -q $'[^\r]$' "$top/README.txt"; then
    echo "README.txt has lines without CR LF"
    exit 1
fi
if [[ $gui == ON ]]; then
    # The notices of what Qt links into the program, each with its licence,
    # and Qt's sources beside the zip, as the readme says.
    notices=$top/notices/NOTICES.txt
    [[ -f $notices ]] || { echo "no notices/NOTICES.txt"; exit 1; }
    for library in freetype harfbuzz-ng libpng libjpeg pcre2 zlib; do
        entry=$(awk -v id="($library)" 'BEGIN {RS = ""} index($0, id "\n") {print; exit}' "$notices")
        [[ $entry == *"Licence text: notices/"* ]] || { echo "no notice with a licence for $library"; exit 1; }
        licence=$(sed -n 's|^  Licence text: ||p' <<<"$entry" | head -1)
        [[ -s $top/$licence ]] || { echo "$library: $licence is missing or empty"; exit 1; }
    done
    ls "$build"/qt6-base-source/*.dsc "$build"/qt6-base-source/*.orig.tar.* >/dev/null ||
        { echo "Qt's source package is not beside the zip"; exit 1; }
    for file in "$build"/qt6-base-source/*; do
        grep -qF "$(basename "$file")" "$top/README.txt" || { echo "the readme does not name $(basename "$file")"; exit 1; }
    done
fi
cp "$sample" "$work/in.hex"
"$wine_run" "$prefix" "$top/bin/hexsort.exe" "$work/in.hex" -o "$work/out.hex"
cmp "$work/out.hex" "$sorted"
echo "zip as expected: $expected"
if [[ $installer == ON ]]; then
    (cd "$build" && "$cpack" -G NSIS -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
    setup=$work/out/tavrolin-$version-win64.exe
    [[ -s $setup ]] || { echo "no installer"; exit 1; }
    fail() { echo "installer: $*"; exit 1; }
    own=$work/installer-prefix
    reg() { "$wine_run" "$own" reg "$@" 2>&1 | tr -d '\r'; }
    has_key() { "$wine_run" "$own" reg query "$1" >/dev/null 2>&1; }
    classes='HKLM\Software\Classes'
    reg add "$classes\.hex" /ve /d Other.HexFile /f >/dev/null
    "$wine_run" "$own" "$setup" /S
    drive=$own/drive_c
    installed="$drive/Program Files/Tavrolin"
    for file in bin/hexsort.exe bin/tavrolin.exe Uninstall.exe; do
        [[ -f $installed/$file ]] || fail "no $file"
    done
    menu="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/Tavrolin"
    [[ -f $menu/Tavrolin.lnk ]] || fail "no Start-menu entry"
    # (What reg says is taken whole before it is looked at: a grep -q that
    # stops reading early would fail the pipe.)
    for extension in .hex .ihx .ihex; do
        [[ $(reg query "$classes\\$extension\\OpenWithProgids") == *Tavrolin.HexFile* ]] ||
            fail "$extension is not associated"
    done
    program='"C:\Program Files\Tavrolin\bin\tavrolin.exe"'
    [[ $(reg query "$classes\Tavrolin.HexFile\DefaultIcon" /ve) == *"$program,0"* ]] || fail "no DefaultIcon"
    [[ $(reg query "$classes\Tavrolin.HexFile\shell\open\command" /ve) == *"$program \"%1\""* ]] ||
        fail "no open command"
    path=$(reg query 'HKLM\System\CurrentControlSet\Control\Session Manager\Environment' /v Path)
    [[ ${path,,} != *tavrolin* ]] || fail "PATH changed though nobody asked: $path"
    cp "$sample" "$drive/in.hex"
    "$wine_run" "$own" 'C:\Program Files\Tavrolin\bin\hexsort.exe' 'C:\in.hex' -o 'C:\out.hex'
    cmp "$drive/out.hex" "$sorted" || fail "the installed hexsort.exe sorted otherwise"

    "$wine_run" "$own" 'C:\Program Files\Tavrolin\Uninstall.exe' /S
    # The uninstaller hands over to a copy of itself in the temporary folder
    # and returns at once: the copy does the work.
    while pgrep -f 'nsu[0-9A-Za-z]*\.tmp' >/dev/null; do sleep 0.2; done
    [[ ! -e $installed ]] || fail "left behind: $(cd "$installed" && find . -mindepth 1 | tr '\n' ' ')"
    [[ ! -e $menu ]] || fail "the Start-menu folder is left"
    for key in "$classes\Tavrolin.HexFile" "$classes\.ihx" "$classes\.ihex" 'HKLM\Software\The Tavrolin developers' \
        'HKLM\Software\Wow6432Node\The Tavrolin developers' \
        'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tavrolin'; do
        if has_key "$key"; then fail "left in the registry: $key"; fi
    done
    [[ $(reg query "$classes\.hex" /ve) == *Other.HexFile* ]] || fail "another program's association of .hex is gone"
    has_key "$classes\.hex\OpenWithProgids" && fail "left in the registry: .hex\OpenWithProgids"
    echo "installer: installed, associated, ran and uninstalled without a trace"
fi
