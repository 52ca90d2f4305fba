#!/usr/bin/env bash
# Runs the built datafile extract into a small file system that fills up on
# the way (a real ENOSPC): the run must fail with exit status 1 and say
# "disk full", every file written before must be whole, and nothing of the
# file that did not fit may stay behind. Mounting needs root; without it the
# test is skipped (77).
#   DATAFILE  the program to run
#   DATAFILE_LAUNCHER  optional command to run it with (Wine, say)
set -uo pipefail
# shellcheck source=../../platform/testing/small_file_system.sh
source "$(dirname "$0")/../../platform/testing/small_file_system.sh"
: "${DATAFILE:?set DATAFILE to the program under test}"
# shellcheck disable=SC2206  # the launcher is a command and its words
launcher=(${DATAFILE_LAUNCHER:-})
DATAFILE=$(absolute_program "$DATAFILE")
mount_small_file_system

# Random bytes do not compress: ten files of 64 KiB do not fit 256 KiB.
mkdir -p "$work/tree"
for i in 0 1 2 3 4 5 6 7 8 9; do head -c $((64 * 1024)) /dev/urandom >"$work/tree/f$i"; done
cd "$work" || exit 1
"${launcher[@]}" "$DATAFILE" pack tree.arc tree || { echo "FAIL extract: no archive"; exit 1; }
failures=0
"${launcher[@]}" "$DATAFILE" extract tree.arc "$small/out" 2>"$work/errors"
status=$?
[[ $status -eq 1 ]] || { echo "FAIL extract: exit status $status on a full disk"; failures=1; }
grep -q ": disk full.\?$" "$work/errors" || { echo "FAIL extract: said $(cat "$work/errors")"; failures=1; }
written=0
for file in "$small"/out/*; do
  [[ -e "$file" ]] || continue
  name=$(basename "$file")
  cmp -s "$file" "tree/${name,,}" || { echo "FAIL extract: '$name' is not whole or not ours"; failures=1; }
  written=$((written + 1))
done
[[ $written -ge 1 && $written -lt 10 ]] || { echo "FAIL extract: $written files written"; failures=1; }
[[ $failures -eq 0 ]] && echo "ok   extract on a full disk says 'disk full' and leaves only whole files"
exit $failures
