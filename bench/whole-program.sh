#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Times hexsort end to end against cat of the same file (the floor: reading
# and writing the bytes), and against srecord's srec_cat and objcopy where
# they are installed, on inputs made with a fixed seed. Prints a Markdown
# table: medians of several runs, the ratios measured in this same run, and
# peak memory. hexsort's output must be the bytes the engine gives for the
# same file (make_hex --sorted), else the script fails.
#
#   bench/whole-program.sh HEXSORT MAKE_HEX [RUNS]
#   bench/whole-program.sh --smoke HEXSORT MAKE_HEX    tiny inputs, one run
set -euo pipefail

smoke=0
if [[ ${1:-} == --smoke ]]; then smoke=1; shift; fi
hexsort=$(realpath "$1")
make_hex=$(realpath "$2")
runs=${3:-5}
[[ $smoke == 1 ]] && runs=1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# The median wall time of a command, in seconds, over $runs runs; "none"
# when it fails or runs out of time.
median() {
    local times=() start end
    for ((r = 0; r < runs; r++)); do
        start=$EPOCHREALTIME
        if ! eval "$1" >/dev/null 2>&1; then
            echo "none"; return
        fi
        end=$EPOCHREALTIME
        times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }')")
    done
    printf '%s\n' "${times[@]}" | sort -g | awk '{ t[NR] = $1 } END { printf "%.3f\n", t[int((NR + 1) / 2)] }'
}

# Two commands timed in turn, $runs pairs, so that both meet the machine in
# the same state (the disk's write-back above all): prints the median wall
# time of each and the median of the pairs' ratios, a / b; "none none -" when
# either fails.
paired() {
    local pairs=() start middle end
    for ((r = 0; r < runs; r++)); do
        start=$EPOCHREALTIME
        eval "$1" >/dev/null 2>&1 || { echo "none none -"; return; }
        middle=$EPOCHREALTIME
        eval "$2" >/dev/null 2>&1 || { echo "none none -"; return; }
        end=$EPOCHREALTIME
        pairs+=("$(awk -v s="$start" -v m="$middle" -v e="$end" 'BEGIN { printf "%.6f %.6f", m - s, e - m }')")
    done
    printf '%s\n' "${pairs[@]}" | awk '
        { a[NR] = $1; b[NR] = $2; r[NR] = $2 > 0 ? $1 / $2 : 0 }
        function median(v, n,   i, j, t) {
            for (i = 2; i <= n; i++) { t = v[i]; for (j = i - 1; j >= 1 && v[j] > t; j--) v[j + 1] = v[j]; v[j + 1] = t }
            return v[int((n + 1) / 2)]
        }
        END { printf "%.3f %.3f %.2f\n", median(a, NR), median(b, NR), median(r, NR) }'
}

peak_kib() {
    /usr/bin/time -f '%M' bash -c "exec $1" 2>&1 >/dev/null | tail -n 1
}

ratio() {
    [[ $1 == none || $2 == none ]] && { echo "-"; return; }
    awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f\n", a / b; else print "-" }'
}

# User and system time of a command (with its own redirections), in ns per
# record of its $2 records:
# run often enough for some 2 million records in all, as the system counts
# processor time in steps of 10 ms. A command that names cpu-out-$i writes a
# new file each run, so that the time the shell takes to truncate the output
# of the run before (freeing its pages) is not counted as the command's.
cpu_ns() {
    local times=$((2000000 / $2))
    ((times < 1)) && times=1
    ((times > 200)) && times=200
    /usr/bin/time -f '%U %S' bash -c "for ((i = 0; i < $times; i++)); do $1; done" 2>&1 >/dev/null |
        tail -n 1 | awk -v n="$2" -v t="$times" '{ printf "%.0f", ($1 + $2) * 1e9 / n / t }'
    rm -f cpu-out-*
}

if [[ $smoke == 1 ]]; then
    inputs=("random 1000" "shuffled-image 100")
    small=100
else
    inputs=("random 1000000" "sorted 1000000" "reversed 1000000" "equal 1000000" "shuffled-image 1000000"
            "shuffled-image 4096" "adversary 65536" "adversary 983040")
    small=10000
fi

have_srec=0; command -v srec_cat >/dev/null && have_srec=1
have_objcopy=0; command -v objcopy >/dev/null && have_objcopy=1

