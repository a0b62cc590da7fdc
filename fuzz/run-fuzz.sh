#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs one fuzz target for a while, from the seed corpus, with a working
# corpus of its own in the build folder.
#   fuzz/run-fuzz.sh TARGET SECONDS [WORK_FOLDER]
set -euo pipefail
target=$1
seconds=$2
seeds=$(dirname "$0")/corpus
work=${3:-$(dirname "$target")/corpus-$(basename "$target")}
mkdir -p "$work"
mkdir -p "$work-crashes"
# -timeout keeps an input that hangs as an artifact; it is far beyond what
# any input takes, however slow and busy the machine: a slow input is the
# benchmarks' to find, not a failure here.
exec "$target" -max_total_time="$seconds" -timeout=300 -rss_limit_mb=2048 -max_len=65536 \
    -artifact_prefix="$work-crashes/" \
    -print_final_stats=1 "$work" "$seeds"
