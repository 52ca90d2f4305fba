#!/usr/bin/env bash
# The bash completions of datafile, raw2tga and img2raw, as bash asks for them: verbs,
# each verb's options, files and directories, and the names inside an archive
# mounted on the line.
# Usage: completion_test.sh SOURCE_DIR BIN_DIR (where the built datafile is)
set -uo pipefail
source_dir="$1"
export PATH="$2:$PATH"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# The completion stands on bash-completion's helpers, which bash loads first.
# shellcheck source=/dev/null
source /usr/share/bash-completion/bash_completion
# shellcheck source=/dev/null
source "$source_dir/packaging/completion/datafile"
# shellcheck source=/dev/null
source "$source_dir/packaging/completion/raw2tga"
# shellcheck source=/dev/null
source "$source_dir/packaging/completion/img2raw"

# check EXPECTED FUNCTION WORD... : completes the last word of the line, the
# words given to the function as bash gives them: readline breaks "--mount=A"
# into "--mount", "=" and "A", and COMP_LINE and COMP_POINT hold the line.
check() {
    local expected=$1 function=$2 word
    shift 2
    COMP_WORDS=()
    for word in "$@"; do
        if [[ $word == ?*=* ]]; then
            COMP_WORDS+=("${word%%=*}" "=")
            [[ -n ${word#*=} ]] && COMP_WORDS+=("${word#*=}")
        else
            COMP_WORDS+=("$word")
        fi
    done
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    "$function"
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | paste -sd'|')
    if [[ "$got" != "$expected" ]]; then
        echo "FAIL: ${*@Q}: got '$got', expected '$expected'" >&2
        failures=$((failures + 1))
    fi
}

cd "$work" || exit 1
mkdir -p tree/sub levels
echo hi >tree/a.txt
echo x >"tree/sub/b c.prp"
echo y >level.prp
datafile pack maps.arc tree || exit 1

check '--help|--version|cat|extract|list|pack|put|test' _datafile datafile ''
check 'cat' _datafile datafile c
check 'extract' _datafile datafile e
check '--help|--version' _datafile datafile --
check '--mapped|--mount' _datafile datafile cat --m
check '--compressed' _datafile datafile put --c
check '--long' _datafile datafile list --l
check '--force' _datafile datafile extract --f
check '--jobs' _datafile datafile pack --j
counts=$(seq 1 "$(_ncpus)" | sort | paste -sd'|')
check "$counts" _datafile datafile pack --jobs ''         # a count, not a name
check "$counts" _datafile datafile pack -j ''
check "$counts" _datafile datafile pack --jobs=''
check '--dereference' _datafile datafile pack --d
check '--scrambled|--skip-outside-links' _datafile datafile pack maps.arc --s
check '--|--help|--long|--null|-l' _datafile datafile list -
check '--|--compressed|--force|--help|--scrambled|--verbose|-f|-v' _datafile datafile extract -
check '--|--help' _datafile datafile test -
check '' _datafile datafile list --long=x                  # takes no value
check 'maps.arc' _datafile datafile cat --mount=ma
check 'A.TXT' _datafile datafile cat --mount=maps.arc a   # names inside --mount=A too
check 'levels' _datafile datafile pack -j 2 maps.arc lev  # a value is no operand
check 'levels' _datafile datafile extract maps.arc lev     # extract's DIR: a directory
check 'level.prp|levels' _datafile datafile put lev
check 'levels' _datafile datafile pack maps.arc lev        # pack's second operand: a directory
check 'level.prp|levels' _datafile datafile pack lev       # its first: the archive, a file
check 'maps.arc' _datafile datafile cat --mount ma         # the archive after --mount
check 'A.TXT' _datafile datafile cat --mount maps.arc -- a  # names inside it too
check 'SUB/B C.PRP' _datafile datafile cat --mount maps.arc su
check 'tree' _datafile datafile cat tr                     # no archive, no inside names
check '' _datafile datafile cat --mount maps.arc -- --s   # after -- no options
check '' _datafile datafile frobnicate ''

check '--byte-order' _raw2tga raw2tga --b
check '--depth' _raw2tga raw2tga hills.raw --d
check '--header|--help' _raw2tga raw2tga --h
check 'level.prp|levels' _raw2tga raw2tga --size lev
check '' _raw2tga raw2tga -- --s
check '--force|--format' _raw2tga raw2tga --f
check 'pgm|png' _raw2tga raw2tga --format p
check '16' _raw2tga raw2tga --depth 1

check '--byte-order' _img2raw img2raw --b
check '--depth' _img2raw img2raw hills.png --d
check '--header|--help' _img2raw img2raw --h
check '--force' _img2raw img2raw --f
check 'big' _img2raw img2raw --byte-order b
check 'level.prp|levels' _img2raw img2raw lev
check '' _img2raw img2raw -- --d

[[ $failures -eq 0 ]] || exit 1
echo "completion: all cases passed"
