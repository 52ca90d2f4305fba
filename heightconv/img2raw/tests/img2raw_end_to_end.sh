#!/usr/bin/env bash
# Runs the built img2raw (path in $IMG2RAW, raw2tga's in $RAW2TGA) and checks
# its exit status, its messages, its pipes, its destinations and its limits.
# $IMG2RAW_LAUNCHER, if set, is the command that runs both (an emulator). The
# samples of every image type are round_trip_test.py's, odd_png_test.py's and
# image_formats_test.py's.
set -uo pipefail
: "${IMG2RAW:?set IMG2RAW to the img2raw program}"
: "${RAW2TGA:?set RAW2TGA to the raw2tga program}"
launcher=(${IMG2RAW_LAUNCHER:-})
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
cd "$work"
failures=0
try="Try 'img2raw --help'"

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

run() { "${launcher[@]}" "$IMG2RAW" "$@"; }
raw2tga() { "${launcher[@]}" "$RAW2TGA" "$@"; }

# expect STATUS STDERR ARG...: the exit status, nothing on standard output
# and exactly the lines STDERR (joined by '|') on standard error.
expect() {
  local status=$1 want=$2
  shift 2
  run "$@" >out.txt 2>err.txt
  local got=$?
  local err
  err=$(tr -d '\r' <err.txt | paste -sd '|')
  [[ $got -eq $status ]] || fail "img2raw $*: exit $got, expected $status"
  [[ -s out.txt ]] && fail "img2raw $*: wrote to standard output"
  [[ "$err" == "$want" ]] || fail "img2raw $*: standard error '$err', expected '$want'"
}

head -c $((64 * 40 * 2)) /dev/urandom >map.r16
head -c $((64 * 64)) /dev/urandom >square.raw
raw2tga --size 64x40 --depth 16 map.r16 map.png && raw2tga --size 64x40 --depth 16 map.r16 map.pgm ||
  fail "raw2tga made no images"

# A conversion is silent, and the plain four-argument TGA comes back too.
expect 0 "" map.png back.r16
cmp -s back.r16 map.r16 || fail "the 16-bit PNG did not come back as map.r16"
raw2tga square.raw square.tga 64 64 && expect 0 "" square.tga square.back
cmp -s square.back square.raw || fail "the plain form's TGA did not come back as square.raw"
# The names on disk need no extension: the bytes say what an image is.
cp map.pgm map.image && expect 0 "" map.image back.r16 && cmp -s back.r16 map.r16 ||
  fail "a PGM without its extension did not come back"

# Pipes: standard input is read to its end, standard output gets the RAW.
run - piped.r16 <map.png && cmp -s piped.r16 map.r16 || fail "a PNG on standard input gave another RAW"
run map.pgm - >stdout.r16 && cmp -s stdout.r16 map.r16 || fail "standard output got another RAW"
cat map.png | run --byte-order big - - | raw2tga --size 64x40 --depth 16 --byte-order big - piped.png &&
  cmp -s piped.png map.png || fail "a pipe through img2raw and back gave another PNG"
run --depth 8 map.png eight.raw && [[ $(wc -c <eight.raw) -eq $((64 * 40)) ]] || fail "--depth 8 gave $(wc -c <eight.raw) bytes"
run --header 7 map.png headed.r16 && cmp -s <(head -c 7 /dev/zero; cat map.r16) headed.r16 ||
  fail "--header 7 did not write 7 zero bytes before the samples"

