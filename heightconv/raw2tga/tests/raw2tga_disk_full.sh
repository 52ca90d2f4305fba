#!/usr/bin/env bash
# Runs the built raw2tga with its destination on a small file system that
# fills up while the TGA is written (a real ENOSPC): the conversion must fail
# with its text and exit 1, the source and any old destination (the source
# itself included) must be left as they were, and nothing of the attempt may
# stay behind. Mounting needs root; without it the test is skipped (77).
#   RAW2TGA  the program to run
#   RAW2TGA_LAUNCHER  optional command to run it with (Wine, say)
set -uo pipefail
# shellcheck source=../../../platform/testing/small_file_system.sh
source "$(dirname "$0")/../../../platform/testing/small_file_system.sh"
: "${RAW2TGA:?set RAW2TGA to the program under test}"
# shellcheck disable=SC2206  # the launcher is a command and its words
launcher=(${RAW2TGA_LAUNCHER:-})
mount_small_file_system

failures=0
fail() {
  echo "FAIL $*"
  failures=1
}
# Runs raw2tga SOURCE DEST 1024 1024 (or SIZE SIZE) and checks the full disk
# is reported; the caller checks the files.
expect_full_disk() {
  local what=$1 source=$2 dest=$3 size=$4 err status
  err=$("${launcher[@]}" "$RAW2TGA" "$source" "$dest" "$size" "$size" 2>&1 >/dev/null)
  status=$?
  err=${err%$'\r'}  # a Windows program ends its line in CR LF
  [[ "$err|$status" == "Error! Could not write output file|1" ]] ||
    fail "$what: got '$err' with exit status $status"
}
expect_only() {
  local what=$1 expected=$2 found
  found=$(cd "$small" && ls -A | tr '\n' ' ')
  [[ "$found" == "$expected" ]] || fail "$what: the small file system holds '$found', not '$expected'"
}

# A 1024 x 1024 heightmap: its TGA is about 1 MiB, four times what fits.
head -c $((1024 * 1024)) /dev/urandom >"$work/hills.raw"
sum_before=$(cksum <"$work/hills.raw")
expect_full_disk "new destination" "$work/hills.raw" "$small/hills.tga" 1024
[[ "$(cksum <"$work/hills.raw")" == "$sum_before" ]] || fail "new destination: the source changed"
expect_only "new destination" ""

# An old destination of the user's: it stays as it was, byte for byte.
rm -f "$small"/*
head -c $((100 * 1024)) /dev/urandom >"$small/old.tga"
old_sum=$(cksum <"$small/old.tga")
expect_full_disk "old destination" "$work/hills.raw" "$small/old.tga" 1024
[[ "$(cksum <"$small/old.tga")" == "$old_sum" ]] || fail "old destination: it changed"
expect_only "old destination" "old.tga "

# The destination is the source, and the disk holds nothing more: the TGA,
# 18 bytes longer, fits neither beside the source nor in its place.
rm -f "$small"/*
head -c $((448 * 448)) /dev/urandom >"$small/map.raw"
map_sum=$(cksum <"$small/map.raw")
head -c $((1024 * 1024)) /dev/zero >"$small/filler" 2>/dev/null
expect_full_disk "destination is the source" "$small/map.raw" "$small/map.raw" 448
[[ "$(cksum <"$small/map.raw")" == "$map_sum" ]] || fail "destination is the source: the source changed"
expect_only "destination is the source" "filler map.raw "

# The same with options, which read the source a few rows at a time while
# the image is written: a 16-bit map to PGM, its destination old or the
# source itself.
expect_full_disk_with_options() {
  local what=$1 dest=$2 size=$3 err status
  shift 3
  err=$("${launcher[@]}" "$RAW2TGA" "$@" "$dest" "$size" "$size" 2>&1 >/dev/null)
  status=$?
  err=${err%$'\r'}
  [[ "$err|$status" == "raw2tga: $dest: could not be written: disk full|1" ]] ||
    fail "$what: got '$err' with exit status $status"
}
rm -f "$small"/*
head -c $((100 * 1024)) /dev/urandom >"$small/old.pgm"
old_sum=$(cksum <"$small/old.pgm")
expect_full_disk_with_options "old PGM" "$small/old.pgm" 448 --depth 16 --size 1024x512 \
  "$work/hills.raw"
[[ "$(cksum <"$small/old.pgm")" == "$old_sum" ]] || fail "old PGM: it changed"
expect_only "old PGM" "old.pgm "
rm -f "$small"/*
head -c $((316 * 316 * 2)) /dev/urandom >"$small/map.r16"
map_sum=$(cksum <"$small/map.r16")
head -c $((1024 * 1024)) /dev/zero >"$small/filler" 2>/dev/null
expect_full_disk_with_options "PGM in place of its source" "$small/map.r16" 316 --depth 16 \
  --format pgm "$small/map.r16"
[[ "$(cksum <"$small/map.r16")" == "$map_sum" ]] || fail "PGM in place of its source: the source changed"
expect_only "PGM in place of its source" "filler map.r16 "

[[ $failures -eq 0 ]] && echo "ok   a full disk while the TGA is written is reported, the source and any old destination kept"
exit $failures
