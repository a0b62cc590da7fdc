#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs into a staging folder and checks every file and the install
# manifest, runs the installed hexsort, validates the desktop entry and
# AppStream data, checks the releases against CHANGELOG.md, uninstalls, then
# builds the Debian packages twice, compares them and inspects them.
#   tests/package/package_test.sh BUILD_DIR VERSION CPACK GUI HARDENED ARCH [EMULATOR...]
# GUI: ON when the build has the desktop program. HARDENED: ON when the
# build has the hardening flags, so that lintian may show nothing at all.
# ARCH: the Debian architecture the build's programs are for; EMULATOR, the
# command that runs them here when it is not this machine's.
set -euo pipefail
build=$(realpath "$1")
version=$2
cpack=$3
gui=$4
hardened=$5
arch=$6
emulator=("${@:7}")
source=$(realpath "$(dirname "$0")/../..")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
sorted() { LC_ALL=C sort; }

# What each package holds; a build without the desktop program installs
# only hexsort's files.
hexsort_files="usr/bin/hexsort
usr/share/bash-completion/completions/hexsort
usr/share/cmake/Tavrolin/TavrolinConfig.cmake
usr/share/cmake/Tavrolin/TavrolinConfigVersion.cmake
usr/share/doc/hexsort/changelog.gz
usr/share/doc/hexsort/copyright
usr/share/man/man1/hexsort.1.gz"
tavrolin_files="usr/bin/tavrolin
usr/share/applications/org.tavrolin.Tavrolin.desktop
usr/share/dbus-1/services/org.tavrolin.Tavrolin.service
usr/share/doc/tavrolin/changelog.gz
usr/share/doc/tavrolin/copyright
usr/share/icons/hicolor/128x128/apps/org.tavrolin.Tavrolin.png
usr/share/icons/hicolor/16x16/apps/org.tavrolin.Tavrolin.png
usr/share/icons/hicolor/256x256/apps/org.tavrolin.Tavrolin.png
usr/share/icons/hicolor/32x32/apps/org.tavrolin.Tavrolin.png
usr/share/icons/hicolor/48x48/apps/org.tavrolin.Tavrolin.png
usr/share/icons/hicolor/64x64/apps/org.tavrolin.Tavrolin.png
usr/share/icons/hicolor/scalable/apps/org.tavrolin.Tavrolin.svg
usr/share/man/man1/tavrolin.1.gz
usr/share/metainfo/org.tavrolin.Tavrolin.metainfo.xml
usr/share/mime/packages/org.tavrolin.Tavrolin.xml"
# A static hexsort names no shared library: it needs no package, and it
# carries the lintian override that says so.
static_hexsort=0
if ! readelf -d "$build/hexsort/hexsort" | grep -q NEEDED; then
    static_hexsort=1
    hexsort_files+=$'\n'usr/share/lintian/overrides/hexsort
fi
packages=(hexsort)
expected=$hexsort_files
if [[ $gui == ON ]]; then
    packages+=(tavrolin)
    expected+=$'\n'$tavrolin_files
fi
expected=$(sorted <<<"$expected")

# The staged install holds exactly these files, and its manifest names each.
stage="$work/stage"
DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null
staged=$(cd "$stage" && find . -type f | sed 's|^\./||' | sorted)
[[ "$staged" == "$expected" ]] || fail "staged files differ:"$'\n'"$staged"
manifest=$(sed 's|^/||' "$build/install_manifest.txt" | sorted)
[[ "$manifest" == "$expected" ]] || fail "the install manifest differs:"$'\n'"$manifest"

# The installed programs.
"${emulator[@]}" "$stage/usr/bin/hexsort" "$source/tests/data/blink.ihx" | cmp - "$source/tests/data/blink.sorted.hex" ||
    fail "installed hexsort wrote other bytes"
