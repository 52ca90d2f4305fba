#!/usr/bin/env bash
# Runs the built kestram in a working directory on a small file system that
# fills up during the write-back of "qel_out.prp" (a real ENOSPC, not an
# injected one): the run must report it and exit -1, and the input must be
# left as it was, with no partial output behind, also when the input is
# "qel_out.prp" itself. Mounting needs root; without it the test is skipped (77).
#   KESTRAM  the program to run
#   KESTRAM_LAUNCHER  optional command to run it with (Wine, say)
set -uo pipefail
# shellcheck source=../../platform/testing/small_file_system.sh
source "$(dirname "$0")/../../platform/testing/small_file_system.sh"
: "${KESTRAM:?set KESTRAM to the program under test}"
# shellcheck disable=SC2206  # the launcher is a command and its words
launcher=(${KESTRAM_LAUNCHER:-})
KESTRAM=$(absolute_program "$KESTRAM")
mount_small_file_system

# About 600 KiB of props, far more than the small file system holds.
for ((i = 0; i < 6000; i++)); do
  printf '\tPROP\r\n1\r\n2\r\n3\r\n4\r\n5\r\n\t\t%d\r\n7\r\n\t\t%d\r\nsome padding text\r\n' $i $i
done >"$work/level.prp"
sum_before=$(cksum <"$work/level.prp")

cd "$small" || exit 1
out=$("${launcher[@]}" "$KESTRAM" "$work/level.prp" 1.5 -2)
status=$?
failures=0
if [[ "$out|$status" != "Unable to write output file.|255" ]]; then
  echo "FAIL full disk: got '$out' with exit status $status"
  failures=1
fi
if [[ -e qel_out.prp ]]; then
  echo "FAIL a partial qel_out.prp was left behind"
  failures=1
fi
if [[ "$(cksum <"$work/level.prp")" != "$sum_before" ]]; then
  echo "FAIL the input changed"
  failures=1
fi

# The input is "qel_out.prp" itself, and the disk holds nothing more: the
# moved copy, longer than the input, fits neither beside it nor in its place.
rm -f ./*
for ((i = 0; i < 2000; i++)); do
  printf '\tPROP\r\n1\r\n2\r\n3\r\n4\r\n5\r\n\t\t%d\r\n7\r\n\t\t%d\r\n' $i $i
done >qel_out.prp
own_before=$(cksum <qel_out.prp)
head -c $((1024 * 1024)) /dev/zero >filler 2>/dev/null
out=$("${launcher[@]}" "$KESTRAM" qel_out.prp 1.5 -2)
status=$?
if [[ "$out|$status" != "Unable to write output file.|255" ]]; then
  echo "FAIL full disk, input is the output: got '$out' with exit status $status"
  failures=1
fi
if [[ ! -e qel_out.prp || "$(cksum <qel_out.prp)" != "$own_before" ]]; then
  echo "FAIL full disk, input is the output: qel_out.prp did not stay as it was"
  failures=1
fi
if [[ "$(ls -A | tr '\n' ' ')" != "filler qel_out.prp " ]]; then
  echo "FAIL full disk, input is the output: left behind: $(ls -A | tr '\n' ' ')"
  failures=1
fi
[[ $failures -eq 0 ]] && echo "ok   a full disk during the write-back is reported, the input kept, also when it is the output"
exit $failures
