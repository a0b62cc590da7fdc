#!/usr/bin/env bash
# Installs into a staging folder and checks every file, runs the installed
# hexsort, validates the desktop entry and AppStream data, then builds the
# Debian package and inspects it.
#   tests/package_test.sh BUILD_DIR VERSION CPACK
set -euo pipefail
build=$(realpath "$1")
version=$2
cpack=$3
source=$(realpath "$(dirname "$0")/..")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The staged install holds exactly these files.
DESTDIR="$work/stage" cmake --install "$build" --prefix /usr >/dev/null
expected="usr/bin/hexsort
usr/bin/tavrolin
usr/share/applications/org.tavrolin.Tavrolin.desktop
usr/share/bash-completion/completions/hexsort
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
usr/share/man/man1/hexsort.1.gz
usr/share/man/man1/tavrolin.1.gz
usr/share/metainfo/org.tavrolin.Tavrolin.metainfo.xml
usr/share/mime/packages/org.tavrolin.Tavrolin.xml"
staged=$(cd "$work/stage" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[[ "$staged" == "$(LC_ALL=C sort <<<"$expected")" ]] || fail "staged files differ:"$'\n'"$staged"
for size in 16 32 48 64 128 256; do
    file "$work/stage/usr/share/icons/hicolor/${size}x$size/apps/org.tavrolin.Tavrolin.png" | grep -q "$size x $size" ||
        fail "icon $size is not $size x $size"
done

# The installed programs.
"$work/stage/usr/bin/hexsort" "$source/tests/data/blink.ihx" | cmp - "$source/tests/data/blink.sorted.hex" ||
    fail "installed hexsort wrote other bytes"
[[ $("$work/stage/usr/bin/hexsort" --version | sed -n 1p) == "hexsort (Tavrolin) $version" ]] || fail "hexsort --version"
zcat "$work/stage/usr/share/man/man1/hexsort.1.gz" | grep "Tavrolin $version" >/dev/null || fail "manual page version"
for option in --output --in-place --check --help --version; do
    zcat "$work/stage/usr/share/man/man1/hexsort.1.gz" | sed 's/\\-/-/g' | grep -- "$option" >/dev/null ||
        fail "manual page lacks $option"
    "$work/stage/usr/bin/hexsort" --help | grep -- "$option" >/dev/null || fail "help lacks $option"
done

desktop-file-validate "$work/stage/usr/share/applications/org.tavrolin.Tavrolin.desktop"
grep -qx "Exec=/usr/bin/tavrolin" "$work/stage/usr/share/dbus-1/services/org.tavrolin.Tavrolin.service" ||
    fail "the bus service names the installed program"
# The MIME type file is well formed: the desktop's database takes it.
mkdir -p "$work/mime/packages"
cp "$work/stage/usr/share/mime/packages/org.tavrolin.Tavrolin.xml" "$work/mime/packages/"
update-mime-database "$work/mime" && grep -q "text/x-ihex" "$work/mime/globs2" || fail "MIME type"
appstreamcli validate --no-net "$work/stage/usr/share/metainfo/org.tavrolin.Tavrolin.metainfo.xml"

# The package.
(cd "$build" && "$cpack" -G DEB -B "$work/package" >/dev/null)
deb="$work/package/tavrolin_${version}_amd64.deb"
[[ -f "$deb" ]] || deb=$(ls "$work"/package/tavrolin_"$version"_*.deb)
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "package version"
dpkg-deb -f "$deb" Depends | grep -q libqt6widgets6 || fail "dependencies not computed from the binaries"
contents=$(dpkg-deb -c "$deb" | awk '{ print $6 }' | grep -v '/$' | sed 's|^\./||' | LC_ALL=C sort)
[[ "$contents" == "$(LC_ALL=C sort <<<"$expected")" ]] || fail "package contents differ:"$'\n'"$contents"
lintian --fail-on error --allow-root "$deb"
dpkg-deb -x "$deb" "$work/unpacked"
[[ $("$work/unpacked/usr/bin/hexsort" --version | sed -n 1p) == "hexsort (Tavrolin) $version" ]] || fail "packaged hexsort"
echo "package ok: $(basename "$deb")"
