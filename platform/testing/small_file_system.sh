# Sourced by the full-disk tests: a small file system that fills up for real
# (ENOSPC), not through an injected fault.

# Makes $work, a temporary folder, and mounts a 256 KiB tmpfs at $small inside
# it; both go when the script exits. Mounting needs root: without it, or where
# mounting is refused, the test is skipped (exit status 77).
mount_small_file_system() {
  work=$(mktemp -d)
  small="$work/small"
  mkdir "$small"
  trap unmount_small_file_system EXIT
  if [[ $(id -u) -ne 0 ]] || ! mount -t tmpfs -o size=256k tmpfs "$small" 2>/dev/null; then
    echo "SKIPPED: a small file system cannot be mounted here"
    exit 77
  fi
}

# A working directory on the small file system would keep it busy, so the
# unmount starts from the root.
unmount_small_file_system() {
  cd / && mountpoint -q "$small" && umount "$small"
  rm -rf "$work"
}

# Prints PROGRAM as an absolute path when it names a file by a relative path,
# so the tests may change directory before running it.
absolute_program() {
  if [[ "$1" == */* && -e "$1" ]]; then
    echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
  else
    echo "$1"
  fi
}
