# SPDX-License-Identifier: MIT
# What the corpus comparisons share (sourced, not run): another build's
# hexsort against this machine's, file by file and mode by mode.
#
#   corpus_start REFERENCE FILE...   exits 77 (skipped) when there is no
#                                    REFERENCE hexsort; else files holds the
#                                    FILEs' absolute names, and the shell
#                                    stands in a folder of its own
#   run NAME COMMAND...              COMMAND on a fresh copy of $source as
#                                    in.hex, which is its standard input too
#   differs A B WHAT                 compares what run kept of A and of B;
#                                    counts and shows each difference

corpus_start() {
    local reference=$1
    shift
    if [[ ! -x $reference ]]; then
        echo "no hexsort at $reference to compare with (build the ci preset first)"
        exit 77
    fi
    files=()
    for file in "$@"; do files+=("$(realpath "$file")"); done
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    cd "$work" || exit 1
    failures=0
}

# Keeps standard output, standard error, the exit status, any out.hex and
# in.hex as it was left under NAME.*.
run() {
    local name=$1
    shift
    rm -f out.hex
    cp "$source" in.hex
    "$@" <"$source" >"$name.out" 2>"$name.err"
    echo $? >"$name.status"
    if [[ -f out.hex ]]; then mv out.hex "$name.file"; else : >"$name.file"; fi
    mv in.hex "$name.in"
}

differs() {
    local a=$1 b=$2 what=$3 part
    for part in out err status file in; do
        if ! cmp -s "$a.$part" "$b.$part"; then
            echo "FAIL: $(basename "$source") with '$what': the $part differs"
            diff <(od -c "$a.$part" | head -20) <(od -c "$b.$part" | head -20)
            failures=$((failures + 1))
        fi
    done
}
