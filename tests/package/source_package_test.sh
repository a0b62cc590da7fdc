#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The source package holds the tracked files of the last commit, in one
# folder named after the version, and nothing else.
#   tests/package/source_package_test.sh BUILD_DIR VERSION CPACK
set -euo pipefail
build=$(realpath "$1")
version=$2
cpack=$3
source=$(realpath "$(dirname "$0")/../..")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

git -C "$source" rev-parse --git-dir >/dev/null 2>&1 || { echo "not a git checkout"; exit 77; }
(cd "$build" && "$cpack" --config CPackSourceConfig.cmake -B "$work" >/dev/null)
tarball="$work/tavrolin-$version.tar.xz"
[[ -f "$tarball" ]] || fail "no $tarball: $(ls "$work")"
[[ $(ls "$work"/*.tar.* | wc -l) == 1 ]] || fail "more than one source package: $(ls "$work")"
listed=$(tar -tJf "$tarball" | grep -v '/$' | LC_ALL=C sort)
tracked=$(git -C "$source" ls-tree -r --name-only HEAD | sed "s|^|tavrolin-$version/|" | LC_ALL=C sort)
[[ "$listed" == "$tracked" ]] || fail "the source package is not the tracked files:"$'\n'"$(diff <(echo "$tracked") <(echo "$listed"))"
echo "source package ok"
