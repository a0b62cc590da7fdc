#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Times hexsort end to end against cat of the same file (the floor: reading
# and writing the bytes), and against srecord's srec_cat and objcopy where
# they are installed, on inputs made with a fixed seed. Prints a Markdown
# table: medians of several runs, the ratios measured in this same run, and
# peak memory. hexsort's output must be the bytes the engine gives for the
# same file (make_hex --sorted), else the script fails.
#
# Beside MAKE_HEX, the floor program (bench/Floor.cpp) is timed against
# hexsort where it was built; perf stat, where it runs, counts the context
# switches of a run on every processor.
#
#   bench/whole-program.sh [--with-50m] [--wine EXE] HEXSORT MAKE_HEX [RUNS]
#                          --with-50m adds rows of 50 million records (2.25 GB
#                          a file, three files at once on the disk)
#                          --wine EXE times EXE, hexsort's Windows build, under
#                          wine against HEXSORT, wine's start-up shown apart
#   bench/whole-program.sh --smoke HEXSORT MAKE_HEX    tiny inputs, one run
set -euo pipefail

smoke=0
with_50m=0
wine_exe=
while [[ ${1:-} == --* ]]; do
    case $1 in
        --smoke) smoke=1 ;;
        --with-50m) with_50m=1 ;;
        --wine) wine_exe=$(realpath "$2"); shift ;;
        *) echo "unknown option $1" >&2; exit 2 ;;
    esac
    shift
done
wine_run="$(cd "$(dirname "$0")/.." && pwd)/scripts/wine-run"
hexsort=$(realpath "$1")
make_hex=$(realpath "$2")
runs=${3:-5}
[[ $smoke == 1 ]] && runs=1
# The sizes of the random file the floor and the Windows build are timed on.
large_counts=(1000000 10000000)
[[ $smoke == 1 ]] && large_counts=(1000)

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
    inputs=("random 1000" "shuffled-image 100" "random 10000")
    small=100
    mid=1000 # the rows above it are compared with the row of this size
else
    inputs=("random 1000000" "sorted 1000000" "reversed 1000000" "equal 1000000" "shuffled-image 1000000"
            "shuffled-image 4096" "adversary 65536" "adversary 983040"
            "random 10000000" "shuffled-image 10000000" "adversary 9830400")
    [[ $with_50m == 1 ]] && inputs+=("random 50000000" "shuffled-image 50000000" "adversary 49152000")
    small=10000
    mid=1000000
fi
floor="$(dirname "$make_hex")/floor"
[[ -x $floor ]] || floor=
declare -A ns_mid # the CPU per record of each shape at about $mid records

have_srec=0; command -v srec_cat >/dev/null && have_srec=1
have_objcopy=0; command -v objcopy >/dev/null && have_objcopy=1

