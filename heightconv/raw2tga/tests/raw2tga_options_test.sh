#!/usr/bin/env bash
# raw2tga's options, pipes and messages, run on the built program (path in
# $RAW2TGA; $RAW2TGA_LAUNCHER, if set, is the command that runs it). The
# pixels of every layout and image type are heightmap_table_test.py's.
set -uo pipefail
: "${RAW2TGA:?set RAW2TGA to the raw2tga program}"
launcher=(${RAW2TGA_LAUNCHER:-})
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
try="Try 'raw2tga --help'"

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

run() { "${launcher[@]}" "$RAW2TGA" "$@"; }

# expect STATUS STDERR ARG...: the exit status, nothing on standard output
# and exactly the lines STDERR (lines joined by '|') on standard error.
expect() {
  local status=$1 want=$2
  shift 2
  run "$@" >out.txt 2>err.txt
  local got=$?
  local err
  err=$(tr -d '\r' <err.txt | paste -sd '|')
  [[ $got -eq $status ]] || fail "raw2tga $*: exit $got, expected $status"
  [[ -s out.txt ]] && fail "raw2tga $*: wrote to standard output"
  [[ "$err" == "$want" ]] || fail "raw2tga $*: standard error '$err', expected '$want'"
}

bytes() { wc -c <"$1" | tr -d ' '; }

head -c 16 /dev/urandom >square.raw   # 4 x 4
head -c 10 /dev/urandom >ten.raw      # 3 x 3 after 1 byte
head -c 32 /dev/urandom >twice.raw    # 5 x 5 after 7 bytes, or 16-bit 4 x 4
head -c 1154 /dev/urandom >wide.raw   # 8-bit 48 x 24 after a 2-byte header

# The plain form's line about a source that is no square.
expect 0 "" square.raw a.tga 4 4
expect 0 "raw2tga: ten.raw: 10 bytes are no square of 8-bit samples: 1 byte skipped, read as 3 x 3" \
  ten.raw a.tga 3 3
expect 0 "raw2tga: twice.raw: 32 bytes are no square of 8-bit samples: 7 bytes skipped, read as 5 x 5; looks like a 16-bit 4 x 4 map: use --depth 16" \
  twice.raw a.tga 5 5
# The hint holds: with --depth 16 the same file is that square, unwarned.
expect 0 "" --depth 16 twice.raw b.tga 4 4
# The line comes with a failure too; the failure stays the routine's.
expect 1 "raw2tga: ten.raw: 10 bytes are no square of 8-bit samples: 1 byte skipped, read as 3 x 3|Error! Illegal destination size. Size cannot be larger than the original." \
  ten.raw a.tga 4 4

# A TGA from an 8-bit source is the plain form's, byte for byte, also when
# the options describe the same square.
run square.raw plain.tga 3 2 && run --size 4x4 square.raw sized.tga 3 2 &&
  cmp -s plain.tga sized.tga || fail "--size 4x4 changed the TGA of a 4 x 4 square"
run --size 48x24 --header 2 --offset 0,0 wide.raw wide.tga 48 24 &&
  [[ $(bytes wide.tga) -eq $((18 + 48 * 24)) ]] || fail "the 48 x 24 TGA is $(bytes wide.tga) bytes"

# Pipes: a source that arrives on standard input is as long as what arrives;
# an image on standard output is the one a file would get.
run - piped.tga 3 2 <square.raw 2>err.txt && cmp -s piped.tga plain.tga ||
  fail "standard input gave another TGA"
run square.raw - 3 2 >stdout.tga && cmp -s stdout.tga plain.tga ||
  fail "standard output got another TGA"
cat wide.raw | run --size 48x24 --header 2 --format png - - 48 24 >piped.png &&
  run --size 48x24 --header 2 wide.raw file.png 48 24 && cmp -s piped.png file.png ||
  fail "a pipe in and out gave another PNG"