# Failures: a line naming the file and what is wrong with it, exit 1.
expect 1 "img2raw: missing.png: could not be opened: not found" missing.png out.raw
mkdir -p folder
expect 1 "img2raw: folder: is not a regular file" folder out.raw
expect 1 "img2raw: folder: is a directory" map.png folder
expect 1 "img2raw: square.raw: is no PNG, PGM or TGA image" square.raw out.raw
: >empty.png
expect 1 "img2raw: empty.png: is no PNG image: it does not begin with the PNG signature" empty.png out.raw
: >empty.data
expect 1 "img2raw: empty.data: is empty: no PNG, PGM or TGA image" empty.data out.raw
head -c 100 map.png >cut.png
expect 1 "img2raw: cut.png: is a truncated PNG: it ends inside its IDAT chunk at byte 33" cut.png out.raw
expect 1 "img2raw: no/such/dir/out.raw: could not be created: not found" map.png no/such/dir/out.raw
expect 1 "img2raw: '': could not be created: not found" map.png ""
printf 'mine' >locked.raw && chmod 444 locked.raw
expect 1 "img2raw: locked.raw: could not be created: access denied" map.png locked.raw
[[ "$(cat locked.raw)" == mine ]] || fail "a read-only DEST changed"
[[ -e out.raw ]] && fail "a failed conversion left out.raw"
# A failure after the samples began leaves an old DEST as it was.
printf 'old' >kept.raw
/usr/bin/python3 - <<'PY'
data = bytearray(open("map.png", "rb").read())
data[-20] ^= 0xFF  # in the last IDAT's bytes or its CRC
open("late.png", "wb").write(bytes(data))
PY
run late.png kept.raw 2>err.txt
[[ $? -eq 1 && "$(cat kept.raw)" == old ]] || fail "a damaged PNG changed kept.raw ('$(cat err.txt)')"
if [[ -e /dev/full && ${#launcher[@]} -eq 0 ]]; then
  run map.png - >/dev/full 2>err.txt
  [[ $? -eq 1 && "$(cat err.txt)" == "img2raw: standard output: could not be written: disk full" ]] ||
    fail "a full standard output said '$(cat err.txt)'"
fi

# DEST that is the source under another spelling: read whole first, then
# replaced by the RAW.
cp map.pgm same.dat
spellings=("same.dat" "./same.dat" "folder/../same.dat" "$PWD/same.dat")
[[ ${#launcher[@]} -eq 0 ]] && ln -sf same.dat same-link.dat && spellings+=("same-link.dat")
for spelling in "${spellings[@]}"; do
  cp map.pgm same.dat
  run same.dat "$spelling" 2>err.txt && cmp -s same.dat map.r16 || fail "DEST $spelling of same.dat: '$(cat err.txt)'"
done
if [[ ${#launcher[@]} -eq 0 ]]; then
  cp map.pgm same.dat && ln -f same.dat hard.dat
  run same.dat hard.dat 2>err.txt && cmp -s hard.dat map.r16 && cmp -s same.dat map.pgm ||
    fail "DEST a hard link of same.dat: '$(cat err.txt)'"
fi

# Pixels that are not opaque: converted, with a line.
/usr/bin/python3 - <<'PY'
from PIL import Image
image = Image.new("LA", (3, 2), (100, 255))
image.putpixel((2, 1), (50, 0))
image.save("alpha.png")
PY
expect 0 "img2raw: alpha.png: has pixels that are not opaque (the first at 2,1): alpha carries no height, their gray levels are kept" \
  alpha.png alpha.raw
[[ "$(od -An -tu1 alpha.raw | tr -s ' ')" == " 100 100 100 100 100 50" ]] || fail "alpha.raw holds $(od -An -tu1 alpha.raw)"

# A declared size that the file cannot hold is refused at once, in bounded
# memory (not under a launcher: the limit would bind the emulator too).
/usr/bin/python3 - <<'PY'
import struct, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
open("huge.png", "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 2**31 - 1, 1, 16, 0, 0, 0, 1))
                             + chunk(b"IDAT", zlib.compress(bytes(1000000), 9)) + chunk(b"IEND", b""))
PY
if [[ ${#launcher[@]} -eq 0 ]] && (ulimit -v 400000 && "$IMG2RAW" >/dev/null; [[ $? -eq 2 ]]) 2>/dev/null; then
  (
    ulimit -v 400000
    err=$(timeout 20 "$IMG2RAW" huge.png huge.raw 2>&1)
    [[ $? -eq 1 && "$err" == "img2raw: huge.png: is a truncated or damaged PNG:"* ]] || {
      echo "FAIL: a huge declared PNG: '$err'" >&2
      exit 1
    }
  ) || failures=$((failures + 1))
fi

# Wrong use: one line naming what is wrong, then the hint; exit 2.
for args in "--depth 12 map.png x.raw|img2raw: --depth takes 8 or 16, not '12'" \
  "--byte-order middle map.png x.raw|img2raw: --byte-order takes little or big, not 'middle'" \
  "--header -1 map.png x.raw|img2raw: --header takes a whole number of bytes from 0 to 4294967295, not '-1'" \
  "--header 4294967296 map.png x.raw|img2raw: --header takes a whole number of bytes from 0 to 4294967295, not '4294967296'" \
  "--force=yes map.png x.raw|img2raw: --force takes no value" \
  "--fast map.png x.raw|img2raw: unknown option '--fast'" \
  "--depth|img2raw: --depth needs a value" \
  "map.png|Usage: img2raw [OPTION]... SOURCE DEST" \
  "map.png x.raw extra|Usage: img2raw [OPTION]... SOURCE DEST" \
  "map.r16 map.png|img2raw: map.png: DEST receives RAW samples, not an image: give it another name, such as map.raw"; do
  IFS='|' read -r arguments message <<<"$args"
  expect 2 "$message|$try" $arguments
done
expect 2 "Usage: img2raw [OPTION]... SOURCE DEST|$try"
[[ -e x.raw ]] && fail "wrong use wrote a file"

# An image is not written to a terminal unless forced (a pseudo-terminal
# stands for one).
if [[ ${#launcher[@]} -eq 0 ]]; then
  on_terminal() {
    /usr/bin/python3 - "$IMG2RAW" "$@" <<'PY'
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
  on_terminal map.png -
  [[ $? -eq 1 && "$(cat err.txt)" == "img2raw: standard output is a terminal: no RAW is written there (--force writes it)" && ! -s tty.out ]] ||
    fail "a RAW to a terminal: '$(cat err.txt)'"
  on_terminal --force --depth 8 map.png -
  [[ $? -eq 0 && -s tty.out ]] || fail "--force did not write the RAW to the terminal"
fi

# --help and --version.
run --help >help.txt 2>err.txt
[[ $? -eq 0 && ! -s err.txt ]] || fail "--help: not exit 0 with a silent standard error"
grep -q -- "--byte-order little|big" help.txt || fail "--help does not list the options"
: "${IMG2RAW_VERSION:?set IMG2RAW_VERSION to the version of the build}"
run --version >out.txt 2>err.txt
[[ $? -eq 0 && "$(tr -d '\r' <out.txt)" == "img2raw $IMG2RAW_VERSION"$'\n'"Copyright (C) 2026 the Level tools developers."$'\n'"All rights reserved." && ! -s err.txt ]] ||
  fail "img2raw --version printed '$(cat out.txt)'"
expect 2 "Usage: img2raw [OPTION]... SOURCE DEST|$try" --version map.png

# A batch loop, as the manual page shows it: every PNG of a folder back to RAW.
mkdir -p batch && cp map.png batch/a.png && cp map.png batch/b.png
for image in batch/*.png; do run "$image" "${image%.png}.r16" || fail "the batch loop failed on $image"; done
cmp -s batch/a.r16 map.r16 && cmp -s batch/b.r16 map.r16 || fail "the batch loop gave other RAWs"

if [[ $failures -gt 0 ]]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "img2raw end to end: all passed"
