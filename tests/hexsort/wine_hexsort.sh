#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs hexsort.exe under wine in the place of the POSIX hexsort, for the
# process tests: its messages name files by wine's drive Z:, which is /, and
# are given back with POSIX paths. TAVROLIN_WINE_RUN, TAVROLIN_WINE_PREFIX
# and TAVROLIN_WINE_HEXSORT say what to run.
set -uo pipefail
err=$(mktemp)
"$TAVROLIN_WINE_RUN" "$TAVROLIN_WINE_PREFIX" "$TAVROLIN_WINE_HEXSORT" "$@" 2>"$err"
status=$?
perl -pe 's{Z:((?:\\[^\\:\n]+)+)}{$1 =~ tr|\\|/|r}ge' "$err" >&2
rm -f "$err"
exit $status
