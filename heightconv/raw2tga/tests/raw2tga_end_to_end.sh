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

# Started with standard input, output and error closed (a cron job, a
# daemon): no file takes a closed stream's place, and the run is as any other;
# a standard stream it is told to use fails as a closed one does. (Wine
# itself hangs when two of the three are closed: there, standard output
# alone.)
if [[ ${#launcher[@]} -eq 0 ]]; then
  "$RAW2TGA" in.raw closed.tga 2 3 <&- >&- 2>&-
else
  "${launcher[@]}" "$RAW2TGA" in.raw closed.tga 2 3 >&-
fi
got=$?
[[ $got -eq 0 ]] || fail "raw2tga with closed standard streams: exit $got"
cmp -s closed.tga expected.tga || fail "raw2tga with closed standard streams wrote a wrong TGA"
"${launcher[@]}" "$RAW2TGA" - closed.tga 2 3 <&- 2>/dev/null
got=$?
[[ $got -eq 1 ]] || fail "raw2tga from a closed standard input: exit $got"
cmp -s closed.tga expected.tga || fail "raw2tga from a closed standard input changed its DEST"
rm -f closed.tga

# Names outside ASCII, in folders and files, on every platform.
mkdir -p 地形 Grüße
cp in.raw 地形/山.raw
expect 0 "$(skipped 地形/山.raw)" 地形/山.raw Grüße/Höhe.tga 2 3
cmp -s Grüße/Höhe.tga expected.tga || fail "a CJK source or an umlaut destination went wrong"
# Files of the user's named like any temporary, the input among them, stay
# as they are: nothing is removed by its name.
for name in Höhe.tga.~4242-0 Höhe.tga.~0 .~lt0123456789ab; do printf 'mine' >"Grüße/$name"; done
cp in.raw Grüße/Höhe.tga.~1
expect 0 "$(skipped Grüße/Höhe.tga.~1)" Grüße/Höhe.tga.~1 Grüße/Höhe.tga 2 3
cmp -s Grüße/Höhe.tga expected.tga || fail "replacing an umlaut destination went wrong"
for name in Höhe.tga.~4242-0 Höhe.tga.~0 .~lt0123456789ab; do
  [[ "$(cat "Grüße/$name")" == mine ]] || fail "the user's Grüße/$name changed or went"
done
cmp -s Grüße/Höhe.tga.~1 in.raw || fail "the input named like a temporary changed"
[[ "$(ls -A Grüße | wc -l)" -eq 5 ]] || fail "a run left a file in Grüße: $(ls -A Grüße)"

# Every name a folder can hold works, the longest too: the temporary's name
# does not grow with the destination's.
for length in 200 247 251 255; do
  long=$(printf '%*s' $((length - 4)) '' | tr ' ' L).tga
  expect 0 "$(skipped in.raw)" in.raw "$long" 2 3
  cmp -s "$long" expected.tga || fail "a destination name of $length characters went wrong"
  rm -f "$long"
done
expect 1 "Error! Could not open source file" 地形/海.raw Grüße/Höhe.tga 1 1

# Conversion failures: the routine's text, exit 1.
expect 1 "Error! Could not open source file" missing.raw out.tga 1 1
expect 1 "Error! Illegal destination size. Size cannot be larger than the original." in.raw out.tga 5 1
expect 1 "Error! Illegal destination size. Size cannot be larger than the original." in.raw out.tga -3 1
expect 1 "Error! Illegal destination size. Size cannot be larger than the original." in.raw out.tga +0 1
expect 1 "Error! Could not create output file" in.raw no/such/dir/out.tga 1 1
# A folder is no destination, whatever it holds, and the size is judged first.
mkdir -p folder.tga
expect 1 "Error! Illegal destination size. Size cannot be larger than the original." in.raw folder.tga 5 1
expect 1 "Error! Could not create output file" in.raw folder.tga 1 1
expect 1 "Error! Could not open source file" folder.tga out.tga 1 1
[[ -z "$(ls -A folder.tga)" ]] || fail "a run wrote into the folder named as destination"
# Devices are written as they are, as cp and dd write them (writes that fail
# on a file are run on a full file system in raw2tga_disk_full.sh).
if [[ -e /dev/full && ${#launcher[@]} -eq 0 ]]; then
  expect 1 "Error! Could not write output file" in.raw /dev/full 4 4
  expect 0 "$(skipped in.raw)" in.raw /dev/null 4 4
  [[ -c /dev/null ]] || fail "/dev/null is no longer a device"
  got=$("$RAW2TGA" in.raw /dev/stdout 2 3 2>/dev/null | od -An -tx1 | tr -d ' \n')
  want=$(od -An -tx1 expected.tga | tr -d ' \n')
  [[ "$got" == "$want" ]] || fail "raw2tga in.raw /dev/stdout into a pipe wrote '$got'"
  "$RAW2TGA" in.raw /dev/stdout 2 3 >stdout.tga 2>/dev/null || fail "/dev/stdout into a file failed"
  cmp -s stdout.tga expected.tga || fail "/dev/stdout into a file wrote something else"
fi

# Windows' null device takes the image as /dev/null does, and stays a device.
if [[ ${#launcher[@]} -gt 0 ]]; then
  expect 0 "$(skipped in.raw)" in.raw NUL 2 3
  [[ -e NUL ]] && fail "raw2tga in.raw NUL made a file named NUL"
fi

# A symbolic link is written through, as an open for writing writes: the
# file it leads to gets the TGA (created when missing), and the link stays.
if [[ ${#launcher[@]} -eq 0 ]]; then
  mkdir -p linked && printf 'old' >linked/target.tga
  ln -sfn linked/target.tga link.tga
  ln -sfn linked/missing.tga dangling.tga
  expect 0 "$(skipped in.raw)" in.raw link.tga 2 3
  expect 0 "$(skipped in.raw)" in.raw dangling.tga 2 3
  [[ -L link.tga && -L dangling.tga ]] || fail "a link given as destination was replaced"
  cmp -s linked/target.tga expected.tga || fail "the file a link leads to did not get the TGA"
  cmp -s linked/missing.tga expected.tga || fail "a dangling link's file was not created"

  # The replaced file stays the user's: mode, extended attributes, and the
  # old content under its other hard links.
  printf 'old' >kept.tga && chmod 640 kept.tga && ln kept.tga kept-link.tga
  python3 -c 'import os; os.setxattr("kept.tga", "user.note", b"mine")' 2>/dev/null && xattr=1 || xattr=0
  # An access control list giving user 65534 read access (user, group, mask, other: r).
  acl='import os, struct, sys
blob = struct.pack("<I", 2) + b"".join(struct.pack("<HHI", *entry) for entry in
    [(1, 6, 2**32 - 1), (2, 4, 65534), (4, 4, 2**32 - 1), (0x10, 4, 2**32 - 1), (0x20, 0, 2**32 - 1)])
if sys.argv[1] == "set": os.setxattr("kept.tga", "system.posix_acl_access", blob)
else: sys.exit(os.getxattr("kept.tga", "system.posix_acl_access") != blob)'
  python3 -c "$acl" set 2>/dev/null && has_acl=1 || has_acl=0
  expect 0 "$(skipped in.raw)" in.raw kept.tga 2 3
  [[ "$(stat -c %a kept.tga)" == 640 ]] || fail "the mode changed to $(stat -c %a kept.tga)"
  [[ "$(cat kept-link.tga)" == old ]] || fail "another hard link lost the old content"
  if [[ $xattr -eq 1 ]]; then
    [[ "$(python3 -c 'import os; print(os.getxattr("kept.tga", "user.note").decode())')" == mine ]] ||
      fail "an extended attribute was lost"
  fi
  if [[ $has_acl -eq 1 ]]; then
    python3 -c "$acl" check || fail "the access control list was lost"
    chmod 640 kept.tga  # the ACL's mask set the group bits; the cases below start plain
  fi
  if [[ $(id -u) -eq 0 ]] && id nobody >/dev/null 2>&1; then
    # Run as root on another user's file: it stays theirs, set-id bits and all.
    chown nobody:nogroup kept.tga && chmod 6755 kept.tga
    expect 0 "$(skipped in.raw)" in.raw kept.tga 2 3
    [[ "$(stat -c %U:%G:%a kept.tga)" == nobody:nogroup:6755 ]] ||
      fail "root's run made it $(stat -c %U:%G:%a kept.tga)"
    # Run by a user who may not give the file to its owner: set-id bits are
    # not handed to the new owner.
    if command -v setpriv >/dev/null; then
      chmod 755 . && mkdir -p open && chmod 777 open && cp in.raw open/in.raw && chmod 644 open/in.raw
      printf 'old' >open/theirs.tga && chmod 6777 open/theirs.tga
      setpriv --reuid=nobody --regid=nogroup --clear-groups "$RAW2TGA" open/in.raw open/theirs.tga 2 3 ||
        fail "a run as nobody on a writable file of root's failed"
      [[ "$(stat -c %U:%a open/theirs.tga)" == nobody:777 ]] ||
        fail "a run as nobody made it $(stat -c %U:%a open/theirs.tga)"
    fi
  fi

  # Past the file size limit (ulimit -f), a message and no new file.
  head -c $((300 * 300)) /dev/zero >big.raw
  err=$( (ulimit -f 16; "$RAW2TGA" big.raw limited.tga 300 300) 2>&1)
  got=$?
  [[ "$got|$err" == "1|Error! Could not write output file" ]] || fail "ulimit -f: exit $got, '$err'"
  [[ -e limited.tga ]] && fail "a run past the file size limit left limited.tga"
fi

# A umask that clears the owner's write bit: the new DEST is written all the
# same, with the mode the umask gives it.
for mask in 0222 0277; do
  rm -f masked.tga
  (umask $mask; expect 0 "$(skipped in.raw)" in.raw masked.tga 2 3; exit $((failures > 0))) ||
    failures=$((failures + 1))
  cmp -s masked.tga expected.tga || fail "umask $mask: masked.tga is not the TGA"
  if [[ ${#launcher[@]} -eq 0 ]]; then
    [[ "$(stat -c %a masked.tga)" == "$(printf '%o' $((0666 & ~mask)))" ]] ||
      fail "umask $mask: masked.tga has mode $(stat -c %a masked.tga)"
  fi
  chmod u+w masked.tga 2>/dev/null; rm -f masked.tga
done

# Where the folder takes no new name in DEST's place (append-only or
# immutable), a writable DEST is written in place as a truncating
# open writes it, and nothing is left beside it; in an append-only folder a
# missing DEST is made, complete. Windows has no append-only folders (Wine
# on one makes a file it then cannot remove); an immutable one refuses a new
# file as a folder without the right to add one.
flags="a i"
[[ ${#launcher[@]} -gt 0 ]] && flags="i"
for flag in $flags; do
  mkdir -p "flag$flag"
  printf 'old image, longer than the new one by far: %0200d' 0 >"flag$flag/out.tga"
  inode=$(stat -c %i "flag$flag/out.tga")
  if chattr +$flag "flag$flag" 2>/dev/null; then
    expect 0 "$(skipped in.raw)" in.raw "flag$flag/out.tga" 2 3
    cmp -s "flag$flag/out.tga" expected.tga || fail "chattr +$flag: out.tga is not the TGA"
    [[ "$(stat -c %i "flag$flag/out.tga")" == "$inode" ]] || fail "chattr +$flag: out.tga not written in place"
    if [[ $flag == a ]]; then
      expect 0 "$(skipped in.raw)" in.raw "flag$flag/new.tga" 2 3
      cmp -s "flag$flag/new.tga" expected.tga || fail "chattr +a: new.tga is not the TGA"
    else
      expect 1 "Error! Could not create output file" in.raw "flag$flag/new.tga" 2 3
    fi
    left=$(ls -A "flag$flag" | grep -v '^\(out\|new\)\.tga$')
    [[ -z "$left" ]] || fail "chattr +$flag: a run left $left"
    chattr -$flag "flag$flag"
  fi
  rm -rf "flag$flag"
done

if [[ ${#launcher[@]} -eq 0 && $(id -u) -eq 0 ]] && id nobody >/dev/null 2>&1 &&
  command -v setpriv >/dev/null; then
  chmod 755 . && chmod 644 in.raw
  as() { setpriv --reuid="$1" --regid="$2" --clear-groups "$RAW2TGA" "${@:3}"; }
  # A folder the runner may not write (root's, run as nobody): a writable
  # DEST of the runner's is written in place; a missing one is refused at once.
  mkdir -p locked && printf 'old image' >locked/out.tga && chown nobody locked/out.tga
  inode=$(stat -c %i locked/out.tga)
  as nobody nogroup in.raw locked/out.tga 2 3 2>/dev/null || fail "a locked folder's writable DEST failed"
  cmp -s locked/out.tga expected.tga || fail "a locked folder's DEST is not the TGA"
  [[ "$(stat -c %i locked/out.tga):$(stat -c %U locked/out.tga)" == "$inode:nobody" ]] ||
    fail "a locked folder's DEST was not written in place"
  err=$(as nobody nogroup in.raw locked/new.tga 2 3 2>&1)
  got=$?
  err=${err##*$'\n'}  # the line after the one about the bytes skipped
  [[ "$got|$err|$(ls -A locked)" == "1|Error! Could not create output file|out.tga" ]] ||
    fail "a missing DEST in a locked folder: '$err', left $(ls -A locked)"
  # Another user's writable DEST in a shared sticky folder, as /tmp is.
  mkdir -p shared && chmod 1777 shared && printf 'old image' >shared/theirs.tga
  chown nobody shared/theirs.tga && chmod 666 shared/theirs.tga
  inode=$(stat -c %i shared/theirs.tga)
  as 4323 4323 in.raw shared/theirs.tga 2 3 2>/dev/null || fail "another user's DEST in a sticky folder failed"
  cmp -s shared/theirs.tga expected.tga || fail "the sticky folder's DEST is not the TGA"
  [[ "$(stat -c %i shared/theirs.tga):$(stat -c %U shared/theirs.tga)" == "$inode:nobody" ]] ||
    fail "the sticky folder's DEST was not written in place"
  [[ "$(ls -A shared)" == theirs.tga ]] || fail "a run left $(ls -A shared) in the sticky folder"
  rm -rf locked shared

  # File capabilities never travel to the new content (the kernel drops them
  # on any write); the other attributes do, as Debian's xattr.conf says.
  printf 'old' >capable.tga
  if python3 -c 'import os; os.setxattr("capable.tga", "security.capability", bytes([1, 0, 0, 2, 0, 4]) + bytes(14)); os.setxattr("capable.tga", "user.note", b"mine")' 2>/dev/null; then
    expect 0 "$(skipped in.raw)" in.raw capable.tga 2 3
    got=$(python3 -c 'import os; print(sorted(os.listxattr("capable.tga")))')
    [[ "$got" == "['user.note']" ]] || fail "the replaced file has the attributes $got"
  fi
  rm -f capable.tga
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
    expect 1 "Error! Not enough memory to read the source file" sparse.raw out.tga 1 1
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
for bad in "" " 2" "2 " "2x" "0x2" "2.0" "1e1" "+" "-" "+-2" "-2x" "2147483648" "-2147483649"; do
  expect 2 "raw2tga: WIDTH must be a whole decimal number in the 32-bit range, not '$bad'" \
    in.raw out.tga "$bad" 1
  expect 2 "raw2tga: HEIGHT must be a whole decimal number in the 32-bit range, not '$bad'" \
    in.raw out.tga 1 "$bad"
done
# Two dashes start an option, even before a digit.
expect 2 "raw2tga: unknown option '--2'" in.raw out.tga --2 1
cmp -s out.tga expected.tga || fail "a failed run changed out.tga"

# --version alone prints the name and the project's version, then the
# copyright and the licence; with other arguments it is no option.
: "${RAW2TGA_VERSION:?set RAW2TGA_VERSION to the version of the build}"
"${launcher[@]}" "$RAW2TGA" --version >out.txt 2>err.txt
got=$?
[[ $got -eq 0 ]] || fail "raw2tga --version: exit $got"
[[ "$(tr -d '\r' <out.txt)" == "raw2tga $RAW2TGA_VERSION"$'\n'"Copyright (C) 2026 the Level tools developers."$'\n'"All rights reserved." ]] ||
  fail "raw2tga --version printed '$(cat out.txt)'"
[[ -s err.txt ]] && fail "raw2tga --version wrote to standard error: $(cat err.txt)"
expect 2 "$usage" --version in.raw

# A FIFO as SOURCE is no heightmap, and one as DEST that nobody reads is
# refused at once; neither blocks (the timeout only catches a regression),
# and a FIFO that is read gets the TGA. Windows knows no such files.
if [[ ${#launcher[@]} -eq 0 ]] && mkfifo pipe.raw; then
  head -c 16 /dev/zero >sixteen.raw
  for args in "pipe.raw out.tga" "sixteen.raw pipe.raw"; do
    set -- $args
    err=$(timeout 20 "$RAW2TGA" "$1" "$2" 1 1 2>&1 >/dev/null)
    got=$?
    want="Error! Could not open source file"
    [[ "$1" == sixteen.raw ]] && want="Error! Could not create output file"
    [[ "$got|$err" == "1|$want" ]] || fail "raw2tga $args 1 1: exit $got, '$err'"
  done
  [[ -p pipe.raw ]] || fail "the FIFO was replaced by a file"
  timeout 20 cat pipe.raw >from-pipe.tga &
  reader=$!
  sleep 0.2
  expect 0 "$(skipped in.raw)" in.raw pipe.raw 2 3
  wait $reader
  cmp -s from-pipe.tga expected.tga || fail "the FIFO's reader did not get the TGA"
  rm -f pipe.raw sixteen.raw from-pipe.tga
fi

# Two runs on one destination at once: each completes, or fails with a
# message; the destination ends as one whole TGA.
if [[ ${#launcher[@]} -eq 0 ]]; then
  head -c $((2000 * 2000)) /dev/urandom >shared.raw
  "$RAW2TGA" shared.raw shared-clean.tga 2000 2000
  for round in 1 2 3 4 5; do
    "$RAW2TGA" shared.raw shared.tga 2000 2000 2>err1.txt & first=$!
    "$RAW2TGA" shared.raw shared.tga 2000 2000 2>err2.txt & second=$!
    wait $first; s1=$?
    wait $second; s2=$?
    for pair in "$s1 err1.txt" "$s2 err2.txt"; do
      set -- $pair
      if [[ $1 -ne 0 ]] && ! grep -qx 'Error! Could not \(create\|write\) output file' "$2"; then
        fail "concurrent run $round: exit $1, '$(cat "$2")'"
      fi
    done
    cmp -s shared.tga shared-clean.tga || fail "concurrent round $round left a wrong shared.tga"
  done
  leftovers=$(ls -A | grep -c '^\.~lt')
  [[ $leftovers -eq 0 ]] || fail "concurrent runs left $leftovers temporaries"
  rm -f shared.raw shared.tga shared-clean.tga err1.txt err2.txt
fi

# SIGINT, SIGTERM and SIGHUP at some moment of a run: it completes, or ends
# by the signal (128 + signal) leaving no file of its own but a complete TGA.
if [[ ${#launcher[@]} -eq 0 ]]; then
  truncate -s 100000000 flat.raw
  interrupted=0
  for signal in INT TERM HUP; do
    for delay in 0.01 0.03 0.08; do
      rm -f signalled.tga
      "$RAW2TGA" flat.raw signalled.tga 10000 10000 2>/dev/null &
      run=$!
      sleep $delay
      kill -s $signal $run 2>/dev/null
      wait $run 2>/dev/null
      got=$?
      number=$(kill -l $signal)
      if [[ $got -eq $((128 + number)) ]]; then
        interrupted=$((interrupted + 1))
        # Ended after the TGA was in place, it leaves it complete.
        if [[ -e signalled.tga && $(stat -c %s signalled.tga) -ne $((18 + 10000 * 10000)) ]]; then
          fail "SIG$signal after ${delay}s left a part of signalled.tga"
        fi
      elif [[ $got -eq 0 ]]; then
        [[ $(stat -c %s signalled.tga) -eq $((18 + 10000 * 10000)) ]] || fail "SIG$signal: a short TGA"
      else
        fail "SIG$signal after ${delay}s: exit $got"
      fi
      leftovers=$(ls -A | grep -c '^\.~lt')
      [[ $leftovers -eq 0 ]] || fail "SIG$signal after ${delay}s left a temporary"
    done
  done
  rm -f flat.raw signalled.tga
  echo "signals: $interrupted of 9 runs interrupted, the others complete"
fi

# Under Wine, a SIGINT sent to wine's own process (the launcher's script is
# not it) is the program's Ctrl+C. Sent while the run writes its temporary,
# it ends the run with STATUS_CONTROL_C_EXIT (its low byte, 58, to a POSIX
# parent), never 0, leaving no file of its own but a complete TGA; or the run
# completes.
if [[ ${#launcher[@]} -gt 0 && "${launcher[-1]}" == *wine-run.sh ]]; then
  : "${WINEPREFIX:=$(dirname "${launcher[-1]}")/../build-win32/wineprefix}"
  export WINEPREFIX WINEDEBUG="${WINEDEBUG:--all}"
  export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
  "${launcher[@]}" --start || fail "no Wine server for the Ctrl+C runs"
  truncate -s 100000000 flat.raw
  interrupted=0
  for delay in 0 0.02 0.1 0.3; do
    rm -f signalled.tga
    wine "$RAW2TGA" flat.raw signalled.tga 10000 10000 2>/dev/null &
    run=$!
    for _ in $(seq 3000); do
      compgen -G '.~lt*' >/dev/null && break
      kill -0 $run 2>/dev/null || break
      sleep 0.01
    done
    sleep $delay
    kill -s INT $run 2>/dev/null
    wait $run
    got=$?
    if [[ $got -eq 58 ]]; then
      interrupted=$((interrupted + 1))
      if [[ -e signalled.tga && $(stat -c %s signalled.tga) -ne $((18 + 10000 * 10000)) ]]; then
        fail "Ctrl+C after ${delay}s left a part of signalled.tga"
      fi
    elif [[ $got -eq 0 ]]; then
      [[ $(stat -c %s signalled.tga 2>/dev/null) -eq $((18 + 10000 * 10000)) ]] ||
        fail "Ctrl+C after ${delay}s: exit 0 without the whole TGA"
    else
      fail "Ctrl+C after ${delay}s: exit $got"
    fi
    leftovers=$(ls -A | grep -c '^\.~lt')
    [[ $leftovers -eq 0 ]] || fail "Ctrl+C after ${delay}s left a temporary"
  done
  rm -f flat.raw signalled.tga
  # The PE header's machine field: 64-bit Wine has not been seen to pass a
  # SIGINT to wine's process on as a Ctrl+C in time, so there none landing
  # is noted; the 32-bit build, the programs' target, must be interrupted.
  pe=$(od -An -tu4 -j60 -N4 "$RAW2TGA" | tr -d ' ')
  machine=$(od -An -tx2 -j$((pe + 4)) -N2 "$RAW2TGA" | tr -d ' ')
  if [[ $interrupted -eq 0 && $machine == 8664 ]]; then
    echo "Ctrl+C: no run of the 64-bit build was interrupted, all 4 complete"
  else
    [[ $interrupted -gt 0 ]] || fail "no Ctrl+C landed while raw2tga wrote"
    echo "Ctrl+C: $interrupted of 4 runs interrupted, the others complete"
  fi
fi

if [[ $failures -gt 0 ]]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "raw2tga end to end: all passed"