[[ $("${emulator[@]}" "$stage/usr/bin/hexsort" --version | sed -n 1p) == "hexsort (Tavrolin) $version" ]] || fail "hexsort --version"
# grep reads its whole input: under pipefail, one that quits early (-q) can
# fail the writer with a broken pipe.
zcat "$stage/usr/share/man/man1/hexsort.1.gz" | grep "Tavrolin $version" >/dev/null || fail "manual page version"
for option in --output --in-place --check --help --version; do
    zcat "$stage/usr/share/man/man1/hexsort.1.gz" | sed 's/\\-/-/g' | grep -- "$option" >/dev/null ||
        fail "manual page lacks $option"
    "${emulator[@]}" "$stage/usr/bin/hexsort" --help | grep -- "$option" >/dev/null || fail "help lacks $option"
done
cmp <(sed 1,4d "$source/LICENSE") <(sed -n '/^License: MIT$/,$p' "$stage/usr/share/doc/hexsort/copyright" |
    sed '1d; s/^ //; s/^\.$//') || fail "the copyright file's licence is not LICENSE"

# The releases: CHANGELOG.md's headings, newest first, against the Debian
# change log, the AppStream data and the manual pages' dates.
releases=$(sed -n 's/^## \[\([0-9.]*\)\] - \([0-9-]*\)$/\1 \2/p' "$source/CHANGELOG.md")
[[ $(head -1 <<<"$releases") == "$version "* ]] || fail "CHANGELOG.md's newest release is not $version"
newest_date=$(head -1 <<<"$releases" | cut -d' ' -f2)
month=$(LC_ALL=C date -u -d "$newest_date" '+%B %Y')
pages=(hexsort)
[[ $gui == ON ]] && pages+=(tavrolin)
for page in "${pages[@]}"; do
    changelog=$(zcat "$stage/usr/share/doc/$page/changelog.gz")
    debian=$(paste -d' ' <(sed -n 's/^tavrolin (\([^)]*\)) stable; urgency=medium$/\1/p' <<<"$changelog") \
        <(sed -n 's/^ -- .*  \(.*\)$/\1/p' <<<"$changelog" | while read -r when; do date -u -d "$when" +%F; done))
    [[ "$debian" == "$releases" ]] || fail "the $page package's change log has other releases:"$'\n'"$debian"
    zcat "$stage/usr/share/man/man1/$page.1.gz" | sed -n 1p | grep -qF "\"$month\"" || fail "$page.1 is not dated $month"
done

if [[ $gui == ON ]]; then
    desktop-file-validate "$stage/usr/share/applications/org.tavrolin.Tavrolin.desktop"
    grep -qx "Exec=/usr/bin/tavrolin" "$stage/usr/share/dbus-1/services/org.tavrolin.Tavrolin.service" ||
        fail "the bus service names the installed program"
    # The MIME type file is well formed: the desktop's database takes it.
    mkdir -p "$work/mime/packages"
    cp "$stage/usr/share/mime/packages/org.tavrolin.Tavrolin.xml" "$work/mime/packages/"
    update-mime-database "$work/mime" && grep -q "text/x-ihex" "$work/mime/globs2" || fail "MIME type"
    # The README names the patterns the MIME type claims.
    globs=$(sed -n 's/.*<glob pattern="\([^"]*\)".*/`\1`/p' "$stage/usr/share/mime/packages/org.tavrolin.Tavrolin.xml" |
        paste -sd, | sed 's/,/, /g')
    grep -qF "(\`text/x-ihex\`: $globs)" "$source/README.md" || fail "the README does not list $globs"
    metainfo="$stage/usr/share/metainfo/org.tavrolin.Tavrolin.metainfo.xml"
    appstreamcli validate --no-net "$metainfo"
    appstream=$(sed -n 's/.*<release version="\([^"]*\)" date="\([^"]*\)".*/\1 \2/p' "$metainfo")
    [[ "$appstream" == "$releases" ]] || fail "the AppStream data has other releases:"$'\n'"$appstream"
fi

# Uninstalling by the manifest leaves nothing behind.
DESTDIR="$stage" cmake --build "$build" --target uninstall >/dev/null
left=$(cd "$stage" && find . -type f -o -type d -empty | sed 's|^\./||' | sorted)
[[ -z "$(cd "$stage" && find . -type f)" ]] || fail "uninstall left files:"$'\n'"$left"
[[ ! -e "$stage/usr/share/cmake/Tavrolin" && ! -e "$stage/usr/share/doc/hexsort" ]] ||
    fail "uninstall left the project's folders"

