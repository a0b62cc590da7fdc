# SPDX-License-Identifier: MIT
# Bash completion for hexsort: its options, and file names for each FILE and
# for the value of -o/--output.

_hexsort()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    # --output=FILE: bash cuts the word at the = by default (--output, =,
    # FILE), and leaves it whole when = is not among COMP_WORDBREAKS.
    local keep=
    if [[ $cur == = && $prev == --output ]]; then
        cur=
    elif [[ $prev == = ]] && ((COMP_CWORD > 1)) && [[ ${COMP_WORDS[COMP_CWORD - 2]} == --output ]]; then
        prev=--output
    elif [[ $cur == --output=* ]]; then
        keep=--output=
        cur=${cur#--output=}
        prev=--output
    fi
    case $prev in
    -h | --help | --version)
        return
        ;;
    esac
    if [[ $prev != -o && $prev != --output && $cur == -* ]]; then
        local options='-o --output -i --in-place --check --lint --strict --full-address -q --quiet -h --help --version'
        local word
        for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
            # What each of these takes beside its FILEs.
            case $word in
            --lint | --check) options='--full-address -q --quiet' ;;
            -i | --in-place) options='--full-address --strict -q --quiet' ;;
            esac
        done
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
        return
    fi
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    if [[ -n $keep ]]; then
        COMPREPLY=("${COMPREPLY[@]/#/$keep}")
    fi
}
complete -F _hexsort hexsort