run - - 3 3 <ten.raw 2>err.txt >/dev/null
[[ "$(tr -d '\r' <err.txt)" == "raw2tga: standard input: 10 bytes are no square of 8-bit samples: 1 byte skipped, read as 3 x 3" ]] ||
  fail "a piped non-square said '$(cat err.txt)'"
run --size 2x2 - x.pgm 2 2 </dev/null 2>err.txt
[[ $? -eq 1 && "$(tr -d '\r' <err.txt)" == "raw2tga: standard input: holds 0 bytes, fewer than the 4 of an 8-bit 2 x 2 map" ]] ||
  fail "an empty pipe said '$(cat err.txt)'"

# A file is read a megabyte of rows at a time, a pipe whole: both must give
# the same image, whichever way the rows go out (TGA bottom-up, the others
# top-down), with a crop that starts and ends inside a load, and normalized.
head -c $((1500 * 800 * 2 + 7)) /dev/urandom >big.r16
head -c $((700000 * 3)) /dev/urandom >long.raw
for args in "--size 1500x800 --header 7 --depth 16 --offset 3,201 big.r16 1490 590" \
  "--size 1500x800 --header 7 --depth 16 --byte-order big --normalize big.r16 1500 800" \
  "--size 700000x3 --offset 5,1 long.raw 65000 2"; do
  set -- $args
  names=("${@: -3:1}")
  crop=("${@: -2}")
  options=("${@:1:$#-3}")
  for type in tga pgm png; do
    run "${options[@]}" "${names[0]}" "from-file.$type" "${crop[@]}" 2>/dev/null &&
      run "${options[@]}" - "from-pipe.$type" "${crop[@]}" <"${names[0]}" 2>/dev/null &&
      cmp -s "from-file.$type" "from-pipe.$type" ||
      fail "$args: the .$type from the file is not the one from the pipe"
  done
done
[[ $(bytes from-file.tga) -eq $((18 + 65000 * 2)) ]] || fail "the 65000 x 2 TGA is $(bytes from-file.tga) bytes"

# Sizes that do not fit: a short source fails, a long one is used with a line.
cp a.tga kept.tga
expect 1 "raw2tga: wide.raw: holds 1154 bytes, fewer than the 1156 of a 16-bit 24 x 24 map after 4 bytes of header" \
  --size 24x24 --depth 16 --header 4 wide.raw kept.tga 1 1
cmp -s a.tga kept.tga || fail "a failed conversion changed its destination"
expect 0 "raw2tga: wide.raw: holds 1154 bytes, more than the 1152 of an 8-bit 48 x 24 map: the last 2 bytes are ignored" \
  --size 48x24 wide.raw long.pgm 4 4
expect 1 "raw2tga: wide.raw: a 40 x 20 crop at 10,5 does not fit its 48 x 24 samples" \
  --size 48x24 --header 2 --offset 10,5 wide.raw x.png 40 20
expect 1 "raw2tga: wide.raw: holds 1154 bytes, fewer than its 2000 bytes of header" \
  --header 2000 wide.raw x.png 1 1
expect 1 "raw2tga: missing.raw: could not be opened: not found" --depth 8 missing.raw x.png 1 1
expect 1 "raw2tga: no/such/dir/x.png: could not be created: not found" --depth 8 square.raw no/such/dir/x.png 1 1
[[ -e x.png ]] && fail "a failed conversion left x.png"

