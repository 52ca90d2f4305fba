#!/usr/bin/env bash
# Runs the built raw2tga with its destination on a small file system that
# fills up while the TGA is written (a real ENOSPC): the conversion must fail
# with its text and exit 1, and the source must be left as it was. Mounting
# needs root; without it the test is skipped (77).
#   RAW2TGA  the program to run
set -uo pipefail
: "${RAW2TGA:?set RAW2TGA to the program under test}"
work=$(mktemp -d)
small="$work/small"
mkdir "$small"
cleanup() { mountpoint -q "$small" && umount "$small"; rm -rf "$work"; }
trap cleanup EXIT
if [[ $(id -u) -ne 0 ]] || ! mount -t tmpfs -o size=256k tmpfs "$small" 2>/dev/null; then
  echo "SKIPPED: a small file system cannot be mounted here"
  exit 77
fi

# A 1024 x 1024 heightmap: its TGA is about 1 MiB, four times what fits.
head -c $((1024 * 1024)) /dev/urandom >"$work/hills.raw"
sum_before=$(cksum <"$work/hills.raw")
err=$("$RAW2TGA" "$work/hills.raw" "$small/hills.tga" 1024 1024 2>&1 >/dev/null)
status=$?
failures=0
if [[ "$err|$status" != "Error! Could not write output file|1" ]]; then
  echo "FAIL full disk: got '$err' with exit status $status"
  failures=1
fi
if [[ "$(cksum <"$work/hills.raw")" != "$sum_before" ]]; then
  echo "FAIL the source changed"
  failures=1
fi
[[ $failures -eq 0 ]] && echo "ok   a full disk while the TGA is written is reported, the source kept"
exit $failures