# The packages, made twice from the same build with other file times on the
# built files in between: the same bytes each time.
(cd "$build" && "$cpack" -G DEB -B "$work/first" >/dev/null)
built=$(find "$build" -maxdepth 3 -type f \( -name hexsort -o -name tavrolin -o -name '*.gz' \) -printf '%T@ %p\n')
cut -d' ' -f2- <<<"$built" | xargs touch -d '2001-02-03'
(cd "$build" && "$cpack" -G DEB -B "$work/second" >/dev/null)
while read -r time file; do touch -d "@$time" "$file"; done <<<"$built"
for package in "${packages[@]}"; do
    deb="$work/first/${package}_${version}_$arch.deb"
    [[ -f "$deb" ]] || fail "no package $package"
    [[ $(dpkg-deb -f "$deb" Architecture) == "$arch" ]] || fail "$package: architecture"
    cmp "$deb" "$work/second/$(basename "$deb")" || fail "$package: two builds gave different packages"
    [[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "$package: package version"
    # The summary is the package's own, the first line of its description;
    # read with sed, which takes all of it: head would end after one line,
    # and dpkg-deb, still writing, would die of SIGPIPE and fail the pipe.
    summary=$(dpkg-deb -f "$deb" Description | sed -n 1p)
    [[ $summary == *"Intel HEX file in address order" ]] || fail "$package: summary \"$summary\""
    contents=$(dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./||')
    [[ "$contents" == "$(sorted <<<"$contents")" ]] || fail "$package: the files are not in sorted order"
    files=$(grep -v '/$' <<<"$contents")
    want=${package}_files
    [[ "$files" == "$(sorted <<<"${!want}")" ]] || fail "$package: package contents differ:"$'\n'"$files"
    [[ $(dpkg-deb -c "$deb" | awk '{ print $4, $5 }' | sort -u | wc -l) == 1 ]] ||
        fail "$package: the files have different times"
    if [[ $hardened == ON ]]; then
        # No tag at all, of any level.
        lintian --fail-on error,warning,info,pedantic,experimental -EvIL +pedantic --allow-root \
            "$deb"
    else
        lintian --fail-on error,warning --allow-root "$deb"
    fi
    dpkg-deb -x "$deb" "$work/unpacked"
done
# hexsort alone needs no Qt; the desktop program needs this very hexsort.
hexsort_deb="$work/first/hexsort_${version}_$arch.deb"
[[ $(dpkg-deb -f "$hexsort_deb" Suggests) == bash-completion ]] || fail "hexsort: does not suggest bash-completion"
depends=$(dpkg-deb -f "$hexsort_deb" Depends)
if [[ $static_hexsort == 1 ]]; then
    [[ -z "$depends" ]] || fail "static hexsort depends on $depends"
else
    [[ -n "$depends" ]] || fail "hexsort's dependencies not computed from the binary"
fi
! grep -qi -e qt -e libgl -e libx <<<"$depends" || fail "hexsort depends on $depends"
if [[ $gui == ON ]]; then
    depends=$(dpkg-deb -f "$work/first/tavrolin_${version}_$arch.deb" Depends)
    grep -qF "hexsort (= $version)" <<<"$depends" || fail "tavrolin does not depend on hexsort $version"
    grep -q libqt6widgets6 <<<"$depends" || fail "tavrolin's dependencies not computed from the binaries"
fi
# The packaged programs are for the package's processor, as Debian names
# it and as the ELF header does.
declare -A machines=([amd64]="Advanced Micro Devices X86-64" [arm64]=AArch64)
[[ -n ${machines[$arch]:-} ]] || fail "no ELF machine known for $arch"
for package in "${packages[@]}"; do
    machine=$(LC_ALL=C readelf -h "$work/unpacked/usr/bin/$package" | sed -n 's/^ *Machine: *//p')
    [[ $machine == "${machines[$arch]}" ]] || fail "$package: a program for $machine in the $arch package"
done
[[ $("${emulator[@]}" "$work/unpacked/usr/bin/hexsort" --version | sed -n 1p) == "hexsort (Tavrolin) $version" ]] || fail "packaged hexsort"
echo "packages ok: ${packages[*]}"
