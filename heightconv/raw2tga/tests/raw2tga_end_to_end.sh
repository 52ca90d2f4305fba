#!/usr/bin/env bash
# Runs the built raw2tga (path in $RAW2TGA) and checks its exit status, its
# silence on success and its messages on standard error. $RAW2TGA_LAUNCHER, if
# set, is the command that runs it (an emulator, say).
set -uo pipefail
: "${RAW2TGA:?set RAW2TGA to the raw2tga program}"
launcher=(${RAW2TGA_LAUNCHER:-})
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# expect STATUS STDERR-PATTERN ARG... : runs raw2tga, checks status, empty
# stdout and standard error matching the pattern (an empty pattern: silent).
expect() {
  local status=$1 pattern=$2
  shift 2
  "${launcher[@]}" "$RAW2TGA" "$@" >out.txt 2>err.txt
  local got=$?
  sed -i 's/\r$//' err.txt  # a Windows build ends its lines in CR LF
  [[ $got -eq $status ]] || fail "raw2tga $*: exit $got, expected $status"
  [[ -s out.txt ]] && fail "raw2tga $*: wrote to standard output: $(cat out.txt)"
  if [[ -z "$pattern" ]]; then
    [[ -s err.txt ]] && fail "raw2tga $*: not silent: $(cat err.txt)"
  elif ! grep -qx -- "$pattern" err.txt; then
    fail "raw2tga $*: standard error '$(cat err.txt)' does not match '$pattern'"
  fi
}

printf 'AB0123456789abcdef' >in.raw  # 18 bytes: side 4, first 2 skipped
# skipped NAME: the one line that says a source is no square and how it is read.
skipped() {
  echo "raw2tga: $1: 18 bytes are no square of 8-bit samples: 2 bytes skipped, read as 4 x 4;" \
    "looks like a 16-bit 3 x 3 map: use --depth 16"
}

# Success: exit 0, the expected file, and nothing on standard error but the
# line about the bytes skipped.
expect 0 "$(skipped in.raw)" in.raw out.tga 2 3
printf '\0\0\3\0\0\0\0\0\0\0\0\0\2\0\3\0\10\10' >expected.tga
printf '894501' >>expected.tga  # source rows 2, 1, 0, two columns each
cmp -s out.tga expected.tga || fail "out.tga differs from the expected crop"

# Names outside ASCII, in folders and files, on every platform.
mkdir -p 地形 Grüße
cp in.raw 地形/山.raw
expect 0 "$(skipped 地形/山.raw)" 地形/山.raw Grüße/Höhe.tga 2 3
cmp -s Grüße/Höhe.tga expected.tga || fail "a CJK source or an umlaut destination went wrong"
# Replacing it clears what a killed run left beside it in that folder.
printf 'partial' >Grüße/Höhe.tga.~4242-0
expect 0 "$(skipped 地形/山.raw)" 地形/山.raw Grüße/Höhe.tga 2 3
[[ -e Grüße/Höhe.tga.~4242-0 ]] && fail "a leftover beside an umlaut destination stayed"
cmp -s Grüße/Höhe.tga expected.tga || fail "replacing an umlaut destination went wrong"
expect 1 "Error! Could not open source file" 地形/海.raw Grüße/Höhe.tga 1 1

# Conversion failures: the routine's text, exit 1.
expect 1 "Error! Could not open source file" missing.raw out.tga 1 1
expect 1 "Error! Illegal destination size. Size cannot be larger than the original." in.raw out.tga 5 1
expect 1 "Error! Illegal destination size. Size cannot be larger than the original." in.raw out.tga -3 1
expect 1 "Error! Illegal destination size. Size cannot be larger than the original." in.raw out.tga +0 1
expect 1 "Error! Could not create output file" in.raw no/such/dir/out.tga 1 1
# A device is no image file; writes that fail are run on a full file system
# (raw2tga_disk_full.sh).
if [[ -e /dev/full && ${#launcher[@]} -eq 0 ]]; then
  expect 1 "Error! Destination is not a regular file" in.raw /dev/full 4 4
fi

# A source too big for the memory the process may take: a message, no crash.
# (Not under a launcher: the limit would apply to the emulator as well.)
# A build that cannot start under the limit at all (a sanitizer reserves
# terabytes of address space) cannot show it either.
memory_limit_kib=500000
if [[ ${#launcher[@]} -eq 0 ]] &&
  (ulimit -v $memory_limit_kib && "$RAW2TGA" >/dev/null; [[ $? -eq 2 ]]) 2>/dev/null; then
  truncate -s 1G sparse.raw
  (
    ulimit -v $memory_limit_kib
    expect 1 "Error! Could not read source file" sparse.raw out.tga 1 1
    exit $((failures > 0))
  ) || failures=$((failures + 1))
else
  echo "skipped: the run under a memory limit" >&2
fi

# Argument errors: exit 2.
usage="Usage: raw2tga SOURCE DEST WIDTH HEIGHT"
expect 2 "$usage"
expect 2 "$usage" in.raw out.tga 2
expect 2 "$usage" in.raw out.tga 2 3 4
for bad in "" " 2" "2 " "2x" "0x2" "2.0" "1e1" "+" "-" "+-2" "--2" "2147483648" "-2147483649"; do
  expect 2 "raw2tga: WIDTH must be a whole decimal number in the 32-bit range, not '$bad'" \
    in.raw out.tga "$bad" 1
  expect 2 "raw2tga: HEIGHT must be a whole decimal number in the 32-bit range, not '$bad'" \
    in.raw out.tga 1 "$bad"
done
cmp -s out.tga expected.tga || fail "a failed run changed out.tga"

# --version alone prints the name and the project's version; with other
# arguments it is no option.
: "${RAW2TGA_VERSION:?set RAW2TGA_VERSION to the version of the build}"
"${launcher[@]}" "$RAW2TGA" --version >out.txt 2>err.txt
got=$?
[[ $got -eq 0 ]] || fail "raw2tga --version: exit $got"
[[ "$(tr -d '\r' <out.txt)" == "raw2tga $RAW2TGA_VERSION" ]] ||
  fail "raw2tga --version printed '$(cat out.txt)'"
[[ -s err.txt ]] && fail "raw2tga --version wrote to standard error: $(cat err.txt)"
expect 2 "$usage" --version in.raw

# A FIFO as SOURCE or DEST is refused at once instead of blocking for ever
# (the timeout only catches a regression). Windows knows no such files.
if [[ ${#launcher[@]} -eq 0 ]] && mkfifo pipe.raw; then
  head -c 16 /dev/zero >sixteen.raw
  for args in "pipe.raw out.tga" "sixteen.raw pipe.raw"; do
    set -- $args
    err=$(timeout 20 "$RAW2TGA" "$1" "$2" 1 1 2>&1 >/dev/null)
    got=$?
    want="Error! Source file is not a regular file"
    [[ "$1" == sixteen.raw ]] && want="Error! Destination is not a regular file"
    [[ "$got|$err" == "1|$want" ]] || fail "raw2tga $args 1 1: exit $got, '$err'"
  done
  rm -f pipe.raw sixteen.raw
fi

if [[ $failures -gt 0 ]]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "raw2tga end to end: all passed"
