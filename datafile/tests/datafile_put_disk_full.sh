#!/usr/bin/env bash
# Runs the built datafile put, in each of its four forms, over an old NAME on
# a small file system that fills up while the new content is written (a real
# ENOSPC): the put must fail with exit status 1, NAME must be left byte for
# byte as it was and still read back in its form, and nothing of the attempt
# may stay behind. Mounting needs root; without it the test is skipped (77).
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

head -c $((100 * 1024)) /dev/urandom >"$work/old.bin"
# Random bytes do not compress: the new content needs far more than is left.
head -c $((1024 * 1024)) /dev/urandom >"$work/new.bin"
failures=0
cd "$small" || exit 1
for form in "" "--scrambled" "--compressed" "--scrambled --compressed"; do
  rm -f ./*
  # shellcheck disable=SC2086  # the form is zero, one or two options
  "${launcher[@]}" "$DATAFILE" put $form data.bin <"$work/old.bin" || { echo "FAIL put ${form:-plain}: no old file"; failures=1; continue; }
  sum_before=$(cksum <data.bin)
  # shellcheck disable=SC2086
  "${launcher[@]}" "$DATAFILE" put $form data.bin <"$work/new.bin" 2>/dev/null
  status=$?
  [[ $status -eq 1 ]] || { echo "FAIL put ${form:-plain}: exit status $status on a full disk"; failures=1; }
  [[ "$(cksum <data.bin)" == "$sum_before" ]] || { echo "FAIL put ${form:-plain}: the old file changed"; failures=1; }
  # shellcheck disable=SC2086
  cmp -s <("${launcher[@]}" "$DATAFILE" cat $form data.bin) "$work/old.bin" || { echo "FAIL put ${form:-plain}: the old content no longer reads back"; failures=1; }
  [[ "$(ls -A)" == "data.bin" ]] || { echo "FAIL put ${form:-plain}: left behind: $(ls -A | tr '\n' ' ')"; failures=1; }
done
[[ $failures -eq 0 ]] && echo "ok   put in every form on a full disk fails and keeps the old file"
exit $failures