echo "Machine: $(nproc) cores, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo), $(uname -sr)"
echo "Runs: $runs, medians in seconds"
echo
echo "hexsort < in > out against cat in > out, on every processor the process may use and on one"
echo "(taskset -c 0); CPU time per record on one; peak memory; the growth of the CPU time per record"
echo "on one processor from $small records of the same shape."
echo
echo "| input | size | cat | hexsort | hexsort / cat | cat, one processor | hexsort, one processor | hexsort / cat | CPU per record | peak memory | growth from $small |"
echo "|---|---|---|---|---|---|---|---|---|---|---|"
for input in "${inputs[@]}"; do
    read -r shape count <<<"$input"
    file="$shape-$count.hex"
    "$make_hex" "$shape" "$count" >"$file"
    size=$(stat -c %s "$file")
    rm -f out.hex
    read -r t_hexsort t_cat r_all <<<"$(paired "$hexsort < $file > out.hex" "cat $file > out.cat")"
    "$make_hex" --sorted "$shape" "$count" >expected.hex
    if ! cmp out.hex expected.hex >&2; then
        echo "hexsort's output for $file is not the sorted file the engine gives" >&2; exit 1
    fi
    read -r t_hexsort_one t_cat_one r_one <<<"$(paired "taskset -c 0 $hexsort < $file > out.hex" \
        "taskset -c 0 cat $file > out.cat")"
    if ! cmp out.hex expected.hex >&2; then echo "hexsort's output changed on one processor" >&2; exit 1; fi
    ns=$(cpu_ns "taskset -c 0 $hexsort < $file > cpu-out-\$i" "$count")
    growth=-
    if ((count > small)); then
        "$make_hex" "$shape" "$small" >small.hex
        growth=$(awk -v a="$ns" -v b="$(cpu_ns "taskset -c 0 $hexsort < small.hex > cpu-out-\$i" "$small")" \
            'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')
    fi
    peak=$(peak_kib "$hexsort $file")
    printf '| %s %s | %.1f MB | %s | %s | %s | %s | %s | %s | %s ns | %.1f MB (%.2f x file) | %s |\n' \
        "$shape" "$count" "$(awk -v s="$size" 'BEGIN { print s / 1e6 }')" \
        "$t_cat" "$t_hexsort" "$r_all" "$t_cat_one" "$t_hexsort_one" "$r_one" "$ns" \
        "$(awk -v k="$peak" 'BEGIN { print k * 1024 / 1e6 }')" "$(awk -v k="$peak" -v s="$size" 'BEGIN { print k * 1024 / s }')" \
        "$growth"
done

# The general-purpose tools on the random file, one run each: they are many
# times slower.
file="${inputs[0]// /-}.hex"
echo
echo "| ${inputs[0]} | hexsort | srec_cat -multiple | objcopy | srec_cat / hexsort |"
echo "|---|---|---|---|---|"
t_hexsort=-; t_srec=none; t_objcopy=none; r_srec=-
saved_runs=$runs; runs=1
[[ $have_srec == 1 ]] &&
    read -r t_srec t_hexsort r_srec <<<"$(paired "srec_cat -multiple $file -intel -o out.srec -intel" "$hexsort < $file > out.hex")"
[[ $have_objcopy == 1 ]] &&
    read -r t_objcopy t_hexsort_again _ <<<"$(paired "timeout 20 objcopy -I ihex -O ihex $file out.objcopy" "$hexsort < $file > out.hex")"
runs=$saved_runs
printf '| whole process | %s | %s | %s | %s |\n' "$t_hexsort" "${t_srec/none/not run}" \
    "${t_objcopy/none/did not finish in 20 s}" "$r_srec"

# The full-address order on a file over 16 segments against the 16-bit pass
# on a single-segment file of as many records, and its growth from 10k.
if [[ $smoke == 1 ]]; then
    counts=(1000)
else
    counts=(10000 1000000)
fi
echo
echo "| input | size | hexsort (16-bit, random of as many records) | hexsort --full-address | full / 16-bit | per record | peak memory, 16-bit / full |"
echo "|---|---|---|---|---|---|---|"
for count in "${counts[@]}"; do
    "$make_hex" segments "$count" >segments.hex
    "$make_hex" random "$count" >single.hex
    "$make_hex" --sorted segments "$count" >expected.hex
    "$hexsort" --full-address segments.hex >out.hex
    if ! cmp out.hex expected.hex >&2; then
        echo "hexsort --full-address's output is not the sorted file the engine gives" >&2; exit 1
    fi
    read -r t_full t_single r_full <<<"$(paired "$hexsort --full-address segments.hex > out.hex" \
        "$hexsort single.hex > out.hex")"
    peak_single=$(peak_kib "$hexsort single.hex")
    peak_full=$(peak_kib "$hexsort --full-address segments.hex")
    printf '| segments %s | %.1f MB | %s | %s | %s | %s ns | %.1f MB / %.1f MB |\n' "$count" \
        "$(awk -v s="$(stat -c %s segments.hex)" 'BEGIN { print s / 1e6 }')" "$t_single" "$t_full" \
        "$r_full" "$(awk -v t="$t_full" -v n="$count" 'BEGIN { printf "%.0f", t * 1e9 / n }')" \
        "$(awk -v k="$peak_single" 'BEGIN { print k * 1024 / 1e6 }')" "$(awk -v k="$peak_full" 'BEGIN { print k * 1024 / 1e6 }')"
done

# -o flushes the file to disk before it replaces the old one: against cat
# and sync of the same bytes.
if [[ $smoke == 1 ]]; then count=1000; else count=1000000; fi
"$make_hex" random "$count" >alone.hex
read -r t_o t_cat_sync r_o <<<"$(paired "$hexsort alone.hex -o out.hex" "bash -c 'cat alone.hex > out.cat && sync out.cat'")"
echo
echo "| random $count | hexsort | floor | hexsort / floor | CPU per record |"
echo "|---|---|---|---|---|"
printf '| -o (flushed to disk) against cat and sync | %s | %s | %s | %s ns |\n' "$t_o" "$t_cat_sync" \
    "$r_o" "$(cpu_ns "$hexsort alone.hex -o out.hex" "$count")"