# Wrong use: one line naming what is wrong, then the hint; exit 2.
for args in "--depth 12 square.raw x.png 1 1|raw2tga: --depth takes 8 or 16, not '12'" \
  "--size 4x square.raw x.png 1 1|raw2tga: --size takes WIDTHxHEIGHT, two whole numbers from 1, not '4x'" \
  "--size=0x4 square.raw x.png 1 1|raw2tga: --size takes WIDTHxHEIGHT, two whole numbers from 1, not '0x4'" \
  "--offset -1,0 square.raw x.png 1 1|raw2tga: --offset takes X,Y, two whole numbers from 0, not '-1,0'" \
  "--byte-order middle square.raw x.png 1 1|raw2tga: --byte-order takes little or big, not 'middle'" \
  "--header x square.raw x.png 1 1|raw2tga: --header takes a whole number of bytes from 0, not 'x'" \
  "--format gif square.raw x.png 1 1|raw2tga: --format takes tga, pgm or png, not 'gif'" \
  "--fast square.raw x.png 1 1|raw2tga: unknown option '--fast'" \
  "--depth|raw2tga: --depth needs a value" \
  "--depth 8 square.raw x.png 1|Usage: raw2tga [OPTION]... SOURCE DEST [WIDTH HEIGHT]" \
  "--depth 8 square.raw|Usage: raw2tga [OPTION]... SOURCE DEST [WIDTH HEIGHT]" \
  "--normalize=yes square.raw x.png|raw2tga: --normalize takes no value" \
  "--force=1 square.raw x.png|raw2tga: --force takes no value" \
  "--depth 8 square.raw x.jpg 1 1|raw2tga: x.jpg: unknown image type: name it .tga, .pgm or .png, or give --format" \
  "--depth 8 square.raw x.png 1 1x|raw2tga: HEIGHT must be a whole decimal number in the 32-bit range, not '1x'"; do
  IFS='|' read -r arguments message <<<"$args"
  expect 2 "$message|$try" $arguments
done
[[ -e x.png || -e x.jpg ]] && fail "wrong use wrote a file"
# Options may follow the names, and after "--" nothing is one.
run square.raw after.pgm 4 4 --size=4x4 && run --size 4x4 square.raw before.pgm 4 4 &&
  cmp -s after.pgm before.pgm || fail "an option after the names changed the image"
expect 2 "Usage: raw2tga SOURCE DEST WIDTH HEIGHT|$try" square.raw x.png 1 -- 1 --depth 8
rm -f after.pgm before.pgm
# Without options any name but .pgm and .png gets a TGA, as it always has.
expect 0 "" square.raw image.data 3 2
cmp -s image.data plain.tga || fail "the plain form wrote no TGA to image.data"

# With options WIDTH HEIGHT may be left out: the crop is the whole map, or
# from --offset to the map's edges.
run square.raw whole-plain.tga 4 4 && run --size 4x4 square.raw whole.tga &&
  cmp -s whole-plain.tga whole.tga || fail "--size 4x4 without WIDTH HEIGHT is not the whole map"
run --size 4x4 --offset 1,2 --format pgm square.raw rest.pgm &&
  [[ "$(head -c 7 rest.pgm | tr '\n' ' ')" == "P5 3 2 " ]] || fail "--offset 1,2 without WIDTH HEIGHT is not 3 x 2"
expect 1 "raw2tga: square.raw: a 0 x 0 crop at 4,4 does not fit its 4 x 4 samples" --offset 4,4 square.raw x.png

# --format wins over DEST's extension, as --help says.
run --format tga square.raw named.png 4 4 && cmp -s named.png whole-plain.tga ||
  fail "--format tga with a .png DEST did not write a TGA"
run --format png square.raw named.tga 4 4 && [[ "$(head -c 4 named.tga | tail -c 3)" == PNG ]] ||
  fail "--format png with a .tga DEST did not write a PNG"
rm -f named.png named.tga