echo "Machine: $(nproc) cores, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo), $(uname -sr)"
echo "Runs: $runs, medians in seconds"
echo
echo "hexsort < in > out against cat in > out, on every processor the process may use and on one"
echo "(taskset -c 0); CPU time per record on one; peak memory; the growth of the CPU time per record"
echo "on one processor from $small records of the same shape, and for the larger files from about"
echo "$mid."
echo
echo "| input | size | cat | hexsort | hexsort / cat | cat, one processor | hexsort, one processor | hexsort / cat | CPU per record | peak memory | growth from $small | growth from $mid |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|"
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
    growth_mid=-
    if ((count * 10 >= mid * 9 && count * 10 <= mid * 11)); then
        ns_mid[$shape]=$ns
    elif ((count > mid)) && [[ -n ${ns_mid[$shape]:-} ]]; then
        growth_mid=$(awk -v a="$ns" -v b="${ns_mid[$shape]}" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')
    fi
    peak=$(peak_kib "$hexsort $file")
    printf '| %s %s | %.1f MB | %s | %s | %s | %s | %s | %s | %s ns | %.1f MB (%.2f x file) | %s | %s |\n' \
        "$shape" "$count" "$(awk -v s="$size" 'BEGIN { print s / 1e6 }')" \
        "$t_cat" "$t_hexsort" "$r_all" "$t_cat_one" "$t_hexsort_one" "$r_one" "$ns" \
        "$(awk -v k="$peak" 'BEGIN { print k * 1024 / 1e6 }')" "$(awk -v k="$peak" -v s="$size" 'BEGIN { print k * 1024 / s }')" \
        "$growth" "$growth_mid"
    # The large files are made again where they are wanted.
    ((count > mid)) && rm -f "$file" expected.hex out.hex out.cat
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
echo "| random $count | hexsort | cat and sync | hexsort / (cat and sync) | CPU per record |"
echo "|---|---|---|---|---|"
printf '| -o (flushed to disk) against cat and sync | %s | %s | %s | %s ns |\n' "$t_o" "$t_cat_sync" \
    "$r_o" "$(cpu_ns "$hexsort alone.hex -o out.hex" "$count")"

# The floor: the least a 16-bit sort of the random file costs (bench/Floor.cpp,
# one thread, the better of its two ways to write), against hexsort on one
# processor and on every one.
if [[ -n $floor ]]; then
    echo
    echo "| random | floor, plain | floor, region | hexsort, one processor | hexsort / floor | hexsort | hexsort / floor |"
    echo "|---|---|---|---|---|---|---|"
    for count in "${large_counts[@]}"; do
        "$make_hex" random "$count" >floor.hex
        read -r t_plain t_one_a _ <<<"$(paired "taskset -c 0 $floor plain floor.hex > out.floor" \
            "taskset -c 0 $hexsort floor.hex > out.hex")"
        read -r t_region t_one_b _ <<<"$(paired "taskset -c 0 $floor region floor.hex > out.floor" \
            "taskset -c 0 $hexsort floor.hex > out.hex")"
        best=$(awk -v a="$t_plain" -v b="$t_region" 'BEGIN { print (a < b ? a : b) }')
        t_one=$(awk -v a="$t_one_a" -v b="$t_one_b" 'BEGIN { printf "%.3f", (a + b) / 2 }')
        read -r t_all _ _ <<<"$(paired "$hexsort floor.hex > out.hex" "true")"
        printf '| %s | %s | %s | %s | %s | %s | %s |\n' "$count" "$t_plain" "$t_region" "$t_one" \
            "$(ratio "$t_one" "$best")" "$t_all" "$(ratio "$t_all" "$best")"
        rm -f floor.hex out.floor out.hex
    done
fi

# Every processor against one, on the random file: wall and processor time,
# and the context switches of a run on every processor, from perf stat.
if command -v perf >/dev/null && perf stat -e task-clock true >/dev/null 2>&1; then
    if [[ $smoke == 1 ]]; then count=1000; else count=1000000; fi
    "$make_hex" random "$count" >procs.hex
    stat_of() { # wall s, CPU s, context switches: the means of $runs runs
        perf stat -x, -r "$runs" -e task-clock,context-switches bash -c "exec $1 > out.hex" 2>&1 >/dev/null |
            awk -F, '$3 == "task-clock" { cpu = $1 / 1000 } $3 == "context-switches" { cs = $1 }
                     END { printf "%.3f %.0f\n", cpu, cs }'
    }
    read -r cpu_all cs_all <<<"$(stat_of "$hexsort procs.hex")"
    read -r cpu_one cs_one <<<"$(stat_of "taskset -c 0 $hexsort procs.hex")"
    read -r t_all t_one r_wall <<<"$(paired "$hexsort procs.hex > out.hex" "taskset -c 0 $hexsort procs.hex > out.hex")"
    echo
    echo "| random $count | every processor | one processor | every / one |"
    echo "|---|---|---|---|"
    printf '| wall time | %s | %s | %s |\n' "$t_all" "$t_one" "$r_wall"
    printf '| processor time | %s | %s | %s |\n' "$cpu_all" "$cpu_one" "$(ratio "$cpu_all" "$cpu_one")"
    printf '| context switches | %s | %s | - |\n' "$cs_all" "$cs_one"
fi

# The Windows build under wine against this one, on the random file: wine's
# start-up (the time of --version) is shown apart and taken off the Windows
# build's time before the ratio. It is measured on one processor too, for
# the rows on one: pinned, wine's start-up moves with where wineserver runs.
if [[ -n $wine_exe ]]; then
    wine="$wine_run $work/wineprefix $wine_exe"
    "$wine_run" "$work/wineprefix" --init
    t_start_all=$(median "$wine --version")
    t_start_one=$(median "taskset -c 0 $wine --version")
    echo
    echo "| hexsort.exe under wine (start-up $t_start_all s, on one processor $t_start_one s) | wine | this build | wine less start-up / this build |"
    echo "|---|---|---|---|"
    for count in "${large_counts[@]}"; do
        "$make_hex" random "$count" >wine.hex
        for how in "-o" "-o, one processor" "< in > out"; do
            case $how in
                -o) a="$wine wine.hex -o out.wine"; b="$hexsort wine.hex -o out.hex" ;;
                "-o, one processor") a="taskset -c 0 $wine wine.hex -o out.wine"; b="taskset -c 0 $hexsort wine.hex -o out.hex" ;;
                *) a="$wine < wine.hex > out.wine"; b="$hexsort < wine.hex > out.hex" ;;
            esac
            t_start=$t_start_all
            if [[ $how == *"one processor"* ]]; then t_start=$t_start_one; fi
            read -r t_wine t_here _ <<<"$(paired "$a" "$b")"
            if ! cmp out.wine out.hex >&2; then echo "hexsort.exe's output is not this build's" >&2; exit 1; fi
            # A file that takes less than wine's start-up leaves nothing to compare.
            net=$(awk -v a="$t_wine" -v s="$t_start" 'BEGIN { if (a > s) printf "%.3f", a - s; else print "none" }')
            printf '| random %s, %s | %s | %s | %s |\n' "$count" "$how" "$t_wine" "$t_here" "$(ratio "$net" "$t_here")"
        done
        rm -f wine.hex out.wine out.hex
    done
fi
