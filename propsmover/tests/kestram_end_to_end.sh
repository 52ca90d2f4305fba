#!/usr/bin/env bash
# Runs the built kestram on fixture files in a fresh directory and checks its
# messages, exit status and files byte for byte.
#   KESTRAM          the program to run
#   KESTRAM_LAUNCHER optional command to run it with (an emulator, say)
set -uo pipefail
: "${KESTRAM:?set KESTRAM to the program under test}"
[[ "$KESTRAM" == */* && -e "$KESTRAM" ]] && KESTRAM="$(cd "$(dirname "$KESTRAM")" && pwd)/$(basename "$KESTRAM")"
launcher=(${KESTRAM_LAUNCHER:-})
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
cd "$work" || exit 1

failures=0
check() {  # name, expected, actual
  if [[ "$2" == "$3" ]]; then
    echo "ok   $1"
  else
    echo "FAIL $1"
    echo "     expected: $(printf '%q' "$2")"
    echo "     actual:   $(printf '%q' "$3")"
    failures=$((failures + 1))
  fi
}
run() {  # runs kestram with the arguments; sets out and status
  out=$("${launcher[@]}" "$KESTRAM" "$@" | tr -d '\r'; exit "${PIPESTATUS[0]}")
  status=$?
}
bytes() { od -An -c "$1" | tr -s ' \n' ' '; }
crlf() { printf '%s\r\n' "$@"; }

# Wrong argument counts: usage, -1, nothing created.
for args in "" "a.prp 1" "a.prp 1 2 3"; do
  run $args
  check "usage for '$args'" "Usage: KESTRAM file.prp x z|255|absent" \
    "$out|$status|$([[ -e qel_out.prp ]] && echo present || echo absent)"
done

# A missing input leaves an existing output alone; the message has no newline.
printf 'old output' >qel_out.prp
out=$("${launcher[@]}" "$KESTRAM" missing.prp 1 2 | od -An -c | tr -s ' \n' ' ')
check "missing input message" "$(printf "Can't find 'missing.prp'" | od -An -c | tr -s ' \n' ' ')" "$out"
check "missing input keeps the old output" "old output" "$(cat qel_out.prp)"

# A typical run; the input is never changed.
crlf header $'\tPROP' 1 2 3 4 5 $'\t\t10' seven $'\t\t20' tail >level.prp
cp level.prp level.orig
run level.prp 1.5 -2
check "typical run status" "|0" "$out|$status"
check "typical run output" "$(crlf header $'\tPROP' 1 2 3 4 5 $'\t\t11.500000' seven $'\t\t18.000000' tail | od -An -c)" \
  "$(od -An -c qel_out.prp)"
check "input unchanged" "" "$(cmp level.prp level.orig)"

# A longer old output is deleted first, so nothing of it remains.
head -c 100000 /dev/zero >qel_out.prp
run level.prp 0 0
check "old longer output replaced" "$(crlf header $'\tPROP' 1 2 3 4 5 $'\t\t10.000000' seven $'\t\t20.000000' tail | od -An -c)" \
  "$(od -An -c qel_out.prp)"

# The input restored from OLDCRAP stays in its place afterwards.
mkdir -p OLDCRAP/maps
cp level.orig OLDCRAP/maps/retired.prp
run maps/retired.prp 0 0
check "retired input restored" "|0|moved" \
  "$out|$status|$([[ -f maps/retired.prp && ! -e OLDCRAP/maps/retired.prp ]] && echo moved)"

# A retired copy that is there but cannot be moved back says so, and stays:
# here a file takes the name of the folder it would go back to.
printf 'a file' >blocked
mkdir -p OLDCRAP/blocked
cp level.orig OLDCRAP/blocked/retired.prp
run blocked/retired.prp 0 0
check "restore that cannot be done" "Can't restore 'blocked/retired.prp' from OLDCRAP|255|kept" \
  "$out|$status|$(cmp -s OLDCRAP/blocked/retired.prp level.orig && echo kept)"
rm -rf blocked OLDCRAP/blocked

# Started with standard input, output and error closed (a cron job, a
# daemon): no file takes a closed stream's place, and the run is as any other.
# (Wine itself hangs when two of the three are closed: there, standard
# output alone.)
rm -f qel_out.prp
if [[ ${#launcher[@]} -eq 0 ]]; then
  "$KESTRAM" level.prp 1.5 -2 <&- >&- 2>&-
else
  "${launcher[@]}" "$KESTRAM" level.prp 1.5 -2 >&-
fi
status=$?
check "closed standard streams" "0|$(crlf header $'\tPROP' 1 2 3 4 5 $'\t\t11.500000' seven $'\t\t18.000000' tail | od -An -c)" \
  "$status|$(od -An -c qel_out.prp)"
check "input unchanged with closed streams" "" "$(cmp level.prp level.orig)"

# Names on every platform: a backslash separates directories as a slash does,
# and names outside ASCII (CJK, umlauts) are taken and shown as typed (UTF-8).
moved=$(crlf header $'\tPROP' 1 2 3 4 5 $'\t\t11.500000' seven $'\t\t18.000000' tail | od -An -c)
mkdir -p sub 地形 Grüße OLDCRAP/地形
cp level.orig sub/level.prp
cp level.orig 地形/山.prp
cp level.orig Grüße/Straße.prp
for name in 'sub\level.prp' '地形\山.prp' '地形/山.prp' 'Grüße\Straße.prp'; do
  run "$name" 1.5 -2
  check "input named $name" "|0|$moved" "$out|$status|$(od -An -c qel_out.prp)"
done
cp level.orig OLDCRAP/地形/古.prp
run '地形\古.prp' 1.5 -2
check "retired input named with a backslash" "|0|moved" \
  "$out|$status|$([[ -f 地形/古.prp && ! -e OLDCRAP/地形/古.prp ]] && echo moved)"
out=$("${launcher[@]}" "$KESTRAM" 'Grüße\海.prp' 1 2 | od -An -c | tr -s ' \n' ' ')
check "missing input named outside ASCII" "$(printf "Can't find 'Grüße\\海.prp'" | od -An -c | tr -s ' \n' ' ')" "$out"
check "no name on disk holds a backslash" "" "$(find . -name '*\\*')"

# The input may be the output itself: it is read whole before the old file goes.
cp level.orig qel_out.prp
run qel_out.prp 1 1
check "input as output" "$(crlf header $'\tPROP' 1 2 3 4 5 $'\t\t11.000000' seven $'\t\t21.000000' tail | od -An -c)" \
  "$(od -An -c qel_out.prp)"

# Outputs that cannot be created: read-only, a directory, held by another opener.
rm -f qel_out.prp
printf 'read only' >qel_out.prp
chmod 444 qel_out.prp
run level.prp 1 1
check "read-only output" "Unable to create output file.|255|read only" "$out|$status|$(cat qel_out.prp)"
chmod 644 qel_out.prp && rm -f qel_out.prp
mkdir qel_out.prp
run level.prp 1 1
check "directory as output" "Unable to create output file.|255" "$out|$status"
rmdir qel_out.prp
if [[ -z "${KESTRAM_LAUNCHER:-}" ]] && command -v flock >/dev/null; then
  printf 'held' >qel_out.prp
  out=$(flock -x qel_out.prp "$KESTRAM" level.prp 1 1)
  status=$?
  check "output held exclusively" "Unable to create output file.|255|held" "$out|$status|$(cat qel_out.prp)"
  rm -f qel_out.prp
fi

# Line splitting: LF-only files, long lines, a line of 255 and of 254 characters.
printf '\tPROP\n1\n2\n' >lf.prp
run lf.prp 1 1
check "LF-only lines stay whole" "$(printf '\tPROP\n1\n2\n\r\n' | od -An -c)" "$(od -An -c qel_out.prp)"
l300=$(printf 'y%.0s' {1..300})
printf '%s\r\n' "$l300" >long.prp
run long.prp 0 0
check "long line in pieces" "$(printf '%s\r\n%s\r\n' "${l300:0:255}" "${l300:255}" | od -An -c)" "$(od -An -c qel_out.prp)"
printf '%s\r\nz' "${l300:0:255}" >l255.prp
run l255.prp 0 0
check "255 characters then an empty line" "$(printf '%s\r\n\r\nz\r\n' "${l300:0:255}" | od -An -c)" "$(od -An -c qel_out.prp)"
printf '%s\r\nz' "${l300:0:254}" >l254.prp
run l254.prp 0 0
check "254 characters keep their CR" "$(printf '%s\r\r\n\nz\r\n' "${l300:0:254}" | od -An -c)" "$(od -An -c qel_out.prp)"
: >empty.prp
run empty.prp 1 1
check "empty input gives an empty output" "|0|0" "$out|$status|$(wc -c <qel_out.prp | tr -d ' ')"

# An input of 4 GiB or more is not taken for its low 32 bits; sparse, so it
# costs no disk space where sparse files exist.
rm -f qel_out.prp
if truncate -s $(((1 << 32) + 46)) huge.prp 2>/dev/null; then
  run huge.prp 1 1
  check "4 GiB + 46 bytes are refused" "Can't find 'huge.prp'|255|absent" \
    "$out|$status|$([[ -e qel_out.prp ]] && echo present || echo absent)"
  rm -f huge.prp
fi

# A name that climbs out of the working directory restores nothing from
# OLDCRAP: OLDCRAP/../level.prp is the working directory's own file.
mkdir -p climb/OLDCRAP
printf 'not retired' >climb/kept.prp
(cd climb && run ../kept.prp 0 0 && echo "$out|$status" >../climb.out)
check "parent name is not restored" "Can't find '../kept.prp'|255" "$(cat climb.out)"
check "parent name leaves the file in place" "not retired|absent" \
  "$(cat climb/kept.prp)|$([[ -e kept.prp ]] && echo present || echo absent)"

# OLDCRAP on another file system (a tmpfs from the mount table): the restore
# copies the retired file across, as a move between volumes does on Windows.
here_dev=$(stat -c %d .)
other_fs=""
while read -r _ point type _; do
  [[ "$type" == tmpfs && -w "$point" && "$(stat -c %d "$point")" != "$here_dev" ]] || continue
  other_fs=$(mktemp -d "$point/leveltools-oldcrap-XXXXXX") && break
done </proc/self/mounts
if [[ -n "$other_fs" ]]; then
  mkdir across && ln -s "$other_fs" across/OLDCRAP
  crlf $'\tPROP' 1 2 3 4 5 $'\t\t10' 7 $'\t\t20' >"$other_fs/level.prp"
  (cd across && run level.prp 1 2 && echo "$out|$status" >../across.out)
  check "restore across file systems" "|0" "$(cat across.out)"
  check "restored file is back and the retired copy gone" "present|absent" \
    "$([[ -e across/level.prp ]] && echo present || echo absent)|$([[ -e "$other_fs/level.prp" ]] && echo present || echo absent)"
  check "restored across file systems and moved" "$(crlf $'\tPROP' 1 2 3 4 5 $'\t\t11.000000' 7 $'\t\t22.000000' | od -An -c)" \
    "$(od -An -c across/qel_out.prp)"
  rm -rf "$other_fs"
fi

# The output is a new file, as KESTRAM deletes and creates it: the umask's
# mode, the runner's owner; another hard link of the old one keeps the old.
expected_moved=$(crlf header $'\tPROP' 1 2 3 4 5 $'\t\t11.000000' seven $'\t\t21.000000' tail | od -An -c)
printf 'old output' >qel_out.prp && chmod 600 qel_out.prp && ln qel_out.prp old-link.prp
: >fresh && fresh_mode=$(stat -c %a fresh) && rm -f fresh
run level.prp 1 1
check "output made anew" "|0|$fresh_mode|old output" \
  "$out|$status|$(stat -c %a qel_out.prp)|$(cat old-link.prp)"
rm -f qel_out.prp old-link.prp

# A umask that clears the owner's write bit: the run's own file is its to
# write, and a run that fails removes it.
for mask in 0222 0277; do
  rm -f qel_out.prp
  (umask $mask; run level.prp 1 1; echo "$out|$status" >umask.out)
  check "umask $mask: output written" "|0|$expected_moved" "$(cat umask.out)|$(od -An -c qel_out.prp)"
  if [[ -z "${KESTRAM_LAUNCHER:-}" ]]; then
    check "umask $mask: mode" "$(printf '%o' $((0666 & ~mask)))" "$(stat -c %a qel_out.prp)"
    chmod u+w qel_out.prp && rm -f qel_out.prp
    head -c 300000 /dev/zero | tr '\0' 'x' >big.prp
    (umask $mask; ulimit -f 64; run big.prp 1 1; echo "$out|$status" >umask.out)
    check "umask $mask: a failed run leaves no output" "Unable to write output file.|255|absent" \
      "$(cat umask.out)|$([[ -e qel_out.prp ]] && echo present || echo absent)"
    rm -f big.prp
  fi
  chmod u+w qel_out.prp 2>/dev/null; rm -f qel_out.prp umask.out
done

# Where the directory takes no new name in the output's place (append-only
# or immutable), a writable qel_out.prp is written in place as KESTRAM's
# DF_WRITE open writes it, and nothing is left beside it. Windows has no
# append-only folders (Wine on one makes a file it then cannot remove); an
# immutable one refuses a new file as a folder without the right to add one.
flags="a i"
[[ -n "${KESTRAM_LAUNCHER:-}" ]] && flags="i"
for flag in $flags; do
  mkdir -p "flag$flag" && cp level.orig "flag$flag/level.prp"
  printf 'old output, longer than the new one by far: %0200d' 0 >"flag$flag/qel_out.prp"
  inode=$(stat -c %i "flag$flag/qel_out.prp")
  if chattr +$flag "flag$flag" 2>/dev/null; then
    (cd "flag$flag" && run level.prp 1 1 && echo "$out|$status" >../flag.out)
    check "chattr +$flag: written in place" "|0|$inode|$expected_moved|level.prp qel_out.prp" \
      "$(cat flag.out)|$(stat -c %i "flag$flag/qel_out.prp")|$(od -An -c "flag$flag/qel_out.prp")|$(ls -A "flag$flag" | tr '\n' ' ' | sed 's/ $//')"
    chattr -$flag "flag$flag"
  fi
  rm -rf "flag$flag" flag.out
done

# A directory the runner may not write (root's, run as nobody): a writable
# old output is written in place; a missing one is refused at once.
if [[ -z "${KESTRAM_LAUNCHER:-}" && $(id -u) -eq 0 ]] && id nobody >/dev/null 2>&1 &&
  command -v setpriv >/dev/null; then
  chmod 755 . && mkdir -p locked && cp level.orig locked/level.prp && chmod 644 locked/level.prp
  printf 'old output' >locked/qel_out.prp && chown nobody locked/qel_out.prp
  inode=$(stat -c %i locked/qel_out.prp)
  out=$(cd locked && setpriv --reuid=nobody --regid=nogroup --clear-groups "$KESTRAM" level.prp 1 1 | tr -d '\r'; exit "${PIPESTATUS[0]}")
  status=$?
  check "locked directory: written in place" "|0|$inode|nobody|$expected_moved" \
    "$out|$status|$(stat -c %i locked/qel_out.prp)|$(stat -c %U locked/qel_out.prp)|$(od -An -c locked/qel_out.prp)"
  rm -f locked/qel_out.prp
  out=$(cd locked && setpriv --reuid=nobody --regid=nogroup --clear-groups "$KESTRAM" level.prp 1 1 | tr -d '\r'; exit "${PIPESTATUS[0]}")
  status=$?
  check "locked directory: no new output" "Unable to create output file.|255|level.prp" "$out|$status|$(ls -A locked)"
  rm -rf locked
fi

if [[ $failures -gt 0 ]]; then
  echo "$failures end-to-end check(s) failed"
  exit 1
fi
echo "all end-to-end checks passed"