# DEST that is the source under another spelling is the source: it is read
# before it is replaced, whatever the spelling.
run --size 4x4 --format pgm square.raw in-place.pgm 4 4 || fail "the PGM of square.raw failed"
mkdir -p sub
spellings=("./same.raw" "sub/../same.raw" "$PWD/same.raw")
if [[ ${#launcher[@]} -eq 0 ]]; then
  ln -sf same.raw same-link.raw
  spellings+=("same-link.raw")
fi
for spelling in "${spellings[@]}"; do
  cp square.raw same.raw
  run --size 4x4 --format pgm same.raw "$spelling" 4 4 2>err.txt &&
    cmp -s same.raw in-place.pgm || fail "DEST $spelling of same.raw: '$(cat err.txt)'"
done
# A hard link to the source is the source too; its other name keeps the old map.
if [[ ${#launcher[@]} -eq 0 ]]; then
  cp square.raw same.raw && ln -f same.raw hard.raw
  run --size 4x4 --format pgm same.raw hard.raw 4 4 2>err.txt && cmp -s hard.raw in-place.pgm &&
    cmp -s same.raw square.raw || fail "DEST a hard link of same.raw: '$(cat err.txt)'"
fi

# --header without --size: the samples start right after the header, and
# what is left at the end is ignored, with a line.
{ printf 'H'; head -c 32 /dev/urandom; printf 'T'; } >headed.r16  # 1 + 4 x 4 x 2 + 1
expect 0 "raw2tga: headed.r16: holds 34 bytes, more than the 33 of a 16-bit 4 x 4 map after 1 byte of header: the last 1 byte are ignored" \
  --header 1 --depth 16 headed.r16 headed.pgm
run --size 4x4 --header 1 --depth 16 headed.r16 sized.pgm 2>/dev/null && cmp -s headed.pgm sized.pgm ||
  fail "--header 1 without --size did not read the samples right after the header"

# The system's reason comes with a failure of the options form.
printf 'mine' >locked.png && chmod 444 locked.png
expect 1 "raw2tga: locked.png: could not be created: access denied" --depth 8 square.raw locked.png 2 2
[[ "$(cat locked.png)" == mine ]] || fail "a read-only DEST changed"
chmod 644 locked.png
# An empty DEST is no file: the create text, before anything is read.
expect 1 "raw2tga: '': could not be created: not found" --format png square.raw "" 2 2
expect 1 "Error! Could not create output file" square.raw "" 2 2

# The 16-bit hint is for a user who said nothing of the depth.
expect 0 "raw2tga: twice.raw: 32 bytes are no square of 8-bit samples: 7 bytes skipped, read as 5 x 5" \
  --depth 8 twice.raw x.pgm 5 5
rm -f x.pgm

# An image is not written to a terminal unless forced (a pseudo-terminal
# stands for one; not under a launcher, whose console is no terminal here).
if [[ ${#launcher[@]} -eq 0 ]]; then
  on_terminal() {
    /usr/bin/python3 - "$RAW2TGA" "$@" <<'PY'
import os, pty, sys
pid, fd = pty.fork()
if pid == 0:
    os.dup2(os.open("err.txt", os.O_WRONLY | os.O_CREAT | os.O_TRUNC), 2)
    os.execv(sys.argv[1], sys.argv[1:])
out = b""
while True:
    try:
        piece = os.read(fd, 65536)
    except OSError:
        break
    if not piece:
        break
    out += piece
_, status = os.waitpid(pid, 0)
open("tty.out", "wb").write(out)
sys.exit(os.waitstatus_to_exitcode(status))
PY
  }
  on_terminal square.raw - 4 4
  [[ $? -eq 1 && "$(cat err.txt)" == "raw2tga: standard output is a terminal: no image is written there (--force writes it)" && ! -s tty.out ]] ||
    fail "an image to a terminal: '$(cat err.txt)'"
  on_terminal --force --format pgm square.raw - 4 4
  [[ $? -eq 0 && "$(head -c 2 tty.out)" == P5 ]] || fail "--force did not write the image to the terminal"
fi

# Standard output that takes nothing: a failure, not a success.
if [[ -e /dev/full && ${#launcher[@]} -eq 0 ]]; then
  run --depth 8 square.raw - 4 4 >/dev/full 2>err.txt
  [[ $? -eq 1 && "$(cat err.txt)" == "raw2tga: standard output: could not be written: disk full" ]] ||
    fail "a full standard output said '$(cat err.txt)'"
fi

run --help >help.txt 2>err.txt
[[ $? -eq 0 && ! -s err.txt ]] || fail "--help: not exit 0 with a silent standard error"
grep -q -- "--byte-order little|big" help.txt || fail "--help does not list the options"
run --depth 16 --help >/dev/null 2>&1 || fail "--help after an option failed"

if [[ $failures -gt 0 ]]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "raw2tga options: all passed"
